/*
 * Finds, deletes and takes in the records that tie a variant product to its parent and attribute.
 * A delete goes to the backend through sendSoftDelete, and listeners are notified afterwards
 * whether or not it succeeded. Downloaded joins are either added as new or copied field by field
 * onto the local one.
 */
#include "blocs/product_variant_attribute_join_bloc.h"
#include "blocs/owner_guard.h"

#include "blocs/catalogue_write.h"

ProductVariantAttributeJoinBloc::ProductVariantAttributeJoinBloc(QObject* parent)
    : Bloc(parent)
    , m_joins(bindBox(QStringLiteral("productVariantAttributeJoinBox")), {[](const Join& j) { return j.guid; }})
{
    notify();
}

std::shared_ptr<ProductVariantAttributeJoin> ProductVariantAttributeJoinBloc::joinByGuid(
    const std::optional<QString>& guid) const
{
    return m_joins.first(0, guid);
}

QCoro::Task<void> ProductVariantAttributeJoinBloc::deleteProductVariantAttributeJoinConveyan(std::shared_ptr<Join> join)
{
    co_await deleteProductVariantAttributeJoinSync(std::move(join));
}

// Gives the result of sendSoftDelete, or false if the bloc was destroyed during the request,
// whatever the backend answered.
QCoro::Task<bool> ProductVariantAttributeJoinBloc::deleteProductVariantAttributeJoinSync(std::shared_ptr<Join> join)
{
    const OwnerGuard alive(this);
    const bool done = co_await sendSoftDelete(join, QStringLiteral("/variants"));
    if (!alive)
        co_return false;
    notify();
    co_return done;
}

QCoro::Task<void> ProductVariantAttributeJoinBloc::createProductVariantAttributeJoinFromDB(std::shared_ptr<Join> join)
{
    try {
        m_joins.add(std::move(join));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating variant join from DB: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> ProductVariantAttributeJoinBloc::updateProductVariantAttributeJoinFromDB(
    std::shared_ptr<Join> local, const Join& d)
{
    try {
        local->parentProductGuid = d.parentProductGuid;
        local->variantProductGuid = d.variantProductGuid;
        local->attributeGuid = d.attributeGuid;
        local->attributeLineGuid = d.attributeLineGuid;
        local->live = d.live;
        local->createdAt = d.createdAt;
        local->updatedAt = d.updatedAt;
        // The join now carries the backend's values, so both flags are set. The guid is not
        // copied, because it is what the two joins were matched by.
        local->isSynced = true;
        local->isUploaded = true;
        m_joins.save(local);
    } catch (...) {
        logBlocError(QStringLiteral("Error updating variant join from DB: "), std::current_exception());
    }
    co_return;
}
