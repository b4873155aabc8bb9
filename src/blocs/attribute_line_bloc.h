/*
 * Declares the service that holds the options of attributes, looks them up by their own guid or by
 * their attribute, and creates, renames and deletes them. Its tasks change the local box;
 * deleteAttributeLineConveyan is the step of removeAttributeLine that sends the DELETE.
 */
#pragma once

#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/attribute.h"
#include "models/attribute_line.h"

#include <qcoro/qcorotask.h>

// The options of attributes.
class AttributeLineBloc : public Bloc
{
    Q_OBJECT

public:
    explicit AttributeLineBloc(QObject* parent = nullptr);

    Box* attributeLineBox() const { return m_lines.box(); }
    std::shared_ptr<AttributeLine> attributeLineByGuid(const std::optional<QString>& guid) const;
    // The options of the attribute, deleted ones included, in box order.
    std::vector<std::shared_ptr<AttributeLine>> linesOf(const Attribute& attribute) const;

    QCoro::Task<std::shared_ptr<AttributeLine>> createAttributeLine(std::shared_ptr<Attribute> attribute);
    // Lowers both upload flags with the new name, so the rename still has to be sent after this
    // returns.
    QCoro::Task<void> updateAttributeLine(std::shared_ptr<AttributeLine> line, QString name);
    QCoro::Task<void> deleteAttributeLine(std::shared_ptr<AttributeLine> line);
    QCoro::Task<void> deleteAttributeLinePermanently(std::shared_ptr<AttributeLine> line);
    // Sends the DELETE alone; marking the record is the work of deleteAttributeLine, which has to
    // come first.
    QCoro::Task<void> deleteAttributeLineConveyan(std::shared_ptr<AttributeLine> line);
    // Deletes the option, as AttributeBloc::removeAttribute does an attribute.
    QCoro::Task<void> removeAttributeLine(std::shared_ptr<AttributeLine> line);
    QCoro::Task<void> createAttributeLineFromDB(std::shared_ptr<AttributeLine> line);
    QCoro::Task<void> updateAttributeLineFromDB(std::shared_ptr<AttributeLine> local, const AttributeLine& downloaded);

private:
    IndexedBox<AttributeLine> m_lines; // guid, attributeGuid
    Box* m_companyBox;
};
