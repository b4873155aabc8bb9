/*
 * Takes promotions through creation, editing, sending, download and deletion, and looks up the
 * discount that applies to a product. Local edits are saved with isSynced cleared,
 * sendPendingChanges patches them to the backend, and a confirmed send ends in
 * updatePromotionSync. A delete sets deletedAt first and drops the record with its product rows
 * once the backend confirms it. The fields isUploaded, isSynced, keptUnsent, createdAt and
 * deletedAt together tell which stage a promotion is in, so they must change together. The free
 * functions at the end work on values alone and do not touch the box.
 */
#include "blocs/promotion_bloc.h"
#include "blocs/open_editors.h"
#include "blocs/owner_guard.h"

#include "backend/sent_version.h"

#include "blocs/catalogue_write.h"
#include "blocs/current_records.h"
#include "blocs/promotion_product_bloc.h"
#include "blocs/service_registry.h"
#include "models/company.h"
#include "models/promotion_product.h"
#include "models/site.h"
#include "platform/analytics.h"
#include "store/box.h"
#include "store/store.h"

#include <QHash>
#include <QPointer>
#include <algorithm>
#include <boost/json.hpp>
#include <cmath>
#include <stdexcept>

namespace {

const QString kPromotions = QStringLiteral("/promotions");
const QString kApplyPromotions = QStringLiteral("/apply-promotions");

QString promotionTextOrNull(const std::optional<QString>& value)
{
    return value ? *value : QStringLiteral("null");
}

// Entries a and b become [a, b]. An empty list gives [], which stays distinct from the null of a
// missing one.
QString promotionListText(const std::optional<QStringList>& list)
{
    if (!list)
        return QStringLiteral("null");
    return QLatin1Char('[') + list->join(QStringLiteral(", ")) + QLatin1Char(']');
}

template<class N> QString promotionNumberOrNull(const Maybe<N>& value)
{
    return value ? formValue(*value) : QStringLiteral("null");
}

// A JSON string comes back without its quotes and other kinds in serialized form, so the number 42
// and the string "42" both give 42. The reply readers need this to compare product_id with a guid
// whichever kind arrives.
QString promotionJsonText(const boost::json::value& value)
{
    if (value.is_string())
        return QString::fromUtf8(value.as_string().data(), qsizetype(value.as_string().size()));
    return QString::fromStdString(boost::json::serialize(value));
}

// A number, or a text that reads as one; anything else gives 0.
double promotionDiscountNumber(const boost::json::value& value)
{
    if (value.is_number())
        return value.to_number<double>();
    bool ok = false;
    // Surrounding spaces are accepted, so " 12.5 " gives 12.5, but "12%" does not parse and gives
    // 0.
    const double number = promotionJsonText(value).trimmed().toDouble(&ok);
    return ok ? number : 0.0;
}

void promotionLog(const QString& line)
{
    // Without noquote, qCDebug would put the text in quotes and escape it.
    qCDebug(lcBlocs).noquote() << line;
}

} // namespace

PromotionBloc::PromotionBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    , m_promotions(bindBox(QStringLiteral("promotionBox")), {[](const Promotion& p) { return p.guid; }})
{
    // Bound for the lookups that name them; read through the current-record helpers.
    bindBox(QStringLiteral("siteBox"));
    bindBox(QStringLiteral("companyBox"));
    notify();
}

PromotionBloc::~PromotionBloc() = default;

std::shared_ptr<Promotion> PromotionBloc::promotionByGuid(const std::optional<QString>& guid) const
{
    return m_promotions.first(0, guid);
}

std::vector<std::shared_ptr<Promotion>> PromotionBloc::promotions() const
{
    std::vector<std::shared_ptr<Promotion>> out;
    // The cast gives null for a record of another type. Promotions with a valid deletedAt are
    // still in the box while their delete awaits confirmation, so they are filtered out here.
    promotionBox()->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (auto promotion = std::dynamic_pointer_cast<Promotion>(record); promotion && !promotion->deletedAt.isValid())
            out.push_back(std::move(promotion));
    });
    return out;
}

bool PromotionBloc::hasPromotions() const
{
    bool found = false;
    promotionBox()->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        // The callback has no result with which to end the walk, so it passes over the remaining
        // records. Without this test a later deleted promotion would set found back to false.
        if (found)
            return;
        const auto promotion = std::dynamic_pointer_cast<Promotion>(record);
        found = promotion && !promotion->deletedAt.isValid();
    });
    return found;
}

