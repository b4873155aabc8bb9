/*
 * Keeps the override rows in a local box and mirrors them to the backend as form-encoded writes.
 * Three flags carry a row's state: touchRow clears isSynced, sendPendingRowChanges finds such rows
 * and sends a PATCH, and a write that succeeded ends in updatePromotionProductSync, which sets
 * isUploaded and isSynced. A removal sets pendingDelete before its DELETE goes out, and the row
 * leaves the box once the backend has confirmed. Code that resumes after a network wait asks its
 * OwnerGuard before it touches members, because the bloc may have been destroyed meanwhile.
 */
#include "blocs/promotion_product_bloc.h"
#include "blocs/owner_guard.h"

#include "backend/sent_version.h"

#include "blocs/catalogue_write.h"
#include "platform/analytics.h"
#include "store/box.h"

#include <QPointer>

namespace {

const QString kProductPromotions = QStringLiteral("/product_promotions");

// An unset value is sent as the literal text "null", so the field is still present in the form.
QString rowTextOrNull(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("null");
}

// Only an unset number becomes "null"; a stored 0 has a value and goes through formValue.
QString rowNumberOrNull(const std::optional<double>& value)
{
    return value ? formValue(*value) : QStringLiteral("null");
}

} // namespace

PromotionProductBloc::PromotionProductBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    , m_box(bindBox(QStringLiteral("promotionProductBox")))
{
    notify();
}

PromotionProductBloc::~PromotionProductBloc() = default;

// Scans the whole box. A row without a promotion guid matches no argument, not even an empty one,
// and an unset pendingDelete counts as not marked.
std::vector<std::shared_ptr<PromotionProduct>> PromotionProductBloc::rowsOf(const QString& promotionGuid) const
{
    std::vector<std::shared_ptr<PromotionProduct>> rows;
    m_box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (auto row = std::dynamic_pointer_cast<PromotionProduct>(record);
            row && row->promotionGuid == promotionGuid && !row->pendingDelete.value_or(false))
            rows.push_back(std::move(row));
    });
    return rows;
}

// Because it searches rowsOf, a row waiting for its delete is not found, and with duplicates the
// first in box order wins.
std::shared_ptr<PromotionProduct> PromotionProductBloc::rowOf(
    const QString& promotionGuid, const QString& productGuid) const
{
    for (const auto& row : rowsOf(promotionGuid)) {
        if (row->productGuid == productGuid)
            return row;
    }
    return nullptr;
}

// The separator keeps pairs apart that would otherwise run together: "ab" with "c" gives "ab|c",
// "a" with "bc" gives "a|bc". A missing guid leaves its side empty, as in "ab|".
QString PromotionProductBloc::matchKey(const PromotionProduct& row)
{
    return row.promotionGuid.value_or(QString()) + QLatin1Char('|') + row.productGuid.value_or(QString());
}

// Local only: the POST is a separate call to insertPromotionProductConveyan. An exception is
// logged and not passed on, so the caller cannot tell from the task that the add failed.
QCoro::Task<void> PromotionProductBloc::createPromotionProduct(std::shared_ptr<PromotionProduct> row)
{
    try {
        m_box->add(row);
        notify();
        AnalyticsService::logEvent(QStringLiteral("promotion_product_created"));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating promotion_product: "), std::current_exception());
    }
    co_return;
}

// Takes the row out of the store and sends nothing. A row that is not in this box is left alone,
// though listeners are still notified.
QCoro::Task<void> PromotionProductBloc::deletePromotionProduct(std::shared_ptr<PromotionProduct> row)
{
    try {
        if (row->box() == m_box)
            row->delete_();
        notify();
        AnalyticsService::logEvent(QStringLiteral("promotionProduct_deleted"));
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting promotionProduct: "), std::current_exception());
    }
    co_return;
}

// Unlike rowsOf this also takes rows marked for delete, so none stays behind without its
// promotion. No DELETE is sent for them.
void PromotionProductBloc::removeRowsOf(const QString& promotionGuid)
{
    // Collected first and deleted afterwards, so that the box does not change while forEach walks
    // it.
    std::vector<std::shared_ptr<PromotionProduct>> rows;
    m_box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (auto row = std::dynamic_pointer_cast<PromotionProduct>(record); row && row->promotionGuid == promotionGuid)
            rows.push_back(std::move(row));
    });
    for (const auto& row : rows)
        row->delete_();
    if (!rows.empty())
        notify();
}

