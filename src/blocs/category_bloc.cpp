/*
 * Keeps the product categories in a local box, indexed by guid and by name, and writes them
 * through to the backend. The two halves are separate calls: creating, updating and discarding
 * work on the box, while the insert and update requests send the record and, once accepted, mark
 * it through updateCategorySync. The fields isUploaded, isSynced and createdAt carry the state
 * between them. Errors in the box methods are logged and not passed on to the caller.
 */
#include "blocs/category_bloc.h"
#include "blocs/owner_guard.h"

#include "backend/sent_version.h"

#include "blocs/catalogue_write.h"
#include "platform/analytics.h"

#include <QPointer>
#include <stdexcept>

// The order of the two lookups fixes their numbers: categoryByGuid asks for 0 and categoryByName
// for 1, so reordering them here means changing both methods.
CategoryBloc::CategoryBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    , m_categories(bindBox(QStringLiteral("categoryBox")),
          {[](const VCategory& c) { return c.guid; }, [](const VCategory& c) { return c.name; }})
{
    notify();
}

CategoryBloc::~CategoryBloc() = default;

std::shared_ptr<VCategory> CategoryBloc::categoryByGuid(const std::optional<QString>& guid) const
{
    return m_categories.first(0, guid);
}

std::shared_ptr<VCategory> CategoryBloc::categoryByName(const std::optional<QString>& name) const
{
    return m_categories.first(1, name);
}

QCoro::Task<void> CategoryBloc::createCategory(std::shared_ptr<VCategory> category)
{
    try {
        m_categories.add(category);
        notify();
        AnalyticsService::logEvent(QStringLiteral("category_created"));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating category: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> CategoryBloc::updateCategory(std::shared_ptr<VCategory> category)
{
    try {
        // A record already in this box saves itself in place. A separate copy whose guid is stored
        // takes over that record's key, so the edit makes no second entry. Anything else is added
        // as new.
        if (category->box() == categoryBox()) {
            category->save();
        } else if (const auto stored = categoryByGuid(category->guid); stored && stored->key()) {
            categoryBox()->put(*stored->key(), category);
        } else {
            categoryBox()->add(category);
        }
        // The name may have changed.
        m_categories.refresh();
        notify();
        AnalyticsService::logEvent(QStringLiteral("category_updated"));
    } catch (...) {
        logBlocError(QStringLiteral("Error updating category: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> CategoryBloc::discardCategory(std::shared_ptr<VCategory> category)
{
    try {
        // updateCategorySync sets both fields, so a category whose write was accepted stays in the
        // box here and has to go through the backend delete instead.
        if (category->box() == categoryBox() && !category->createdAt.isValid() && !category->isUploaded) {
            m_categories.remove(category);
            notify();
        }
    } catch (...) {
        logBlocError(QStringLiteral("Error updating category: "), std::current_exception());
    }
    co_return;
}

FormFields CategoryBloc::categoryForm(const VCategory& c)
{
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), c.guid);
    form.addOrNull(QStringLiteral("cguid"), c.cguid);
    // The one name goes out under two keys, "cat" and "name"; a change to either line must keep
    // them equal.
    form.addOrNull(QStringLiteral("cat"), c.name);
    form.addOrNull(QStringLiteral("name"), c.name);
    form.addOrNull(QStringLiteral("color"), c.color);
    form.addOrNull(QStringLiteral("live"), c.live);
    return form;
}

QCoro::Task<void> CategoryBloc::insertCategoryConveyan(std::shared_ptr<VCategory> category)
{
    const OwnerGuard alive(this);
    FormFields form = categoryForm(*category);
    QPointer<CategoryBloc> self(this);
    const SentVersion<VCategory> sent(*category);
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb::post, QStringLiteral("/categories"), std::move(form));
    // Tested before any member is used, because the service may have gone while the request was
    // out. A failed write falls through and leaves the record's flags as they were.
    if (!alive)
        co_return;
    if (self && result.succeeded) {
        // Compared before updateCategorySync runs, since that call itself writes to the record.
        const bool changed = sent.changedSince(*category);
        co_await updateCategorySync(category);
        sent.keepOwedIf(changed, *category);
    }
}

QCoro::Task<void> CategoryBloc::updateCategoryConveyan(std::shared_ptr<VCategory> category)
{
    const OwnerGuard alive(this);
    FormFields form = categoryForm(*category);
    QPointer<CategoryBloc> self(this);
    // No wait lies between building the form and taking this snapshot, so both describe the same
    // state, and an edit made while the PATCH is out can be told from what was sent.
    const SentVersion<VCategory> sent(*category);
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb::patch, QStringLiteral("/categories"), std::move(form));
    if (!alive)
        co_return;
    if (self && result.succeeded) {
        const bool changed = sent.changedSince(*category);
        co_await updateCategorySync(category);
        sent.keepOwedIf(changed, *category);
    }
}

QCoro::Task<void> CategoryBloc::updateCategorySync(std::shared_ptr<VCategory> category)
{
    try {
        category->isUploaded = true;
        category->isSynced = true;
        // Taken from the local clock. A valid createdAt also serves as the sign that the backend
        // holds the record: owesDelete requires it and discardCategory refuses a record that has
        // it.
        category->createdAt = QDateTime::currentDateTime();
        m_categories.save(category);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating category after cloud sync: "), std::current_exception());
    }
    co_return;
}

// Unlike the box methods, this one lets an exception out: without a guid namingForm throws, and
// whoever awaits the task receives it.
QCoro::Task<void> CategoryBloc::deleteCategoryConveyan(std::shared_ptr<VCategory> category)
{
    // The caller has marked it deleted; until the backend confirms, it owes its DELETE and the
    // upload pass sends it again.
    co_await sendSoftDelete(category, QStringLiteral("/categories"));
}

QCoro::Task<void> CategoryBloc::createCategoryFromDB(std::shared_ptr<VCategory> category)
{
    try {
        m_categories.add(std::move(category));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating category from DB: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> CategoryBloc::updateCategoryFromDB(std::shared_ptr<VCategory> local, const VCategory& d)
{
    try {
        // The guid, the cguid and the sync flags of the local record are left alone; only what is
        // shown of a category is taken over.
        local->name = d.name;
        local->color = d.color;
        local->live = d.live;
        local->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating category from DB: "), std::current_exception());
    }
    co_return;
}
