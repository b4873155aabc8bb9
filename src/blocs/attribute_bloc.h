#pragma once

#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/attribute.h"

#include <qcoro/qcorotask.h>

// The attributes (a size, a colour) of variant products.
class AttributeBloc : public Bloc
{
    Q_OBJECT

public:
    explicit AttributeBloc(QObject* parent = nullptr);

    Box* attributeBox() const { return m_attributes.box(); }
    std::shared_ptr<Attribute> attributeByGuid(const std::optional<QString>& guid) const;

    QCoro::Task<std::shared_ptr<Attribute>> createAttribute();
    QCoro::Task<void> deleteAttribute(std::shared_ptr<Attribute> attribute);
    QCoro::Task<void> deleteAttributePermanently(std::shared_ptr<Attribute> attribute);
    QCoro::Task<void> deleteAttributeConveyan(std::shared_ptr<Attribute> attribute);
    // Deletes the attribute: one the backend never had leaves the box; one it has is marked deleted
    // at once and owes its DELETE until the backend confirms it (the upload pass sends it again).
    QCoro::Task<void> removeAttribute(std::shared_ptr<Attribute> attribute);
    QCoro::Task<void> createAttributeFromDB(std::shared_ptr<Attribute> attribute);
    QCoro::Task<void> updateAttributeFromDB(std::shared_ptr<Attribute> local, const Attribute& downloaded);

private:
    IndexedBox<Attribute> m_attributes;
    Box* m_companyBox;
};
