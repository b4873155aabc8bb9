/*
 * Keeps the product brands in their local box and writes them through to the backend. An editor's
 * brand starts outside the box, is stored by updateBrand, and is then posted or patched. A
 * successful answer leads to updateBrandSync, which marks the record as sent. Local storage errors
 * are mostly logged and swallowed, so a finished task does not prove that the record was stored.
 */
#include "blocs/brand_bloc.h"
#include "blocs/owner_guard.h"

#include "backend/sent_version.h"

#include "blocs/catalogue_write.h"
#include "platform/analytics.h"

#include <QPointer>
#include <stdexcept>

// The order of the two key functions fixes the lookup numbers used below: 0 finds by guid, 1 by
// name.
BrandBloc::BrandBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    , m_brands(bindBox(QStringLiteral("brandBox")),
          {[](const Brand& c) { return c.guid; }, [](const Brand& c) { return c.name; }})
{
    notify();
}

BrandBloc::~BrandBloc() = default;

std::shared_ptr<Brand> BrandBloc::brandByGuid(const std::optional<QString>& guid) const
{
    return m_brands.first(0, guid);
}

std::shared_ptr<Brand> BrandBloc::brandByName(const std::optional<QString>& name) const
{
    return m_brands.first(1, name);
}

QCoro::Task<std::shared_ptr<Brand>> BrandBloc::createAndRetrieveBrand()
{
    try {
        // In no box until the editor saves it, so an abandoned editor leaves nothing behind.
        auto brand = std::make_shared<Brand>();
        AnalyticsService::logEvent(QStringLiteral("brand_created"));
        co_return brand;
    } catch (...) {
        logBlocError(QStringLiteral("Error creating brand: "), std::current_exception());
        // Rethrown, unlike in the other operations, because the caller awaits a brand and there is
        // none to give.
        throw;
    }
}

QCoro::Task<void> BrandBloc::updateBrand(std::shared_ptr<Brand> brand)
{
    try {
        if (brand->box() == brandBox()) {
            // Three cases: a record already in this box saves itself; a separate object whose guid
            // is stored replaces that record under its key, so no second one appears; anything
            // else is added.
            brand->save();
        } else if (const auto stored = brandByGuid(brand->guid); stored && stored->key()) {
            brandBox()->put(*stored->key(), brand);
        } else {
            brandBox()->add(brand);
        }
        // The name may have changed.
        m_brands.refresh();
        notify();
        AnalyticsService::logEvent(QStringLiteral("brand_updated"));
    } catch (...) {
        logBlocError(QStringLiteral("Error updating brand: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> BrandBloc::discardBrand(std::shared_ptr<Brand> brand)
{
    try {
        // Both marks are set by updateBrandSync, so a brand the backend has accepted stays even
        // when its editor is abandoned.
        if (brand->box() == brandBox() && !brand->createdAt.isValid() && !brand->isUploaded) {
            m_brands.remove(brand);
            notify();
        }
    } catch (...) {
        logBlocError(QStringLiteral("Error updating brand: "), std::current_exception());
    }
    co_return;
}

FormFields BrandBloc::brandForm(const Brand& c)
{
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), c.guid);
    form.addOrNull(QStringLiteral("cguid"), c.cguid);
    form.addOrNull(QStringLiteral("name"), c.name);
    form.addOrNull(QStringLiteral("live"), c.live);
    return form;
}

QCoro::Task<void> BrandBloc::insertBrandConveyan(std::shared_ptr<Brand> brand)
{
    const OwnerGuard alive(this);
    // The form and the sent version are both taken before the wait, so they describe the same
    // state of the brand, whatever is edited meanwhile.
    FormFields form = brandForm(*brand);
    QPointer<BrandBloc> self(this);
    const SentVersion<Brand> sent(*brand);
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb::post, QStringLiteral("/brands"), std::move(form));
    if (!alive)
        co_return;
    if (self && result.succeeded) {
        // Asked before updateBrandSync, which itself alters the record. If the name goes from A to
        // B while A is being posted, the answer covers only A, and keepOwedIf is told of the
        // change.
        const bool changed = sent.changedSince(*brand);
        co_await updateBrandSync(brand);
        sent.keepOwedIf(changed, *brand);
    }
}

QCoro::Task<void> BrandBloc::updateBrandConveyan(std::shared_ptr<Brand> brand)
{
    const OwnerGuard alive(this);
    FormFields form = brandForm(*brand);
    QPointer<BrandBloc> self(this);
    const SentVersion<Brand> sent(*brand);
    // The path names no brand; the guid travels in the form. After a failed write the brand's sync
    // marks stay as they were.
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb::patch, QStringLiteral("/brands"), std::move(form));
    if (!alive)
        co_return;
    if (self && result.succeeded) {
        const bool changed = sent.changedSince(*brand);
        co_await updateBrandSync(brand);
        sent.keepOwedIf(changed, *brand);
    }
}

QCoro::Task<void> BrandBloc::updateBrandSync(std::shared_ptr<Brand> brand)
{
    try {
        brand->isUploaded = true;
        brand->isSynced = true;
        // The till's own time at the answer, not a value read from the backend.
        brand->createdAt = QDateTime::currentDateTime();
        m_brands.save(brand);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating brand after cloud sync: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> BrandBloc::deleteBrandConveyan(std::shared_ptr<Brand> brand)
{
    // The caller has marked it deleted; until the backend confirms, it owes its DELETE and the
    // upload pass sends it again.
    co_await sendSoftDelete(brand, QStringLiteral("/brands"));
}

QCoro::Task<void> BrandBloc::createBrandFromDB(std::shared_ptr<Brand> brand)
{
    try {
        m_brands.add(std::move(brand));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating brand from DB: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> BrandBloc::updateBrandFromDB(std::shared_ptr<Brand> local, const Brand& d)
{
    try {
        // Only the name and the live flag are taken over; guid, cguid and the sync marks keep
        // their local values.
        local->name = d.name;
        local->live = d.live;
        local->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating brand from DB: "), std::current_exception());
    }
    co_return;
}
