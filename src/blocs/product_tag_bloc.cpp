/*
 * Stores product tags in a local box that is searched by guid or by name, and sends them to the
 * backend as forms. Creating a tag only stores it here; the two Conveyan coroutines post or patch
 * it to /tags and, on success, pass it to updateTagSync, which marks it as sent and saves it.
 * Downloaded tags come in through the two FromDB methods, which write locally without sending or
 * notifying.
 */
#include "blocs/product_tag_bloc.h"
#include "blocs/owner_guard.h"

#include "backend/sent_version.h"

#include "blocs/catalogue_write.h"
#include "platform/analytics.h"

#include <QPointer>

// The order of the two key functions fixes the index numbers used by the lookups: 0 is the guid, 1
// is the name. Swapping them would make tagByGuid search the names.
ProductTagBloc::ProductTagBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    , m_tags(bindBox(QStringLiteral("productTagBox")),
          {[](const ProductTag& t) { return t.guid; }, [](const ProductTag& t) { return t.name; }})
{
    notify();
}

ProductTagBloc::~ProductTagBloc() = default;

std::shared_ptr<ProductTag> ProductTagBloc::tagByGuid(const std::optional<QString>& guid) const
{
    return m_tags.first(0, guid);
}

std::shared_ptr<ProductTag> ProductTagBloc::tagByName(const std::optional<QString>& name) const
{
    return m_tags.first(1, name);
}

QCoro::Task<void> ProductTagBloc::createProductTag(std::shared_ptr<ProductTag> tag)
{
    try {
        m_tags.add(tag);
        notify();
        AnalyticsService::logEvent(QStringLiteral("product_tag_created"));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating productTag: "), std::current_exception());
    }
    // With no co_await in the body, this statement is what makes the function a coroutine.
    co_return;
}

FormFields ProductTagBloc::productTagForm(const ProductTag& t)
{
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), t.guid);
    form.addOrNull(QStringLiteral("cguid"), t.cguid);
    form.addOrNull(QStringLiteral("name"), t.name);
    form.addOrNull(QStringLiteral("live"), t.live);
    return form;
}

QCoro::Task<void> ProductTagBloc::insertProductTagConveyan(std::shared_ptr<ProductTag> tag)
{
    const OwnerGuard alive(this);
    // Nothing suspends between building the form and recording the sent version, so both describe
    // the same state of the tag.
    FormFields form = productTagForm(*tag);
    QPointer<ProductTagBloc> self(this);
    const SentVersion<ProductTag> sent(*tag);
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb::post, QStringLiteral("/tags"), std::move(form));
    if (!alive)
        co_return;
    if (self && result.succeeded) {
        // Compared before updateTagSync changes the flags and createdAt, and applied after it,
        // because that call sets isSynced to true whatever was edited during the request.
        const bool changed = sent.changedSince(*tag);
        co_await updateTagSync(tag);
        sent.keepOwedIf(changed, *tag);
    }
}

QCoro::Task<void> ProductTagBloc::updateProductTagConveyan(std::shared_ptr<ProductTag> tag)
{
    const OwnerGuard alive(this);
    FormFields form = productTagForm(*tag);
    QPointer<ProductTagBloc> self(this);
    const SentVersion<ProductTag> sent(*tag);
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb::patch, QStringLiteral("/tags"), std::move(form));
    if (!alive)
        co_return;
    if (self && result.succeeded) {
        const bool changed = sent.changedSince(*tag);
        co_await updateTagSync(tag);
        sent.keepOwedIf(changed, *tag);
    }
}

// The common end of a successful insert or update. createdAt takes the local time of the
// confirmation in both cases.
QCoro::Task<void> ProductTagBloc::updateTagSync(std::shared_ptr<ProductTag> tag)
{
    try {
        tag->isUploaded = true;
        tag->isSynced = true;
        tag->createdAt = QDateTime::currentDateTime();
        tag->save();
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating productTag after cloud sync: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> ProductTagBloc::createProductTagFromDB(std::shared_ptr<ProductTag> tag)
{
    try {
        m_tags.add(std::move(tag));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating productTag from DB: "), std::current_exception());
    }
    co_return;
}

// Takes over the name and live values alone; the guids and the sync flags of the local tag stay as
// they are.
QCoro::Task<void> ProductTagBloc::updateProducTagFromDB(std::shared_ptr<ProductTag> local, const ProductTag& d)
{
    try {
        local->name = d.name;
        local->live = d.live;
        local->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating productTag from DB: "), std::current_exception());
    }
    co_return;
}