// A successful send sets both fields in updatePromotionSync.
bool PromotionBloc::isSaved(const Promotion& promotion)
{
    return promotion.isUploaded && promotion.createdAt.isValid();
}

// Describes a promotion that carries keptUnsent but neither mark of a confirmed send.
// discardPromotion leaves such a promotion in place, and updatePromotionFromDB turns it into a
// saved one when a download brings it. An unset keptUnsent counts as false.
bool PromotionBloc::isKeptUnsent(const Promotion& promotion)
{
    return !promotion.isUploaded && !promotion.createdAt.isValid() && promotion.keptUnsent.value_or(false);
}

// The new promotion goes into the box at once, before it is sent anywhere. If it is then neither
// saved nor marked as kept, discardPromotion takes it out again.
QCoro::Task<std::shared_ptr<Promotion>> PromotionBloc::createAndRetrievePromotion()
{
    try {
        const auto company = currentCompany();
        auto promotion = std::make_shared<Promotion>();
        promotion->guid = newGuid();
        promotion->cguid = guidOr0000(company->guid);
        promotion->active = 1;
        m_promotions.add(promotion);
        notify();
        AnalyticsService::logEvent(QStringLiteral("promotion_created"));
        co_return promotion;
    } catch (...) {
        logBlocError(QStringLiteral("Error creating promotion: "), std::current_exception());
        // Rethrown because there is no promotion to return, so the caller has to handle the
        // failure.
        throw;
    }
}

// Replaces the whole list. Clearing isSynced makes hasUnsentChange true for a saved promotion,
// which is how sendPendingChanges finds it. An empty list is sent as [] and reads as all locations
// in promotionSummary.
QCoro::Task<void> PromotionBloc::updatePromotionSites(std::shared_ptr<Promotion> promotion, QStringList siteGuids)
{
    try {
        promotion->sguids = siteGuids;
        promotion->isSynced = false;
        m_promotions.save(promotion);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating promotion sites: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> PromotionBloc::updatePromotionCustomers(
    std::shared_ptr<Promotion> promotion, QStringList customerGuids)
{
    try {
        // The customers are held in internalLinks, which promotionForm sends as internal_link.
        promotion->internalLinks = customerGuids;
        promotion->isSynced = false;
        m_promotions.save(promotion);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating promotion customers: "), std::current_exception());
    }
    co_return;
}

// Records that fields were edited directly. It stamps the time and saves, but does not notify
// listeners.
void PromotionBloc::touchPromotion(const std::shared_ptr<Promotion>& promotion)
{
    try {
        promotion->updatedAt = QDateTime::currentDateTime();
        // The backend no longer holds this version: a download leaves it be until it is sent.
        promotion->isSynced = false;
        // A promotion that does not belong to this box keeps its change in memory and is not saved
        // here.
        if (promotion->box() == promotionBox())
            m_promotions.save(promotion);
    } catch (...) {
        logBlocError(QStringLiteral("Error updating promotion: "), std::current_exception());
    }
}

// A promotion that was not saved yet is left out, since sendPendingChanges sends a PATCH, which
// needs an existing one. Deleted promotions are left to retryPendingDeletes.
bool PromotionBloc::hasUnsentChange(const Promotion& promotion)
{
    return isSaved(promotion) && !promotion.isSynced && !promotion.deletedAt.isValid();
}

QCoro::Task<void> PromotionBloc::sendPendingChanges()
{
    const OwnerGuard alive(this);
    // Gathered first and sent afterwards, because each send suspends and may save into the box,
    // which must not happen in the middle of the walk. The shared pointers keep the promotions
    // alive meanwhile.
    std::vector<std::shared_ptr<Promotion>> pending;
    promotionBox()->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto promotion = std::dynamic_pointer_cast<Promotion>(record);
        // One open in its editor is still being typed: its Save sends it.
        if (promotion && hasUnsentChange(*promotion) && !OpenEditors::holds(promotion.get()))
            pending.push_back(std::move(promotion));
    });
    for (const auto& promotion : pending) {
        // Caught for each promotion, so that one failure does not hold up the others. One that was
        // not sent keeps isSynced false and is found again by the next call.
        try {
            co_await updatePromotionConveyan(promotion);
        } catch (...) {
            logBlocError(QStringLiteral("Error sending promotion: "), std::current_exception());
        }
        if (!alive)
            co_return;
    }
}

