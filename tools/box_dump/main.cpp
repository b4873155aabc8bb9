// tuvane-box-dump FILE...: prints every frame of a till's box files as one JSON object per line,
// so support staff can look inside a store without the application. Exit code 1 when a file is damaged.
// tuvane-box-dump --records FILE...: prints each live record, decoded by its record type, with its JSON.
#include "models/record_adapter.h"
#include "models/record_adapters.h"
#include "store/adapter_registry.h"
#include "store/binary_reader.h"
#include "store/frame.h"
#include "store/store_error.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <boost/json.hpp>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <map>

namespace json = boost::json;

namespace {

json::value keyJson(const BoxKey& key)
{
    if (key.isInt())
        return json::value(std::uint64_t(key.toInt()));
    return json::value(key.toText().toStdString());
}

json::object valueJson(const StoreValue& value)
{
    json::object out;
    out["kind"] = valueKindName(value.kind()).toStdString();
    switch (value.kind()) {
    case ValueKind::Null:
        out["value"] = nullptr;
        break;
    case ValueKind::Int:
        out["value"] = std::int64_t(value.toInt());
        break;
    case ValueKind::Double:
        if (std::isfinite(value.toDouble()))
            out["value"] = value.toDouble();
        else
            out["value"] = QString::number(value.toDouble()).toStdString();
        break;
    case ValueKind::Bool:
        out["value"] = value.toBool();
        break;
    case ValueKind::Text:
        out["value"] = value.toText().toStdString();
        break;
    case ValueKind::TextList: {
        json::array list;
        for (const QString& element : value.toTextList())
            list.emplace_back(element.toStdString());
        out["value"] = std::move(list);
        break;
    }
    case ValueKind::List: {
        json::array list;
        for (const StoreValue& element : value.toList())
            list.emplace_back(valueJson(element));
        out["value"] = std::move(list);
        break;
    }
    case ValueKind::DateTime:
        out["value"] = json::object {{"ms", std::int64_t(value.toDateTime().toMSecsSinceEpoch())},
            {"utc", value.toDateTime().timeSpec() == Qt::UTC}};
        break;
    }
    return out;
}

void printLine(const json::object& line)
{
    const std::string text = json::serialize(line);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
}

// Decodes a record value without its adapter: the type tag, then the generic field layout.
json::object frameJson(const Frame::Scanned& frame)
{
    BinaryReader reader(frame.value, frame.valueSize);
    const quint8 tag = reader.readByte();
    if (tag < 32)
        throw StoreError(QStringLiteral("Expected a record, found a value of kind %1.").arg(tag));
    json::object fields;
    const quint8 count = reader.readByte();
    for (int i = 0; i < count; ++i) {
        const quint8 number = reader.readByte();
        fields[std::to_string(number)] = valueJson(reader.read());
    }
    return json::object {{"offset", frame.offset}, {"key", keyJson(frame.key)}, {"deleted", false},
        {"type", int(tag) - 32}, {"fields", std::move(fields)}};
}

bool dumpFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tuvane-box-dump: cannot open %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    bool whole = true;
    Frame::scan(
        bytes.constData(), bytes.size(),
        [&](const Frame::Scanned& frame) {
            if (frame.deleted) {
                printLine({{"offset", frame.offset}, {"key", keyJson(frame.key)}, {"deleted", true}});
                return;
            }
            try {
                printLine(frameJson(frame));
            } catch (const StoreError& e) {
                whole = false;
                printLine(
                    {{"offset", frame.offset}, {"key", keyJson(frame.key)}, {"error", e.message().toStdString()}});
            } catch (const std::exception& e) {
                // Out of memory on a hostile frame: report it like any unreadable one.
                whole = false;
                printLine({{"offset", frame.offset}, {"key", keyJson(frame.key)}, {"error", e.what()}});
            }
        },
        [&](const Frame::Damage& damage) {
            whole = false;
            printLine({{"offset", damage.offset}, {"error", damage.describe().toStdString()}});
        });
    return whole;
}

// The value each key holds at the end of the file, in key order, as the box would load it.
bool dumpRecords(const QString& path, const AdapterRegistry& registry)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "tuvane-box-dump: cannot open %s: %s\n", qPrintable(path), qPrintable(file.errorString()));
        return false;
    }
    const QByteArray bytes = file.readAll();
    bool whole = true;
    std::map<BoxKey, QByteArray> live;
    Frame::scan(
        bytes.constData(), bytes.size(),
        [&](const Frame::Scanned& frame) {
            if (frame.deleted)
                live.erase(frame.key);
            else
                live[frame.key] = QByteArray(frame.value, frame.valueSize);
        },
        [&](const Frame::Damage& damage) {
            whole = false;
            std::fprintf(stderr, "tuvane-box-dump: %s at offset %lld: %s\n", qPrintable(path),
                static_cast<long long>(damage.offset), qPrintable(damage.describe()));
        });
    for (const auto& [key, value] : live) {
        try {
            BinaryReader reader(value);
            const std::shared_ptr<Record> record = registry.readRecord(reader);
            const TypeAdapter* adapter = registry.adapterFor(*record);
            const auto* recordAdapter = dynamic_cast<const RecordAdapterBase*>(adapter);
            if (!recordAdapter)
                throw StoreError(QStringLiteral("%1 has no JSON form.").arg(adapter->recordClassName()));
            printLine({{"key", keyJson(key)}, {"class", adapter->recordClassName().toStdString()},
                {"json", recordAdapter->recordJson(*record)}});
        } catch (const StoreError& e) {
            whole = false;
            printLine({{"key", keyJson(key)}, {"error", e.message().toStdString()}});
        } catch (const std::exception& e) {
            // A computed JSON key can refuse a stored value the store itself accepted.
            whole = false;
            printLine({{"key", keyJson(key)}, {"error", e.what()}});
        }
    }
    return whole;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    // Qt took the C library's locale from the environment; numbers printed or read through the C
    // library (printf, strtod, the libraries under Qt) keep the point whatever the shop's locale.
    std::setlocale(LC_NUMERIC, "C");
    QStringList files = QCoreApplication::arguments().mid(1);
    const bool records = !files.isEmpty() && files.first() == QLatin1String("--records");
    if (records)
        files.removeFirst();
    if (files.isEmpty() || files.first() == QLatin1String("--help")) {
        std::fprintf(stderr, "usage: tuvane-box-dump [--records] FILE...\n");
        return files.isEmpty() ? 2 : 0;
    }
    AdapterRegistry registry;
    if (records)
        registerRecordAdapters(registry);
    bool allWhole = true;
    for (const QString& path : files)
        allWhole = (records ? dumpRecords(path, registry) : dumpFile(path)) && allWhole;
    std::fflush(stdout);
    return allWhole ? 0 : 1;
}
