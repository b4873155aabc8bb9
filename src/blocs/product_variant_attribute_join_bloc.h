#pragma once

#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/product_variant_attribute.h"

#include <qcoro/qcorotask.h>

// The variant joins: one variant product to its parent and to its option of one attribute.
class ProductVariantAttributeJoinBloc : public Bloc
{
    Q_OBJECT

public:
    using Join = ProductVariantAttributeJoin;

    explicit ProductVariantAttributeJoinBloc(QObject* parent = nullptr);

    Box* productVariantAttributeJoinBox() const { return m_joins.box(); }
    // Downloads match joins by their own guid.
    std::shared_ptr<Join> joinByGuid(const std::optional<QString>& guid) const;

    // The DELETE of a join marked deleted; until the backend confirms it the join owes its delete.
    QCoro::Task<void> deleteProductVariantAttributeJoinConveyan(std::shared_ptr<Join> join);
    QCoro::Task<bool> deleteProductVariantAttributeJoinSync(std::shared_ptr<Join> join);
    QCoro::Task<void> createProductVariantAttributeJoinFromDB(std::shared_ptr<Join> join);
    QCoro::Task<void> updateProductVariantAttributeJoinFromDB(std::shared_ptr<Join> local, const Join& downloaded);

private:
    IndexedBox<Join> m_joins; // guid
};
