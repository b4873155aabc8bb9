#include "store/box_loader.h"

#include "store/adapter_registry.h"
#include "store/binary_reader.h"
#include "store/record_layout.h"
#include "store/store_error.h"

#include <QFile>
#include <QThread>
#include <algorithm>
#include <thread>

LoadedBox loadBoxFile(const QString& path, const QString& boxName, const AdapterRegistry& registry)
{
    LoadedBox loaded;
    QFile file(path);
    if (!file.exists())
        return loaded;
    if (!file.open(QIODevice::ReadOnly)) {
        loaded.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return loaded;
    }
    const qint64 size = file.size();
    if (size == 0)
        return loaded;

    QByteArray readBytes;
    const char* data = reinterpret_cast<const char*>(file.map(0, size));
    if (!data) {
        readBytes = file.readAll();
        if (readBytes.size() != size) {
            loaded.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
            return loaded;
        }
        data = readBytes.constData();
    }

    // First pass: checksums and keys only, which settles which frame is live under each key.
    qint64 wholeFrames = 0;
    auto& entries = loaded.entries;
    Frame::scan(
        data, size,
        [&](const Frame::Scanned& frame) {
            ++wholeFrames;
            if (frame.deleted) {
                entries.erase(frame.key);
                return;
            }
            Box::Entry entry {nullptr, frame.offset, frame.length};
            // Keys mostly arrive in ascending order: append at the end when they do.
            if (entries.empty() || std::prev(entries.end())->first < frame.key)
                entries.emplace_hint(entries.end(), frame.key, entry);
            else
                entries.insert_or_assign(frame.key, entry);
        },
        [&](const Frame::Damage& damage) {
            loaded.damage.push_back(damage);
            loaded.damagedBytes.append(data + damage.offset, qsizetype(damage.length));
        });

    // Second pass: decode the live records, in slices on several threads for large boxes.
    std::vector<std::pair<const BoxKey*, Box::Entry*>> live;
    live.reserve(entries.size());
    for (auto& [key, entry] : entries)
        live.emplace_back(&key, &entry);
    const auto decodeSlice = [&](std::size_t begin, std::size_t end, QString& error, qint64& errorOffset) {
        TextPool pool;
        for (std::size_t i = begin; i < end; ++i) {
            Box::Entry& entry = *live[i].second;
            const qint64 keySize = live[i].first->isInt() ? 5 : 2 + live[i].first->toText().size();
            try {
                BinaryReader reader(data + entry.offset + 4 + keySize, entry.length - 8 - keySize);
                reader.setTextPool(&pool);
                entry.record = registry.readRecord(reader);
            } catch (const StoreError& e) {
                error = QStringLiteral("Box %1: the record under key %2 at offset %3 cannot be read: %4")
                            .arg(boxName, live[i].first->toString())
                            .arg(entry.offset)
                            .arg(e.message());
                errorOffset = entry.offset;
                return;
            }
        }
    };
    constexpr std::size_t recordsPerThread = 20000;
    const std::size_t threads = std::clamp<std::size_t>(live.size() / recordsPerThread, 1,
                                                        std::max(1, QThread::idealThreadCount()));
    std::vector<QString> errors(threads);
    std::vector<qint64> errorOffsets(threads, -1);
    std::vector<std::thread> helpers;
    const std::size_t slice = (live.size() + threads - 1) / threads;
    for (std::size_t t = 1; t < threads; ++t) {
        helpers.emplace_back(decodeSlice, t * slice, std::min(live.size(), (t + 1) * slice), std::ref(errors[t]),
                             std::ref(errorOffsets[t]));
    }
    decodeSlice(0, std::min(live.size(), slice), errors[0], errorOffsets[0]);
    for (std::thread& helper : helpers)
        helper.join();
    for (std::size_t t = 0; t < threads; ++t) {
        if (!errors[t].isEmpty()) {
            loaded.error = errors[t];
            break;
        }
    }

    loaded.deadFrames = wholeFrames - qint64(loaded.entries.size());
    return loaded;
}
