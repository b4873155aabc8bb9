// The promotion endpoints: the writes of "/promotions" and "/product_promotions" in the shapes the
// backend keeps them, and "/apply-promotions", which picks the discount of one product from the
// stored promotions the way the backend does.

#include "dev_backend.h"
#include "record_shapes.h"

#include <QUuid>
#include <algorithm>
#include <boost/json.hpp>

namespace json = boost::json;

namespace {

using record_shapes::textOf;

QByteArray replyBytes(const json::value& value)
{
    const std::string text = json::serialize(value);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QByteArray errorReply(const QString& message)
{
    json::object body;
    body["code"] = "error";
    body["message"] = message.toStdString();
    return replyBytes(body);
}

// An absent value reaches this code as empty text or as the word "null", since textOf() gives
// "null" for a JSON null. The match is exact: "NULL" counts as a value.
bool isNullText(const QString& value)
{
    return value.isEmpty() || value == QLatin1String("null");
}

// The form's list text "[a, b]" as its items.
QString listAsJson(const QString& text)
{
    QString inner = text.trimmed();
    // No list at all: the promotion is not limited.
    if (isNullText(inner))
        return QStringLiteral("[]");
    // The brackets are optional: "[a, b]" and "a, b" both give ["a","b"], and "[]" gives an empty
    // list.
    if (inner.startsWith(QLatin1Char('[')) && inner.endsWith(QLatin1Char(']')))
        inner = inner.mid(1, inner.size() - 2);
    json::array items;
    for (const QString& part : inner.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!part.trimmed().isEmpty())
            items.push_back(json::value(part.trimmed().toStdString()));
    }
    return QString::fromStdString(json::serialize(items));
}

// A missing key and a value that is no array both give an empty list, which applyPromotions()
// takes as "not limited".
QStringList listOf(const json::object& record, const char* key)
{
    QStringList out;
    if (const json::value* list = record.if_contains(key); list && list->is_array()) {
        for (const json::value& item : list->get_array())
            out << textOf(item);
    }
    return out;
}

// Keeps "no number" apart from 0, because callers treat them differently: a discount of 0 on a
// product's row replaces the promotion's own, a missing one does not. A text such as "12.50" is
// read as 12.5.
std::optional<double> numberOf(const json::object& record, const char* key)
{
    const json::value* value = record.if_contains(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_number())
        return value->to_number<double>();
    bool ok = false;
    const double number = textOf(*value).toDouble(&ok);
    return ok ? std::optional(number) : std::nullopt;
}

} // namespace

// Returns nullopt when the path and method are not handled here, which differs from an error reply
// such as 422 or 404.
std::optional<DevBackend::Reply> DevBackend::routePromotions(
    const HttpRequest& request, const RecordedRequest& recorded)
{
    const QString& path = request.path;
    const QByteArray& method = request.method;
    if (path == QLatin1String("/apply-promotions") && method == "GET")
        return applyPromotions(request);
    if (path == QLatin1String("/promotions") && (method == "POST" || method == "PATCH")) {
        // The form names the lists by the keys of the write; the backend keeps them as lists.
        TextPairs form;
        for (const auto& [key, value] : recorded.form) {
            if (key == QLatin1String("sguid"))
                form.append({QStringLiteral("sites"), listAsJson(value)});
            else if (key == QLatin1String("internal_link"))
                form.append({QStringLiteral("customers"), listAsJson(value)});
            else if (key == QLatin1String("coupon_code") && value.isEmpty())
                form.append({key, QStringLiteral("null")});
            else
                form.append({key, value});
        }
        // A promotion must bring its guid on POST as well as PATCH; none is looked up or made for
        // it, unlike a product promotion below.
        if (isNullText(formValueOf(form, QStringLiteral("guid"))))
            return Reply {422, errorReply(QStringLiteral("guid is required"))};
        return write(path, method, form, recorded.duplicateGuid);
    }
    if (path == QLatin1String("/product_promotions") && (method == "POST" || method == "PATCH")) {
        const QString promotion = formValueOf(recorded.form, QStringLiteral("promotion_id"));
        const QString product = formValueOf(recorded.form, QStringLiteral("product_id"));
        if (isNullText(promotion) || isNullText(product))
            return Reply {422, errorReply(QStringLiteral("promotion_id and product_id are required"))};
        // A row made on the till comes without a guid: the backend knows it by its promotion and
        // product, and gives a new one its own guid.
        QString guid = formValueOf(recorded.form, QStringLiteral("guid"));
        if (isNullText(guid)) {
            // The loop runs to the end, so if several rows hold the same pair, the guid of the
            // last one is used.
            for (const json::object& row : records(path)) {
                if (textOf(row, QStringLiteral("promotion_id")) == promotion
                    && textOf(row, QStringLiteral("product_id")) == product)
                    guid = textOf(row, QStringLiteral("guid"));
            }
        }
        // A guid that was sent but is not stored leaves this false: a PATCH then gets 404, while a
        // POST goes on with that guid.
        const bool known = !isNullText(guid) && knowsGuid(path, guid);
        if (method == "PATCH" && !known)
            return Reply {404, errorReply(QStringLiteral("No such product promotion"))};
        if (isNullText(guid))
            guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
        TextPairs form;
        for (const auto& [key, value] : recorded.form)
            form.append({key, key == QLatin1String("guid") ? guid : value});
        // Whether the row is stored decides the method, not the request: a POST for a promotion
        // and product that already have a row with a guid goes on as a PATCH, so it makes no
        // second row.
        return write(path, known ? QByteArray("PATCH") : QByteArray("POST"), form, false);
    }
    return std::nullopt;
}