// Each field is present in the form even when it has no value: missing texts, numbers and lists
// are sent as the word null, a missing coupon code as empty text. active and live are not part of
// the form.
FormFields PromotionBloc::promotionForm(const Promotion& p)
{
    FormFields form;
    form.add(QStringLiteral("guid"), promotionTextOrNull(p.guid));
    form.add(QStringLiteral("cguid"), promotionTextOrNull(p.cguid));
    form.add(QStringLiteral("name"), promotionTextOrNull(p.name));
    form.add(QStringLiteral("type"), promotionTextOrNull(p.type));
    form.add(QStringLiteral("sguid"), promotionListText(p.sguids));
    form.add(QStringLiteral("internal_link"), promotionListText(p.internalLinks));
    form.add(QStringLiteral("discount_value"), promotionNumberOrNull(p.discountValue));
    form.add(QStringLiteral("start_date"), formValue(p.startDate));
    form.add(QStringLiteral("end_date"), formValue(p.endDate));
    form.add(QStringLiteral("priority"), promotionNumberOrNull(p.priority));
    form.add(QStringLiteral("stackable"), promotionNumberOrNull(p.stackable));
    form.add(QStringLiteral("coupon_code"), p.couponCode.value_or(QString()));
    form.add(QStringLiteral("created_at"), formValue(p.createdAt));
    form.add(QStringLiteral("updated_at"), formValue(p.updatedAt));
    return form;
}

// If the bloc is destroyed during the request, a default result is returned even though the
// backend may have taken the promotion.
QCoro::Task<WriteResult> PromotionBloc::insertPromotionConveyan(std::shared_ptr<Promotion> promotion)
{
    const OwnerGuard alive(this);
    QPointer<PromotionBloc> self(this);
    const SentVersion<Promotion> sent(*promotion);
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb::post, kPromotions, promotionForm(*promotion));
    if (!alive)
        co_return {};
    if (self && result.succeeded) {
        // Must be read before updatePromotionSync alters the promotion. The outcome is applied
        // after it, because that call sets isSynced to true even if the user edited the promotion
        // during the request.
        const bool changed = sent.changedSince(*promotion);
        co_await updatePromotionSync(promotion);
        // The bloc may also have gone during this second await, so it is checked again.
        if (!alive)
            co_return {};
        sent.keepOwedIf(changed, *promotion);
    }
    co_return result;
}

// The PATCH counterpart of insertPromotionConveyan, for promotions the backend already holds.
QCoro::Task<WriteResult> PromotionBloc::updatePromotionConveyan(std::shared_ptr<Promotion> promotion)
{
    const OwnerGuard alive(this);
    QPointer<PromotionBloc> self(this);
    const SentVersion<Promotion> sent(*promotion);
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb::patch, kPromotions, promotionForm(*promotion));
    if (!alive)
        co_return {};
    if (self && result.succeeded) {
        const bool changed = sent.changedSince(*promotion);
        co_await updatePromotionSync(promotion);
        if (!alive)
            co_return {};
        sent.keepOwedIf(changed, *promotion);
    }
    co_return result;
}

// Moves a promotion into the saved state. isUploaded and createdAt are set in the same step that
// clears keptUnsent, so isSaved becomes true and isKeptUnsent false together.
QCoro::Task<void> PromotionBloc::updatePromotionSync(std::shared_ptr<Promotion> promotion)
{
    try {
        promotion->isUploaded = true;
        promotion->isSynced = true;
        promotion->createdAt = QDateTime::currentDateTime();
        promotion->live = 1;
        promotion->keptUnsent = false;
        if (promotion->box() == promotionBox())
            m_promotions.save(promotion);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating promotion after cloud sync: "), std::current_exception());
    }
    co_return;
}

// Changes nothing locally; deletePromotion decides from the returned status whether the record may
// go.
QCoro::Task<WriteResult> PromotionBloc::deletePromotionConveyan(std::shared_ptr<Promotion> promotion)
{
    FormFields form = namingForm(QStringLiteral("guid"), promotion->guid);
    co_return co_await sendDelete(kPromotions, std::move(form));
}

