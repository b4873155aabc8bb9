/*
 * Holds the last-change stamps in a local box and moves them on as newer ones arrive. Both update
 * methods go through replaceStampIfGiven, so a missing value leaves the stored one standing, and
 * logoutSiteCheckSum is the one method here that empties fields. insertSiteCheckSumConveyan posts
 * the same site stamps that a site logout clears. The box methods log a standard exception instead
 * of passing it on, so their callers do not learn of a failed save.
 */
#include "blocs/check_sum_bloc.h"
#include "blocs/owner_guard.h"

#include "backend/http_client.h"
#include "backend/write_through.h"
#include "models/check_sum.h"
#include "store/box.h"

namespace {

// An empty string is treated like an absent one, so a guid once stored cannot be blanked through
// an update.
void replaceStampIfGiven(Maybe<QString>& field, const std::optional<QString>& value)
{
    if (value && !value->isEmpty())
        field = value;
}

// A default-constructed QDateTime is invalid, which is how a stamp that was not given is
// recognised.
void replaceStampIfGiven(QDateTime& field, const QDateTime& value)
{
    if (value.isValid())
        field = value;
}

} // namespace

CheckSumBloc::CheckSumBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
{
    _init();
}

// Defined here because the header only forward-declares PerformanceHttpClient, and the unique_ptr
// needs the complete type to destroy it.
CheckSumBloc::~CheckSumBloc() = default;

void CheckSumBloc::_init()
{
    m_checkSumBox = bindBox(QStringLiteral("checkSumBox"));
    notify();
}

QCoro::Task<void> CheckSumBloc::createCheckSum(std::shared_ptr<CheckSum> checkSum)
{
    try {
        m_checkSumBox->add(checkSum);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating checkSum: "), e);
    }
    co_return;
}

QCoro::Task<void> CheckSumBloc::updateCheckSum(std::shared_ptr<CheckSum> checkSum, CheckSumUpdate update)
{
    try {
        CheckSum& c = *checkSum;
        // With only `baskets` set in the update, that stamp is replaced and the other fields keep
        // their values, as their counterparts are empty or invalid. A field added to
        // CheckSumUpdate needs its own line here, or it is silently ignored.
        replaceStampIfGiven(c.cguid, update.cguid);
        replaceStampIfGiven(c.sguid, update.sguid);
        replaceStampIfGiven(c.products, update.products);
        replaceStampIfGiven(c.sites, update.sites);
        replaceStampIfGiven(c.community, update.community);
        replaceStampIfGiven(c.users, update.users);
        replaceStampIfGiven(c.categories, update.categories);
        replaceStampIfGiven(c.brands, update.brands);
        replaceStampIfGiven(c.tenderTypes, update.tenderTypes);
        replaceStampIfGiven(c.baskets, update.baskets);
        replaceStampIfGiven(c.tags, update.tags);
        replaceStampIfGiven(c.attributes, update.attributes);
        replaceStampIfGiven(c.cashups, update.cashups);
        replaceStampIfGiven(c.images, update.images);
        replaceStampIfGiven(c.movements, update.movements);
        replaceStampIfGiven(c.stocktakes, update.stocktakes);
        replaceStampIfGiven(c.supplierOrders, update.supplierOrders);
        replaceStampIfGiven(c.userPermissions, update.userPermissions);
        replaceStampIfGiven(c.variants, update.variants);
        replaceStampIfGiven(c.tenders, update.tenders);
        replaceStampIfGiven(c.attributeLines, update.attributeLines);
        replaceStampIfGiven(c.onhand, update.onhand);
        // Saved once after all the fields, so the box is not written for each stamp. The save runs
        // even when no field was replaced.
        c.save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating checkSum: "), e);
    }
    co_return;
}

QCoro::Task<void> CheckSumBloc::updateCheckSumStamps(std::shared_ptr<CheckSum> checkSum,
    std::shared_ptr<CheckSum> downloaded, std::vector<QDateTime CheckSumFields::*> stamps, bool takeCguid,
    bool takeSguid)
{
    try {
        CheckSum& c = *checkSum;
        // Each entry is a pointer to a member, applied to both records. Given `products` and
        // `roles`, the first is copied if the downloaded stamp is valid and the second is skipped.
        // Neither record may be null: dereferencing a null pointer is not an exception that the
        // catch below could log.
        for (QDateTime CheckSumFields::*stamp : stamps) {
            if (stamp != &CheckSumFields::roles)
                replaceStampIfGiven(c.*stamp, (*downloaded).*stamp);
        }
        if (takeCguid)
            replaceStampIfGiven(c.cguid, downloaded->cguid);
        if (takeSguid)
            replaceStampIfGiven(c.sguid, downloaded->sguid);
        c.save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating checkSum: "), e);
    }
    co_return;
}

QCoro::Task<void> CheckSumBloc::logoutSiteCheckSum(std::shared_ptr<CheckSum> checkSum)
{
    try {
        CheckSum& c = *checkSum;
        // Assigned directly, because replaceStampIfGiven would ignore the empty values. The cguid
        // and the other stamps stay, so only the site's part is forgotten.
        c.sguid.reset();
        c.baskets = {};
        c.cashups = {};
        c.movements = {};
        c.stocktakes = {};
        c.supplierOrders = {};
        c.tenders = {};
        c.onhand = {};
        c.save();
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error clearing site checkSum: "), e);
    }
    co_return;
}

QCoro::Task<bool> CheckSumBloc::insertSiteCheckSumConveyan(std::shared_ptr<CheckSum> checkSum)
{
    const OwnerGuard alive(this);
    FormFields form;
    // These are the seven stamps logoutSiteCheckSum clears; a new site stamp has to be added in
    // both places.
    form.addOrNull(QStringLiteral("sguid"), checkSum->sguid)
        .add(QStringLiteral("baskets"), formValue(checkSum->baskets))
        .add(QStringLiteral("cashups"), formValue(checkSum->cashups))
        .add(QStringLiteral("movements"), formValue(checkSum->movements))
        .add(QStringLiteral("stocktakes"), formValue(checkSum->stocktakes))
        .add(QStringLiteral("supplier_orders"), formValue(checkSum->supplierOrders))
        .add(QStringLiteral("tenders"), formValue(checkSum->tenders))
        .add(QStringLiteral("onhand"), formValue(checkSum->onhand));
    const WriteResult result = co_await writeThrough(*m_client, WriteVerb::post, QStringLiteral("/checksums"), form);
    // False here means only that the service has gone, whatever the backend answered. The local
    // record is not changed in either case.
    if (!alive)
        co_return false;
    co_return result.succeeded;
}
