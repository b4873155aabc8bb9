// The stock-take writes. The backend keeps a take and its lines as the generic lists do, and once
// a take is complete it sets its site's stock on hand of each counted product to the count, once
// per line, so that the next on-hand download agrees with the counts.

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

std::optional<DevBackend::Reply> DevBackend::routeStockTakes(const HttpRequest& request, const RecordedRequest& recorded)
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
    std::vector<TextPairs> counts;
    for (const json::object& line : records(QStringLiteral("/stocktakelines"))) {
        const QString guid = textOf(line, QStringLiteral("guid"));
        if (textOf(line, QStringLiteral("stocktakeguid")) != takeGuid
            || textOf(line, QStringLiteral("counted")) != QLatin1String("1") || m_appliedStockTakeLines.contains(guid))
            continue;
        m_appliedStockTakeLines.insert(guid);
        counts.push_back({{QStringLiteral("sguid"), site}, {QStringLiteral("pguid"), textOf(line, QStringLiteral("pguid"))},
            {QStringLiteral("onhand"), textOf(line, QStringLiteral("actual"))}});
    }
    // Only products the site keeps stock of: a product without a record gets none, as on the till.
    for (const TextPairs& count : counts)
        write(QStringLiteral("/onhand"), "PATCH", count, false);
}