void PromotionBloc::removeLocally(const std::shared_ptr<Promotion>& promotion)
{
    if (promotion->box() == promotionBox())
        m_promotions.remove(promotion);
    // The product rows are found by the promotion's guid, so they are removed even if the
    // promotion itself is not in this box. Without a guid this step is skipped.
    if (promotion->guid)
        service<PromotionProductBloc>().removeRowsOf(*promotion->guid);
    notify();
}

QCoro::Task<void> PromotionBloc::deletePromotion(std::shared_ptr<Promotion> promotion)
{
    const OwnerGuard alive(this);
    // One whose first Save got no answer may be at the backend all the same: it is deleted there
    // too, and a 404 says it never arrived.
    try {
        // Marked first: a DELETE that does not get through is sent again, and a download in
        // between does not bring the promotion back into the lists.
        promotion->deletedAt = QDateTime::currentDateTime();
        if (promotion->box() == promotionBox())
            m_promotions.save(promotion);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting promotion: "), std::current_exception());
        // No request is sent if the mark could not be stored, since retryPendingDeletes finds
        // unfinished deletes by deletedAt.
        co_return;
    }
    WriteResult result;
    try {
        result = co_await deletePromotionConveyan(promotion);
        if (!alive)
            co_return;
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting in cloud: "), std::current_exception());
    }
    // 404: the backend has no such promotion any more, which is what the delete asked for.
    if (result.succeeded || result.statusCode == 404) {
        // Any other answer, for example a 500, leaves the promotion in the box with deletedAt set,
        // ready for retryPendingDeletes.
        try {
            removeLocally(promotion);
        } catch (...) {
            logBlocError(QStringLiteral("Error deleting promotion: "), std::current_exception());
        }
    }
}

// Drops a new promotion that was abandoned before its first save, without a request to the
// backend. A saved or kept one is left untouched.
QCoro::Task<void> PromotionBloc::discardPromotion(std::shared_ptr<Promotion> promotion)
{
    try {
        if (!isSaved(*promotion) && !isKeptUnsent(*promotion))
            removeLocally(promotion);
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting promotion: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> PromotionBloc::retryPendingDeletes()
{
    const OwnerGuard alive(this);
    // Both branches below can take promotions out of the box, so the pending ones are gathered
    // before any is handled.
    std::vector<std::shared_ptr<Promotion>> pending;
    promotionBox()->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (auto promotion = std::dynamic_pointer_cast<Promotion>(record); promotion && promotion->deletedAt.isValid())
            pending.push_back(std::move(promotion));
    });
    for (const auto& promotion : pending) {
        // One that never went to the backend needs no request.
        if (!isSaved(*promotion) && !promotion->createdAt.isValid() && !promotion->keptUnsent.value_or(false)) {
            // The keptUnsent test above matters here: a promotion whose first Save got no answer
            // may exist at the backend, so it takes the path with a request.
            removeLocally(promotion);
            continue;
        }
        co_await deletePromotion(promotion);
        if (!alive)
            co_return;
    }
}

void PromotionBloc::markKeptUnsent(const std::shared_ptr<Promotion>& promotion)
{
    // Either mark of a confirmed send is enough to refuse, so keptUnsent is not set on a promotion
    // for which isKeptUnsent would still be false.
    if (isSaved(*promotion) || promotion->createdAt.isValid() || promotion->isUploaded)
        return;
    try {
        promotion->keptUnsent = true;
        if (promotion->box() == promotionBox())
            m_promotions.save(promotion);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating promotion: "), std::current_exception());
    }
}

QCoro::Task<void> PromotionBloc::createPromotionFromDB(std::shared_ptr<Promotion> promotion)
{
    try {
        m_promotions.add(std::move(promotion));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating promotion from DB: "), std::current_exception());
    }
    co_return;
}

