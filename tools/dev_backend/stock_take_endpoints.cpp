// The stock-take writes. The backend keeps a take and its lines as the generic lists do, and once
// a take is complete it moves its site's stock on hand of each counted product, once per line: by
// the line's difference, or (setsCount) to the counted figure.

#include "dev_backend.h"
#include "record_shapes.h"

#include <boost/json.hpp>

namespace json = boost::json;

namespace {

using record_shapes::textOf;

QString formText(const TextPairs& form, const QString& key)
{
    for (const auto& [name, value] : form) {
        if (name == key)
            return value;
    }
    return {};
}

} // namespace

std::optional<DevBackend::Reply> DevBackend::routeStockTakes(
    const HttpRequest& request, const RecordedRequest& recorded)
{
    const QString& path = request.path;
    const QByteArray& method = request.method;
    const bool isTake = path == QLatin1String("/stocktake");
    if ((!isTake && path != QLatin1String("/stocktakelines")) || (method != "POST" && method != "PATCH"))
        return std::nullopt;
    const QString takeGuid = formText(recorded.form, isTake ? QStringLiteral("guid") : QStringLiteral("stocktakeguid"));
    // The write that completes a take applies it: each insert of a complete take (a second insert
    // of a known guid included), or an update that completes it.
    bool completes = false;
    if (isTake && formText(recorded.form, QStringLiteral("status")) == QLatin1String("1")) {
        QString held;
        for (const json::object& candidate : records(QStringLiteral("/stocktake"))) {
            if (textOf(candidate, QStringLiteral("guid")) == takeGuid)
                held = textOf(candidate, QStringLiteral("status"));
        }
        completes = method == "POST" || held != QLatin1String("1");
    }
    Reply reply = write(path, method, recorded.form, recorded.duplicateGuid);
    if (reply.status < 300) {
        if (completes)
            countApplied(QStringLiteral("stockTake"), takeGuid);
        applyStockTakeCounts(takeGuid);
        save();
    }
    return reply;
}

void DevBackend::applyStockTakeCounts(const QString& takeGuid)
{
    const json::object* take = nullptr;
    for (const json::object& candidate : records(QStringLiteral("/stocktake"))) {
        if (textOf(candidate, QStringLiteral("guid")) == takeGuid)
            take = &candidate;
    }
    if (!take || textOf(*take, QStringLiteral("status")) != QLatin1String("1"))
        return;
    const QString site = textOf(*take, QStringLiteral("sguid"));
    struct Count
    {
        QString product;
        std::optional<double> difference;
        QString actual;
    };
    std::vector<Count> counts;
    for (const json::object& line : records(QStringLiteral("/stocktakelines"))) {
        const QString guid = textOf(line, QStringLiteral("guid"));
        if (textOf(line, QStringLiteral("stocktakeguid")) != takeGuid
            || textOf(line, QStringLiteral("counted")) != QLatin1String("1") || m_appliedStockTakeLines.contains(guid))
            continue;
        markApplied("stock_take_lines", guid);
        bool known = false;
        const double difference = textOf(line, QStringLiteral("difference")).toDouble(&known);
        counts.push_back({textOf(line, QStringLiteral("pguid")), known ? std::optional(difference) : std::nullopt,
            textOf(line, QStringLiteral("actual"))});
    }
    for (const Count& count : counts) {
        bool counted = false;
        const double actual = count.actual.toDouble(&counted);
        if (m_stockTakeRule == StockTakeRule::setsCount && counted) {
            double level = 0;
            for (const json::object& record : records(QStringLiteral("/onhand"))) {
                if (textOf(record, QStringLiteral("sguid")) == site
                    && textOf(record, QStringLiteral("pguid")) == count.product)
                    level = textOf(record, QStringLiteral("onhand")).toDouble();
            }
            moveOnhand(site, count.product, actual - level, QStringLiteral("stocktake ") + takeGuid, true);
            continue;
        }
        // The count moves stock by its difference, the movement the Item Audit shows: sales that
        // reach the backend after the take, though made before its completion, are not taken
        // twice. A product counted where the site held no record gets one.
        if (count.difference) {
            moveOnhand(site, count.product, *count.difference, QStringLiteral("stocktake ") + takeGuid, true);
            continue;
        }
        // A line without its difference can only set the count, where the site keeps stock.
        write(QStringLiteral("/onhand"), "PATCH",
            {{QStringLiteral("sguid"), site}, {QStringLiteral("pguid"), count.product},
                {QStringLiteral("onhand"), count.actual}},
            false);
    }
}