// The cleared isSynced is what sendPendingRowChanges selects by. Listeners are not notified, and a
// row outside this box is changed in memory only.
void PromotionProductBloc::touchRow(const std::shared_ptr<PromotionProduct>& row)
{
    try {
        row->updatedAt = QDateTime::currentDateTime();
        row->isSynced = false;
        if (row->box() == m_box)
            row->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating promotionProduct: "), std::current_exception());
    }
}

QCoro::Task<void> PromotionProductBloc::sendPendingRowChanges(std::function<bool(const QString&)> promotionIsOpen)
{
    const OwnerGuard alive(this);
    // The list is complete before the first wait, since the box may change while a request is out.
    // Rows with isUploaded false are left out: they need a POST, not a PATCH. An empty
    // promotionIsOpen means that no promotion counts as open.
    std::vector<std::shared_ptr<PromotionProduct>> pending;
    m_box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto row = std::dynamic_pointer_cast<PromotionProduct>(record);
        if (row && row->isUploaded && !row->isSynced && !row->pendingDelete.value_or(false)
            && !(promotionIsOpen && promotionIsOpen(row->promotionGuid.value_or(QString()))))
            pending.push_back(std::move(row));
    });
    for (const auto& row : pending) {
        // The exception is caught per row, so one failing row does not keep the later ones from
        // being sent.
        try {
            co_await updatePromotionProductConveyan(row);
        } catch (...) {
            logBlocError(QStringLiteral("Error sending promotion product: "), std::current_exception());
        }
        if (!alive)
            co_return;
    }
}

FormFields PromotionProductBloc::rowForm(const PromotionProduct& row)
{
    FormFields form;
    form.add(QStringLiteral("guid"), rowTextOrNull(row.guid));
    form.add(QStringLiteral("promotion_id"), rowTextOrNull(row.promotionGuid));
    form.add(QStringLiteral("product_id"), rowTextOrNull(row.productGuid));
    form.add(QStringLiteral("discount_percentage"), rowNumberOrNull(row.discountPercentage));
    form.add(QStringLiteral("discount_value"), rowNumberOrNull(row.discountValue));
    form.add(QStringLiteral("created_at"), formValue(row.createdAt));
    form.add(QStringLiteral("updated_at"), formValue(row.updatedAt));
    return form;
}

// The row can be edited while the POST is out, so its state is recorded in SentVersion before the
// wait. After a failure the flags stay as they were.
QCoro::Task<WriteResult> PromotionProductBloc::insertPromotionProductConveyan(std::shared_ptr<PromotionProduct> row)
{
    const OwnerGuard alive(this);
    QPointer<PromotionProductBloc> self(this);
    const SentVersion<PromotionProduct> sent(*row);
    const WriteResult result = co_await writeThrough(*m_client, WriteVerb::post, kProductPromotions, rowForm(*row));
    if (!alive)
        co_return {};
    if (self && result.succeeded) {
        // Compared before the sync, which itself rewrites isSynced and createdAt; keepOwedIf
        // follows it, so that the sync's isSynced = true does not have the last word on a row
        // edited during the send.
        const bool changed = sent.changedSince(*row);
        co_await updatePromotionProductSync(row);
        if (!alive)
            co_return {};
        sent.keepOwedIf(changed, *row);
    }
    co_return result;
}

// Same course as the insert, with PATCH. After a failure an edited row still has isSynced false,
// so the next sendPendingRowChanges picks it up again.
QCoro::Task<WriteResult> PromotionProductBloc::updatePromotionProductConveyan(std::shared_ptr<PromotionProduct> row)
{
    const OwnerGuard alive(this);
    QPointer<PromotionProductBloc> self(this);
    const SentVersion<PromotionProduct> sent(*row);
    const WriteResult result = co_await writeThrough(*m_client, WriteVerb::patch, kProductPromotions, rowForm(*row));
    if (!alive)
        co_return {};
    if (self && result.succeeded) {
        const bool changed = sent.changedSince(*row);
        co_await updatePromotionProductSync(row);
        if (!alive)
            co_return {};
        sent.keepOwedIf(changed, *row);
    }
    co_return result;
}