// Overwrites the local fields without looking at isSynced, so the caller must pass over promotions
// whose edits are still to be sent. The sync flags stay as they are except in the kept case below.
QCoro::Task<void> PromotionBloc::updatePromotionFromDB(std::shared_ptr<Promotion> local, const Promotion& d)
{
    try {
        local->cguid = d.cguid;
        local->name = d.name;
        local->type = d.type;
        local->sguids = d.sguids;
        local->internalLinks = d.internalLinks;
        local->discountValue = d.discountValue;
        local->startDate = d.startDate;
        local->endDate = d.endDate;
        local->priority = d.priority;
        local->stackable = d.stackable;
        local->couponCode = d.couponCode;
        local->active = 1;
        // A first Save whose answer was lost: the backend has the promotion after all.
        if (isKeptUnsent(*local)) {
            local->keptUnsent = false;
            // isSaved needs a valid createdAt, so the current time stands in when the download has
            // none.
            local->createdAt = d.createdAt.isValid() ? d.createdAt : QDateTime::currentDateTime();
            local->isUploaded = true;
            local->isSynced = true;
        }
        local->save();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating promotion from DB: "), std::current_exception());
    }
    co_return;
}

// Keeps an unreadable reply apart from one without a discount. Broken JSON, a reply that is not an
// object, or products that are not an array give nullopt. A code other than ok, missing or null
// products, or no matching entry give 0.
std::optional<double> PromotionBloc::discountFromReply(const QByteArray& body, const QString& productGuid)
{
    // With an error_code passed in, parse reports bad JSON through it instead of throwing.
    boost::system::error_code error;
    const boost::json::value parsed
        = boost::json::parse(std::string_view(body.constData(), std::size_t(body.size())), error);
    if (error || !parsed.is_object())
        return std::nullopt;
    const auto& answer = parsed.as_object();
    const auto* code = answer.if_contains("code");
    const auto* products = answer.if_contains("products");
    if (!code || !code->is_string() || code->as_string() != "ok" || !products || products->is_null())
        return 0.0;
    if (!products->is_array())
        return std::nullopt;
    // For productGuid 7, an entry with product_id 7 whose first promotion has discount_value "15"
    // gives 15.0.
    for (const auto& entry : products->as_array()) {
        if (!entry.is_object())
            continue;
        const auto& product = entry.as_object();
        const auto* id = product.if_contains("product_id");
        const auto* promotions = product.if_contains("promotions");
        if (!id || id->is_null() || promotionJsonText(*id) != productGuid || !promotions || !promotions->is_array()
            || promotions->as_array().empty())
            continue;
        // Just the first promotion of an entry is read. If it has no discount_value, the search
        // goes on with the next product entry, not with the next promotion.
        const auto& first = promotions->as_array().front();
        const auto* value = first.is_object() ? first.as_object().if_contains("discount_value") : nullptr;
        if (!value || value->is_null())
            continue;
        const double discount = promotionDiscountNumber(*value);
        promotionLog(QStringLiteral("Discount: %1%").arg(discount));
        return discount;
    }
    promotionLog(QStringLiteral("No promotions found for product %1, returning discount: 0.00").arg(productGuid));
    return 0.0;
}

namespace {

QHash<QString, QString>& answeredPromotionNames()
{
    // Built on first use and shared by all PromotionBloc instances until the program ends. QHash
    // does no locking, so its users must stay on one thread.
    static QHash<QString, QString> names;
    return names;
}

// The line breaks keep the parts apart: without them, coupon AB with link C and coupon A with link
// BC would share a key.
QString promotionAnswerKey(const QString& couponCode, const QString& internalLink, const QString& productGuid)
{
    return couponCode + QLatin1Char('\n') + internalLink + QLatin1Char('\n') + productGuid;
}

// The name of the promotion whose discount the reply gives for the product.
QString promotionNameFromReply(const QByteArray& body, const QString& productGuid)
{
    boost::system::error_code error;
    const boost::json::value parsed
        = boost::json::parse(std::string_view(body.constData(), std::size_t(body.size())), error);
    const auto* products = !error && parsed.is_object() ? parsed.as_object().if_contains("products") : nullptr;
    if (!products || !products->is_array())
        return {};
    // Applies the same tests in the same order as discountFromReply, so the name belongs to the
    // promotion that gave the discount. A change to one search must be made in the other as well.
    for (const auto& entry : products->as_array()) {
        const auto* product = entry.if_object();
        const auto* id = product ? product->if_contains("product_id") : nullptr;
        const auto* promotions = product ? product->if_contains("promotions") : nullptr;
        if (!id || id->is_null() || promotionJsonText(*id) != productGuid || !promotions || !promotions->is_array()
            || promotions->as_array().empty())
            continue;
        const auto* first = promotions->as_array().front().if_object();
        const auto* value = first ? first->if_contains("discount_value") : nullptr;
        if (!value || value->is_null())
            continue;
        const auto* name = first->if_contains("name");
        // A missing name, or one that is not text, ends the search with an empty string.
        return name && name->is_string() ? promotionJsonText(*name).trimmed() : QString();
    }
    return {};
}

} // namespace

