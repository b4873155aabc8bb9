#include "store/box_loader.h"

#include "store/adapter_registry.h"
#include "store/binary_reader.h"
#include "store/parallel_slices.h"
#include "store/store_error.h"

#include <QFile>
#include <algorithm>
#include <mutex>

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
    // Read, not mapped: the box keeps these bytes until its records are built, and a mapped file
    // could not be replaced by a compaction on every platform.
    const qint64 size = file.size();
    auto bytes = std::make_shared<QByteArray>(file.read(size));
    if (bytes->size() != size) {
        loaded.error = QStringLiteral("Cannot read %1: %2").arg(path, file.errorString());
        return loaded;
    }
    file.close();
    loaded.wholeSize = size;
    const char* data = bytes->constData();

    // First pass: checksums and keys only, which settles which frame is live under each key.
    qint64 wholeFrames = 0;
    auto& entries = loaded.entries;
    const auto onFrame = [&](const Frame::Scanned& frame) {
        ++wholeFrames;
        if (frame.deleted) {
            entries.erase(frame.key);
            return;
        }
        Box::Entry entry {nullptr, frame.offset, frame.length, frame.offset};
        // Keys mostly arrive in ascending order: append at the end when they do.
        if (entries.empty() || std::prev(entries.end())->first < frame.key)
            entries.emplace_hint(entries.end(), frame.key, entry);
        else
            entries.insert_or_assign(frame.key, entry);
    };
    if (!Frame::scanIntact(data, size, onFrame)) {
        Frame::scan(data, size, onFrame, [&](const Frame::Damage& damage) {
            if (damage.kind != Frame::DamageKind::BadChecksum)
                loaded.wholeSize = damage.offset;
            loaded.damage.push_back(damage);
            loaded.damagedBytes.append(data + damage.offset, qsizetype(damage.length));
        });
    }

    // Second pass: every live record checked by its adapter, in slices on several threads for large
    // boxes. A record that cannot be read fails the opening now, never a read later.
    std::vector<std::pair<const BoxKey*, const Box::Entry*>> live;
    live.reserve(entries.size());
    for (const auto& [key, entry] : entries)
        live.emplace_back(&key, &entry);
    std::mutex failureLock;
    qint64 failedAt = -1;
    runInSlices(live.size(), 20000, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const Box::Entry& entry = *live[i].second;
            try {
                BinaryReader reader = Frame::valueReader(data, *live[i].first, entry.offset, entry.length);
                registry.checkRecord(reader);
            } catch (const std::exception& e) {
                // Whatever a frame's bytes make the reader do (std::bad_alloc included) must end as
                // the store's error, or start-up neither opens the box nor recovers.
                const auto* storeError = dynamic_cast<const StoreError*>(&e);
                const std::lock_guard lock(failureLock);
                if (failedAt < 0 || entry.offset < failedAt) {
                    failedAt = entry.offset;
                    loaded.error = QStringLiteral("Box %1: the record under key %2 at offset %3 cannot be read: %4")
                                       .arg(boxName, live[i].first->toString())
                                       .arg(entry.offset)
                                       .arg(storeError ? storeError->message() : QString::fromLocal8Bit(e.what()));
                }
                return;
            }
        }
    });

    loaded.deadFrames = wholeFrames - qint64(loaded.entries.size());
    loaded.bytes = std::move(bytes);
    return loaded;
}
