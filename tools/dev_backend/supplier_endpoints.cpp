// The supplier documents and the stock they move. The backend keeps documents and their lines as
// the generic lists do; "/process-order" applies a document to its sites' stock on hand once per
// guid (received stock and incoming transfers add at the receiving site, returns take from the
// sending site, a transfer takes from the sending site and makes an incoming transfer (type 5)
// for the receiving site, which adds there once that site processes it; orders move nothing) and
// stamps each line it moved with a movement guid. A repeat is answered with success and moves
// nothing, and a draft (status other than 1) is refused; every request is counted by guid. Completed sales and refunds
// move stock too, once per line: a sale's quantities leave the site, a refund's negative quantities come back.

#include "dev_backend.h"
#include "record_shapes.h"

#include <QUuid>
#include <boost/json.hpp>
#include <cmath>
#include <set>
#include <string_view>

namespace json = boost::json;

namespace {

using record_shapes::textOf;

QString supplierFormField(const TextPairs& form, const QString& key)
{
    for (const auto& [name, value] : form) {
        if (name == key)
            return value;
    }
    return {};
}

QByteArray supplierJsonBytes(const json::object& body)
{
    return QByteArray::fromStdString(json::serialize(body));
}

// Whether a record's key reads as `text`, as textOf reads it. A stored text is compared as its
// bytes: a sale looks through every basket, line and level held, and makes no QString of each.
bool readsAs(const json::object& record, const char* key, const QString& text, const std::string& utf8)
{
    const json::value* value = record.if_contains(key);
    if (value && value->is_string())
        return std::string_view(value->get_string()) == utf8;
    return textOf(record, QLatin1String(key)) == text;
}

bool isUnsetSupplierText(const QString& text)
{
    return text.isEmpty() || text == QLatin1String("null") || text == QLatin1String("0000");
}

double supplierNumberOf(const json::object& record, const char* key)
{
    bool ok = false;
    const double value = textOf(record, QString::fromLatin1(key)).toDouble(&ok);
    return ok ? value : 0.0;
}

QString supplierQuantityText(double value)
{
    QString text = QString::number(value, 'g', 15);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

} // namespace

std::optional<DevBackend::Reply> DevBackend::routeSupplierDocuments(
    const HttpRequest& request, const RecordedRequest& recorded)
{
    const QString& path = request.path;
    const QByteArray& method = request.method;
    if (path == QLatin1String("/process-order") && method == "POST") {
        const QString guid = supplierFormField(recorded.form, QStringLiteral("guid"));
        countProcessRequest(guid);
        Reply reply = processOrder(guid);
        save();
        return reply;
    }
    const bool basket = path == QLatin1String("/baskets");
    if ((basket || path == QLatin1String("/basketlines")) && (method == "POST" || method == "PATCH")) {
        const QString basketGuid
            = supplierFormField(recorded.form, basket ? QStringLiteral("guid") : QStringLiteral("basket_guid"));
        // The write that completes a sale applies it: an insert of a completed basket (a second
        // insert of a known guid applies it again) or an update that completes it. A sale voided
        // before the backend heard of it arrives as a void: it was sold all the same, and its
        // stock comes back only with the void's return.
        bool completes = false;
        const QString status = supplierFormField(recorded.form, QStringLiteral("status"));
        if (basket && (status == QLatin1String("3") || status == QLatin1String("4"))) {
            const qsizetype at = positionOf(QStringLiteral("/baskets"), basketGuid);
            const QString held = at < 0
                ? QString()
                : textOf(records(QStringLiteral("/baskets"))[std::size_t(at)], QStringLiteral("status"));
            const bool heldAsSold = held == QLatin1String("3") || held == QLatin1String("4");
            completes = status == QLatin1String("3") ? method == "POST" || held != QLatin1String("3")
                                                     : (method == "POST" && !recorded.duplicateGuid) || !heldAsSold;
        }
        Reply reply = write(path, method, recorded.form, recorded.duplicateGuid);
        if (reply.status < 300) {
            if (completes)
                countApplied(QStringLiteral("sale"), basketGuid);
            // An account payment or a payout is applied by its insert: a second one applies it again.
            if (basket && method == "POST" && (status == QLatin1String("5") || status == QLatin1String("6")))
                countApplied(
                    status == QLatin1String("5") ? QStringLiteral("accountPayment") : QStringLiteral("pettyCash"),
                    basketGuid);
            applySaleStock(basketGuid);
            save();
        }
        return reply;
    }
    return std::nullopt;
}

DevBackend::Reply DevBackend::processOrder(const QString& guid)
{
    const json::object* document = nullptr;
    for (const json::object& candidate : records(QStringLiteral("/supplierorder"))) {
        if (textOf(candidate, QStringLiteral("guid")) == guid)
            document = &candidate;
    }
    json::object body;
    if (guid.isEmpty() || !document) {
        body["error"] = "No supplier order with that guid";
        return {404, supplierJsonBytes(body)};
    }
    const qint64 type = textOf(*document, QStringLiteral("type")).toLongLong();
    const QString site = textOf(*document, QStringLiteral("sguid"));
    QString from = textOf(*document, QStringLiteral("sending_location_guid"));
    QString to = textOf(*document, QStringLiteral("receiving_location_guid"));
    if (isUnsetSupplierText(from))
        from = site;
    if (isUnsetSupplierText(to))
        to = site;

    const QString linesPath = QStringLiteral("/supplierorderlines");
    bool movedBefore = m_processedOrders.contains(guid);
    for (const json::object& line : records(linesPath)) {
        if (textOf(line, QStringLiteral("order_guid")) == guid
            && !isUnsetSupplierText(textOf(line, QStringLiteral("movementguid"))))
            movedBefore = true;
    }
    if (movedBefore) {
        body["message"] = "Order already processed";
        return {200, supplierJsonBytes(body)};
    }
    // Only a completed document moves stock: a draft is still being written (at another till,
    // perhaps), and processing it would move what it says now.
    if (textOf(*document, QStringLiteral("status")).toLongLong() != 1) {
        body["error"] = "The order is a draft; complete it before processing";
        return {409, supplierJsonBytes(body)};
    }
    markApplied("processed_orders", guid);
    // Copies: the writes below move the lists the pointers point into.
    const json::object sent = *document;
    std::vector<json::object> incoming;
    countApplied(type == 4 ? QStringLiteral("transferOut")
            : type == 5    ? QStringLiteral("transferIn")
                           : QStringLiteral("document"),
        guid);
    int moved = 0;
    // Line by line, so that what changed is told by the records it changed.
    for (std::size_t at = 0; at < records(linesPath).size(); ++at) {
        const json::object& line = records(linesPath)[at];
        if (textOf(line, QStringLiteral("order_guid")) != guid)
            continue;
        const QString product = textOf(line, QStringLiteral("product_guid"));
        const double qty = supplierNumberOf(line, "qty");
        const QString cause = QStringLiteral("order ") + guid;
        switch (type) {
        case 2:
            moveOnhand(to, product, qty, cause, true);
            // The unit cost received becomes the product's cost at the receiving site.
            if (supplierNumberOf(line, "sell") > 0)
                write(QStringLiteral("/onhand"), "PATCH",
                    {{QStringLiteral("sguid"), to}, {QStringLiteral("pguid"), product},
                        {QStringLiteral("cost"), supplierQuantityText(supplierNumberOf(line, "sell"))}},
                    false);
            break;
        case 5:
            moveOnhand(to, product, qty, cause, true);
            break;
        case 3:
            moveOnhand(from, product, -qty, cause, true);
            break;
        case 4:
            // The stock leaves now; it arrives when the receiving site receives its incoming transfer.
            moveOnhand(from, product, -qty, cause, true);
            incoming.push_back(line);
            break;
        default:
            break;
        }
        recordToChange(linesPath, at)["movementguid"]
            = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
        ++moved;
    }
    // A processed document is complete, whatever a client writes of it later.
    const QString documentsPath = QStringLiteral("/supplierorder");
    for (std::size_t at = 0; at < records(documentsPath).size(); ++at) {
        if (textOf(records(documentsPath)[at], QStringLiteral("guid")) == guid)
            recordToChange(documentsPath, at)["status"] = 1;
    }
    if (type == 4)
        makeIncomingTransfer(sent, from, to, incoming);
    save();
    body["message"] = "Order processed";
    body["lines"] = moved;
    return {200, supplierJsonBytes(body)};
}

void DevBackend::makeIncomingTransfer(
    const json::object& transfer, const QString& from, const QString& to, const std::vector<json::object>& lines)
{
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const auto field = [&](const json::object& record, const char* key) {
        const QString text = textOf(record, QString::fromLatin1(key));
        return text.isEmpty() ? QStringLiteral("null") : text;
    };
    const double excl = supplierNumberOf(transfer, "excl");
    const double vat = supplierNumberOf(transfer, "vat");
    write(QStringLiteral("/supplierorder"), "POST",
        {{QStringLiteral("guid"), guid}, {QStringLiteral("sguid"), to}, {QStringLiteral("supplierguid"), QString()},
            {QStringLiteral("excl"), supplierQuantityText(excl)},
            {QStringLiteral("incl"), supplierQuantityText(std::round((excl + vat) * 100) / 100)},
            {QStringLiteral("taxtype"), QStringLiteral("null")}, {QStringLiteral("vat"), supplierQuantityText(vat)},
            {QStringLiteral("status"), QStringLiteral("0")},
            {QStringLiteral("doc_number"), field(transfer, "doc_number")},
            {QStringLiteral("note"), field(transfer, "note")}, {QStringLiteral("name"), field(transfer, "name")},
            {QStringLiteral("type"), QStringLiteral("5")}, {QStringLiteral("sending_location_guid"), from},
            {QStringLiteral("receiving_location_guid"), to}, {QStringLiteral("parent_guid"), field(transfer, "guid")}},
        false);
    for (const json::object& line : lines) {
        TextPairs form {{QStringLiteral("guid"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
            {QStringLiteral("order_guid"), guid}};
        for (const char* key : {"line_no", "status", "product_guid", "qty", "cost", "sell", "discount",
                 "discount_percentage", "vat", "note", "tax_type_id"})
            form.append({QString::fromLatin1(key), field(line, key)});
        form.append({QStringLiteral("movementguid"), QStringLiteral("null")});
        write(QStringLiteral("/supplierorderlines"), "POST", form, false);
    }
}

void DevBackend::applySaleStock(const QString& basketGuid)
{
    const std::string basketBytes = basketGuid.toStdString();
    const qsizetype at = positionOf(QStringLiteral("/baskets"), basketGuid);
    const json::object* basket = at < 0 ? nullptr : &records(QStringLiteral("/baskets"))[std::size_t(at)];
    // Completed sales and refunds, and sales voided since; a void's stock comes back through "/onhand".
    const QString status = basket ? textOf(*basket, QStringLiteral("status")) : QString();
    if (status != QLatin1String("3") && status != QLatin1String("4"))
        return;
    const QString site = textOf(*basket, QStringLiteral("sguid"));
    const QString linesPath = QStringLiteral("/basketlines");
    const std::vector<json::object>& held = records(linesPath);
    std::vector<const json::object*> lines;
    QSet<QString> parents;
    for (const json::object& line : held) {
        if (!readsAs(line, "basket_guid", basketGuid, basketBytes))
            continue;
        lines.push_back(&line);
        const QString parent = textOf(line, QStringLiteral("parent_guid"));
        if (!isUnsetSupplierText(parent))
            parents.insert(parent);
    }
    std::vector<std::pair<QString, double>> moves;
    QSet<QString> movedLines;
    for (const json::object* line : lines) {
        const QString guid = textOf(*line, QStringLiteral("guid"));
        // A composite's stock is its components'.
        if (guid.isEmpty() || parents.contains(guid) || m_appliedSaleLines.contains(guid))
            continue;
        markApplied("sale_lines", guid);
        movedLines.insert(guid);
        moves.emplace_back(textOf(*line, QStringLiteral("product_guid")), -supplierNumberOf(*line, "qty"));
    }
    // Each line moved carries the movement the backend made of it.
    std::set<std::string, std::less<>> movedBytes;
    for (const QString& guid : movedLines)
        movedBytes.insert(guid.toStdString());
    for (std::size_t at = 0; !movedLines.isEmpty() && at < held.size(); ++at) {
        const json::object& line = held[at];
        const json::value* guid = line.if_contains("guid");
        if (guid && guid->is_string() ? movedBytes.contains(std::string_view(guid->get_string()))
                                      : movedLines.contains(textOf(line, QStringLiteral("guid"))))
            recordToChange(linesPath, at)["movementguid"]
                = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    }
    for (const auto& [product, delta] : moves)
        moveOnhand(site, product, delta, QStringLiteral("sale ") + basketGuid, false);
}

void DevBackend::moveOnhand(
    const QString& site, const QString& product, double delta, const QString& cause, bool createMissing)
{
    if (product.isEmpty() || delta == 0)
        return;
    const std::string siteBytes = site.toStdString();
    const std::string productBytes = product.toStdString();
    const json::object* held = nullptr;
    for (const json::object& record : records(QStringLiteral("/onhand"))) {
        if (readsAs(record, "sguid", site, siteBytes) && readsAs(record, "pguid", product, productBytes))
            held = &record;
    }
    // Only products the site keeps stock of, unless a document brings them in.
    if (!held && !createMissing)
        return;
    const double level = (held ? supplierNumberOf(*held, "onhand") : 0.0) + delta;
    write(QStringLiteral("/onhand"), held ? "PATCH" : "POST",
        {{QStringLiteral("sguid"), site}, {QStringLiteral("pguid"), product},
            {QStringLiteral("onhand"), supplierQuantityText(level)}},
        false);
    addStockMove({site, product, delta, cause, now()});
}

void DevBackend::seedDemoSupplierDocuments(const std::string& site, const std::string& otherSite)
{
    // A transfer from the second site, waiting at the first to be received.
    put(QStringLiteral("/supplierorder"),
        {{"guid", "demo-transfer-incoming"}, {"sguid", otherSite}, {"supplierguid", ""}, {"type", 5}, {"excl", "55.5"},
            {"incl", "63.83"}, {"vat", "8.33"}, {"status", 0}, {"doc_number", "TR-DEMO-1"},
            {"note", "Weekly top-up from the second shop"}, {"name", "TR-DEMO-1"}, {"sending_location_guid", otherSite},
            {"receiving_location_guid", site}});
    const char* lines[][4] = {{"demo-transfer-incoming-1", "demo-product-espresso", "6.0", "6.5"},
        {"demo-transfer-incoming-2", "demo-product-croissant", "4.0", "4.125"}};
    int number = 0;
    for (const auto& line : lines) {
        const double qty = QString::fromLatin1(line[2]).toDouble();
        const double unit = QString::fromLatin1(line[3]).toDouble();
        const double cost = std::round(qty * unit * 100) / 100;
        put(QStringLiteral("/supplierorderlines"),
            {{"guid", line[0]}, {"order_guid", "demo-transfer-incoming"}, {"line_no", ++number}, {"status", 0},
                {"product_guid", line[1]}, {"qty", line[2]}, {"cost", supplierQuantityText(cost).toStdString()},
                {"sell", line[3]}, {"discount", "0.0"}, {"discount_percentage", "0.0"},
                {"vat", supplierQuantityText(std::round(cost * 15) / 100).toStdString()}, {"tax_type_id", ""},
                {"note", ""}});
    }
}

int DevBackend::stockMovesOfOrder(const QString& guid) const
{
    int count = 0;
    for (const StockMove& move : m_stockMoves)
        count += move.cause == QStringLiteral("order ") + guid ? 1 : 0;
    return count;
}