// Sends nothing: it reads what lookUpPromotionDiscount stored for exactly these three values. The
// result is empty if no lookup stored a name or the latest answer was a discount of 0.
QString PromotionBloc::lastPromotionName(
    const QString& couponCode, const QString& internalLink, const QString& productGuid)
{
    return answeredPromotionNames().value(promotionAnswerKey(couponCode, internalLink, productGuid));
}

// Gives nullopt when the lookup fails and 0 when the backend answers without a discount. The
// strings are taken by value because they are used again after the request.
QCoro::Task<std::optional<double>> PromotionBloc::lookUpPromotionDiscount(
    QString couponCode, QString internalLink, QString productGuid)
{
    try {
        // Remains in use when there is no site box or no signed-in site.
        QString sguid = QStringLiteral("0000");
        if (Box* sites = localStore().box(QStringLiteral("siteBox"))) {
            if (const auto site = firstSignedIn<Site>(*sites))
                sguid = guidOr0000(site->guid);
        }
        FormFields query;
        query.add(QStringLiteral("sguid"), sguid);
        query.add(QStringLiteral("pguid"), productGuid);
        query.add(QStringLiteral("coupon_code"), couponCode);
        query.add(QStringLiteral("internal_link"), internalLink);
        // Held by the coroutine itself, so the client lives until the reply has arrived,
        // independently of m_client.
        const auto client = createPerformanceHttpClient();
        const HttpResponse response = co_await client->get(backendUrl(kApplyPromotions, query));
        if (response.statusCode != 200) {
            promotionLog(QStringLiteral("Promotion lookup status: %1, Response: %2")
                             .arg(response.statusCode)
                             .arg(QString::fromUtf8(response.body)));
            throw std::runtime_error("Failed to load promotion products");
        }
        const std::optional<double> discount = discountFromReply(response.body, productGuid);
        if (!discount)
            throw std::runtime_error("The promotion reply is not an object");
        const QString key = promotionAnswerKey(couponCode, internalLink, productGuid);
        // A discount of 0 removes the name from an earlier answer, so lastPromotionName does not
        // report a promotion that no longer applies. A failed lookup throws before this point and
        // leaves the stored name alone.
        if (*discount > 0)
            answeredPromotionNames().insert(key, promotionNameFromReply(response.body, productGuid));
        else
            answeredPromotionNames().remove(key);
        co_return discount;
    } catch (...) {
        logBlocError(QStringLiteral("Error applying promotion: "), std::current_exception());
    }
    co_return std::nullopt;
}

// A failed lookup and a product without a promotion both give 0 here. Callers that must tell them
// apart need lookUpPromotionDiscount.
QCoro::Task<double> PromotionBloc::getPromotionDiscount(QString couponCode, QString internalLink, QString productGuid)
{
    const OwnerGuard alive(this);
    const std::optional<double> discount
        = co_await lookUpPromotionDiscount(std::move(couponCode), std::move(internalLink), std::move(productGuid));
    if (!alive)
        co_return {};
    co_return discount.value_or(0.0);
}

// Writes up to 15 significant digits without trailing zeros: 10.0 gives 10, and 0.1 + 0.2 gives
// 0.3.
QString shortPercentText(double value)
{
    return QString::number(value, 'g', 15);
}

QString decimalText(double value)
{
    return formValue(value);
}

namespace {

const char* const kPromotionMonths[]
    = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The date must be valid. month() runs from 1 to 12, hence the - 1, but is 0 for an invalid date,
// which would index before the array; promotionSummary checks isValid first.
QString promotionSummaryDate(const QDateTime& at)
{
    const QDate date = at.date();
    return QStringLiteral("%1 %2 %3")
        .arg(date.day())
        .arg(QLatin1String(kPromotionMonths[date.month() - 1]))
        .arg(date.year());
}

// Compares to six decimals: 10 and 10.0000001 both round to 10000000 and count as equal, while
// 10.000001 gives 10000001 and does not.
bool promotionSamePercent(double a, double b)
{
    return std::llround(a * 1e6) == std::llround(b * 1e6);
}

} // namespace