// Besides the two flags it fills createdAt, which removeOverrideRow reads as one of its signs that
// the backend knows the row.
QCoro::Task<void> PromotionProductBloc::updatePromotionProductSync(std::shared_ptr<PromotionProduct> row)
{
    try {
        row->isUploaded = true;
        row->isSynced = true;
        row->createdAt = QDateTime::currentDateTime();
        if (row->box() == m_box)
            row->save();
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating promotionProduct after cloud sync: "), std::current_exception());
    }
    co_return;
}

// Names the row by promotion and product, the same pair as matchKey, so it also works for a row
// that has no guid yet.
QCoro::Task<WriteResult> PromotionProductBloc::deletePromotionProductConveyan(std::shared_ptr<PromotionProduct> row)
{
    FormFields form;
    form.add(QStringLiteral("promotion_id"), rowTextOrNull(row->promotionGuid));
    form.add(QStringLiteral("product_id"), rowTextOrNull(row->productGuid));
    co_return co_await sendDelete(kProductPromotions, std::move(form));
}

// Does not notify, unlike createPromotionProduct, and leaves the row's flags as the caller set
// them.
QCoro::Task<void> PromotionProductBloc::createPromotionProductFromDB(std::shared_ptr<PromotionProduct> row)
{
    try {
        m_box->add(std::move(row));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating promotion_product from DB: "), std::current_exception());
    }
    co_return;
}

// Overwrites local values without comparing dates, so unsent edits have to go out before a
// download. The three state flags are not touched: a row marked for delete stays marked and
// hidden.
QCoro::Task<void> PromotionProductBloc::updatePromotionProductFromDB(
    std::shared_ptr<PromotionProduct> local, const PromotionProduct& d)
{
    try {
        local->promotionGuid = d.promotionGuid;
        local->productGuid = d.productGuid;
        local->discountPercentage = d.discountPercentage;
        local->discountValue = d.discountValue;
        local->createdAt = d.createdAt;
        local->updatedAt = d.updatedAt;
        // A row added here has no guid of its own until the backend's copy brings one.
        if (isEmptyText(local->guid))
            local->guid = d.guid;
        local->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating promotionProduct from DB: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<bool> PromotionProductBloc::removeOverrideRow(std::shared_ptr<PromotionProduct> row)
{
    const OwnerGuard alive(this);
    // Any one sign is enough: a row with only a guid still gets its DELETE. With isUploaded false,
    // no createdAt and no guid, the row is just dropped here and the answer is true.
    const bool known = row->isUploaded || row->createdAt.isValid() || !isEmptyText(row->guid);
    if (!known) {
        co_await deletePromotionProduct(row);
        if (!alive)
            co_return false;
        co_return true;
    }
    try {
        // Marked first: a DELETE that does not get through is sent again, and a download in
        // between does not bring the row back.
        row->pendingDelete = true;
        if (row->box() == m_box)
            row->save();
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting promotionProduct: "), std::current_exception());
        // Without a stored mark no DELETE goes out.
        co_return false;
    }
    WriteResult result;
    try {
        result = co_await deletePromotionProductConveyan(row);
        if (!alive)
            co_return false;
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting promotion product: "), std::current_exception());
    }
    // 404: the backend has no such row any more, which is what the delete asked for.
    const bool done = result.succeeded || result.statusCode == 404;
    // After any other outcome, such as a 500, the row stays in the box with its mark until
    // retryPendingRowDeletes sends it again.
    if (done)
        co_await deletePromotionProduct(row);
    if (!alive)
        co_return false;
    co_return done;
}

// Covers the rows of all promotions, one after another. Each goes through removeOverrideRow again,
// which takes it out of the box on success, hence the list gathered beforehand.
QCoro::Task<void> PromotionProductBloc::retryPendingRowDeletes()
{
    const OwnerGuard alive(this);
    std::vector<std::shared_ptr<PromotionProduct>> pending;
    m_box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (auto row = std::dynamic_pointer_cast<PromotionProduct>(record); row && row->pendingDelete.value_or(false))
            pending.push_back(std::move(row));
    });
    for (const auto& row : pending) {
        co_await removeOverrideRow(row);
        if (!alive)
            co_return;
    }
}