// Drops each stored promotion that fails a condition, works out the discount of those left, and
// ranks them. It changes no record.
DevBackend::Reply DevBackend::applyPromotions(const HttpRequest& request)
{
    const QString site = request.queryValue(QStringLiteral("sguid"));
    const QString product = request.queryValue(QStringLiteral("pguid"));
    const QString coupon = request.queryValue(QStringLiteral("coupon_code"));
    const QString customer = request.queryValue(QStringLiteral("internal_link"));
    if (isNullText(site) || isNullText(product))
        return {400, errorReply(QStringLiteral("sguid and pguid are required"))};
    // The name needs this->, as the local variable hides the method. The stored dates compared
    // with it are local figures held in a UTC QDateTime, so now() has to give the same form or the
    // period shifts by the zone's offset.
    const QDateTime now = this->now();

    struct Applying
    {
        // Points at the backend's own record, so the promotion list must not change before the
        // reply is built.
        const json::object* promotion;
        double discount;
        qint64 priority;
    };
    std::vector<Applying> applying;
    for (const json::object& promotion : records(QStringLiteral("/promotions"))) {
        if (record_shapes::hasValue(promotion, "deleted_at"))
            continue;
        // A promotion without an "active" value counts as active.
        if (const auto active = numberOf(promotion, "active"); active && *active == 0)
            continue;
        const QStringList sites = listOf(promotion, "sites");
        if (!sites.isEmpty() && !sites.contains(site))
            continue;
        const QStringList customers = listOf(promotion, "customers");
        // A promotion limited to customers needs one in the request; without it the promotion is
        // skipped.
        if (!customers.isEmpty() && (isNullText(customer) || !customers.contains(customer)))
            continue;
        const QString code = textOf(promotion, QStringLiteral("coupon_code"));
        // A promotion without a code applies whatever coupon was sent; one with a code needs the
        // same text, case included.
        if (!isNullText(code) && code != coupon)
            continue;
        const auto start = record_shapes::dateOf(promotion, "start_date");
        const auto end = record_shapes::dateOf(promotion, "end_date");
        // Both ends belong to the period, and a missing date leaves that side open.
        if ((start && now < *start) || (end && now > *end))
            continue;
        // The promotion's own value is the default, and a row for this product overrides it: 10
        // with a row of 15 gives 15, and a row without a percentage leaves 10. A product without a
        // row keeps the default.
        std::optional<double> discount = numberOf(promotion, "discount_value");
        const QString guid = textOf(promotion, QStringLiteral("guid"));
        for (const json::object& row : records(QStringLiteral("/product_promotions"))) {
            if (textOf(row, QStringLiteral("promotion_id")) == guid
                && textOf(row, QStringLiteral("product_id")) == product) {
                if (const auto own = numberOf(row, "discount_percentage"))
                    discount = own;
            }
        }
        // A row of 0 therefore takes the product out of a promotion that would otherwise give it
        // 10.
        if (!discount || *discount <= 0)
            continue;
        applying.push_back({&promotion, *discount, qint64(numberOf(promotion, "priority").value_or(0))});
    }
    // The higher priority first; among equals the larger discount.
    std::stable_sort(applying.begin(), applying.end(), [](const Applying& a, const Applying& b) {
        // Priority 5 with 10, priority 5 with 20 and priority 1 with 50 come out as 20, 10, 50.
        // Full ties keep their stored order, thanks to the stable sort.
        return a.priority != b.priority ? a.priority > b.priority : a.discount > b.discount;
    });
    // The reply carries the whole ranking, best first. When nothing applies the list is empty and
    // the status is still 200.
    json::array promotions;
    for (const Applying& entry : applying) {
        json::object item;
        item["guid"] = textOf(*entry.promotion, QStringLiteral("guid")).toStdString();
        item["name"] = textOf(*entry.promotion, QStringLiteral("name")).toStdString();
        item["discount_value"] = entry.discount;
        promotions.push_back(std::move(item));
    }
    json::object entry;
    entry["product_id"] = product.toStdString();
    entry["promotions"] = std::move(promotions);
    json::array products;
    products.push_back(std::move(entry));
    json::object body;
    body["code"] = "ok";
    body["products"] = std::move(products);
    return {200, replyBytes(body)};
}