// Joins five parts into one sentence. A promotion named Summer with a discount of 10 and no dates,
// rows, coupon or lists gives "Summer runs indefinitely, and discounts all products by 10%
// automatically for all customers and locations."
QString promotionSummary(
    const Promotion& p, const std::vector<std::shared_ptr<PromotionProduct>>& rows, const QString& couponText)
{
    const QString name = p.name ? p.name->trimmed() : QString();
    QString period;
    if (p.startDate.isValid() && p.endDate.isValid())
        period = QStringLiteral("runs from %1 until %2")
                     .arg(promotionSummaryDate(p.startDate), promotionSummaryDate(p.endDate));
    else if (p.startDate.isValid())
        period = QStringLiteral("starts on %1").arg(promotionSummaryDate(p.startDate));
    else if (p.endDate.isValid())
        period = QStringLiteral("runs until %1").arg(promotionSummaryDate(p.endDate));
    else
        period = QStringLiteral("runs indefinitely");

    QString discount;
    if (!p.discountValue) {
        discount = QStringLiteral("discounts all products");
    } else {
        const double base = *p.discountValue;
        discount = QStringLiteral("discounts all products by %1%").arg(shortPercentText(base));
        // Collects each rate that differs from the base once, skipping rows without a rate. With a
        // base of 10 and rows at 10, 15, 15 and 20 it holds 15 and 20, so the text speaks of
        // custom rates; a single differing rate is named.
        std::vector<double> others;
        for (const auto& row : rows) {
            if (!row->discountPercentage || promotionSamePercent(*row->discountPercentage, base))
                continue;
            const double rate = *row->discountPercentage;
            if (std::none_of(
                    others.begin(), others.end(), [&](double seen) { return promotionSamePercent(seen, rate); }))
                others.push_back(rate);
        }
        if (others.size() == 1)
            discount
                += QStringLiteral(" with %1 product(s) at %2%").arg(rows.size()).arg(shortPercentText(others.front()));
        else if (others.size() > 1)
            discount += QStringLiteral(" with %1 product(s) at custom rates").arg(rows.size());
    }
    const QString code = couponText.trimmed();
    const QString application = code.isEmpty() ? QStringLiteral("automatically")
                                               : QStringLiteral("manually, using the coupon code (%1)").arg(code);
    // A missing list counts as 0 like an empty one, and 0 means the promotion is not limited in
    // that respect.
    const qsizetype customers = p.internalLinks ? p.internalLinks->size() : 0;
    const qsizetype sites = p.sguids ? p.sguids->size() : 0;
    QString scope;
    if (customers == 0 && sites == 0)
        scope = QStringLiteral("for all customers and locations");
    else if (customers == 0)
        scope = QStringLiteral("for all customers at %1 locations").arg(sites);
    else if (sites == 0)
        scope = QStringLiteral("for %1 customers at all locations").arg(customers);
    else
        scope = QStringLiteral("for %1 customers at %2 locations").arg(customers).arg(sites);
    // All five texts go into a single arg call, so a name such as "Save %2" is kept as typed. With
    // chained calls its %2 would be replaced by the next part.
    return QStringLiteral("%1 %2, and %3 %4 %5.")
        .arg(name.isEmpty() ? QStringLiteral("This promotion") : name, period, discount, application, scope);
}

// A sell price of 80 with 25 percent gives 80 - 80 * 25 / 100 = 60, and without a percentage it
// stays 80. A result of 0 or less, as with 100 percent, gives nullopt, the same as a missing sell
// price.
std::optional<double> discountedPrice(std::optional<double> sell, std::optional<double> percentage)
{
    if (!sell)
        return std::nullopt;
    const double price = percentage ? *sell - *sell * *percentage / 100 : *sell;
    if (price <= 0)
        return std::nullopt;
    return price;
}

// The reverse of discountedPrice: 80 and 60 give 20 / 80 * 100 = 25. The early return avoids
// dividing by zero, and the clamp turns a price above the sell price into 0 and a negative price
// into 100.
double calculateDiscountPercentage(double sell, double price)
{
    if (sell <= 0)
        return 0;
    return std::clamp((sell - price) / sell * 100, 0.0, 100.0);
}
