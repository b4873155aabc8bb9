#include "store/box_loader.h"

#include "store/adapter_registry.h"
#include "store/binary_reader.h"
#include "store/file_sync.h"
#include "store/parallel_slices.h"
#include "store/store_error.h"
#include "store/store_log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <limits>
#include <mutex>
#if defined(Q_OS_UNIX)
#include <sys/mman.h>
#endif

namespace {

QString sideFilePath(const QString& boxPath)
{
    return boxPath + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
}

QString reasonOf(const std::exception& e)
{
    const auto* storeError = dynamic_cast<const StoreError*>(&e);
    return storeError ? storeError->message() : QString::fromLocal8Bit(e.what());
}

// The live frames, in key order, to a temporary file that is synced and renamed over the box file;
// the entries then point at their frames in the new file. Throws StoreError when it cannot.
void rewriteLive(LoadedBox& loaded, const QString& path, const QString& boxName)
{
    const char* data = loaded.bytes->constData();
    qint64 liveSize = 0;
    for (const auto& [key, entry] : loaded.entries)
        liveSize += entry.length;
    QByteArray live;
    live.reserve(liveSize);
    for (auto& [key, entry] : loaded.entries) {
        const qint64 at = live.size();
        live.append(data + entry.loadedAt(), entry.length);
        entry.setOffset(at);
    }
    const QString tempPath = Box::compactionCopyPath(path);
    QFile temp(tempPath);
    QString reason;
    // Unbuffered: the copy is whole in the kernel before its sync, and the rename makes it the box.
    if (!temp.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)
        || temp.write(live) != live.size() || !FileSync::syncData(temp, &reason)) {
        if (reason.isEmpty())
            reason = temp.errorString();
        temp.close();
        QFile::remove(tempPath);
        throw StoreError(reason);
    }
    temp.close();
    if (!FileSync::replaceFile(tempPath, path, &reason)) {
        QFile::remove(tempPath);
        throw StoreError(reason);
    }
    // The renamed file is whole either way; without the folder's sync a crash may bring the old
    // name back, which is whole too, and holds the same records.
    const QString folder = QFileInfo(path).absolutePath();
    if (!FileSync::syncFolder(folder))
        qCWarning(lcStore).noquote() << "Box" << boxName << ": the folder" << folder << "cannot be synced";
    loaded.deadFrames = 0;
    loaded.wholeSize = live.size();
}

// Cuts bytes the opening scan rejected off the end of the file, so that no write lands after them.
void cutAt(const QString& path, qint64 wholeSize)
{
    QFile file(path);
    QString reason;
    if (!file.open(QIODevice::ReadWrite) || !file.resize(wholeSize))
        reason = file.errorString();
    else
        // An unsynced cut could come back after a crash, with new frames behind the rejected bytes.
        FileSync::syncData(file, &reason);
    if (!reason.isEmpty())
        throw StoreError(reason);
}

// Keeps the damaged bytes aside, then rewrites a damaged file (or one of mostly dead frames) with
// its live frames alone, or at least cuts a damaged tail, before the box is handed over: the
// opening's file work all happens here, on the worker, never on the event loop.
void settleFile(LoadedBox& loaded, const QString& path, const QString& boxName)
{
    if (!loaded.damage.empty()) {
        const QString sidePath = sideFilePath(path);
        QFile side(sidePath);
        QString reason;
        if (!side.open(QIODevice::WriteOnly | QIODevice::Unbuffered)
            || side.write(loaded.damagedBytes) != loaded.damagedBytes.size() || !FileSync::syncData(side, &reason)) {
            loaded.error = QStringLiteral("Box %1 is damaged and its damaged bytes cannot be kept in %2: %3")
                               .arg(boxName, sidePath, reason.isEmpty() ? side.errorString() : reason);
            return;
        }
        side.close();
        for (const Frame::Damage& damage : loaded.damage)
            qCWarning(lcStore).noquote() << "Box" << boxName << ":" << damage.describe() << "; bytes kept in"
                                         << sidePath;
    }
    // A damaged file is rewritten whole at once, so the damage is met only this one time.
    if (loaded.damage.empty() && !Box::wantsCompaction(loaded.deadFrames, qint64(loaded.entries.size())))
        return;
    const qint64 readSize = loaded.bytes->size();
    try {
        rewriteLive(loaded, path, boxName);
        return;
    } catch (const std::exception& e) {
        // A rewrite can also run out of memory or disk space: the file behind it is whole either
        // way, and the same cut applies.
        for (auto& [key, entry] : loaded.entries)
            entry.setOffset(entry.loadedAt());
        qCWarning(lcStore).noquote() << "Box" << boxName << "cannot be rewritten:" << reasonOf(e);
    }
    // Frames appended after a cut tail would be cut with it at the next opening: cut it now, or fail
    // the opening (a skipped frame in the middle does no such harm).
    if (loaded.wholeSize >= readSize)
        return;
    try {
        cutAt(path, loaded.wholeSize);
    } catch (const std::exception& e) {
        loaded.error = QStringLiteral("Box %1 is damaged and cannot be cut at its last whole frame: %2")
                           .arg(boxName, reasonOf(e));
    }
}

// The file's bytes, which the box keeps until its records are built; null when they cannot be had.
// Where a file that is mapped can still be renamed over (a compaction, a rewrite at opening), they
// are mapped: the kernel's cached pages are the bytes, not a copy of them in memory of our own,
// which a large box would fault in page by page. The mapping ends with the last holder; until
// then the old file lives on beside a new one renamed over it, and the box only ever appends
// past the bytes mapped, or cuts a damaged tail no entry points into.
std::shared_ptr<const QByteArray> wholeFile(QFile& file, qint64 size)
{
#if defined(Q_OS_UNIX)
    if (size > 0 && quint64(size) <= std::numeric_limits<std::size_t>::max()) {
        void* mapped = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.handle(), 0);
        if (mapped != MAP_FAILED) {
            const auto* data = static_cast<const char*>(mapped);
            return std::shared_ptr<const QByteArray>(
                new QByteArray(QByteArray::fromRawData(data, qsizetype(size))), [mapped, size](const QByteArray* raw) {
                    delete raw;
                    ::munmap(mapped, std::size_t(size));
                });
        }
    }
#endif
    auto read = std::make_shared<QByteArray>(file.read(size));
    if (read->size() != size)
        return nullptr;
    return read;
}

} // namespace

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
    std::shared_ptr<const QByteArray> bytes = wholeFile(file, size);
    if (!bytes) {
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
        // Keys mostly arrive in ascending order, which the table appends at its end.
        entries.insert_or_assign(frame.key, Box::Entry {nullptr, frame.offset, frame.length, frame.offset});
    };
    if (!Frame::scanIntact(data, size, onFrame)) {
        Frame::scan(data, size, onFrame, [&](const Frame::Damage& damage) {
            if (damage.kind != Frame::DamageKind::BadChecksum)
                loaded.wholeSize = damage.offset;
            loaded.damage.push_back(damage);
            loaded.damagedBytes.append(data + damage.offset, qsizetype(damage.length));
        });
    }

    // Keys that came out of order, or were deleted, left chunks part full.
    entries.pack();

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
                BinaryReader reader = Frame::valueReader(data, *live[i].first, entry.offset(), entry.length);
                registry.checkRecord(reader);
            } catch (const std::exception& e) {
                // Whatever a frame's bytes make the reader do (std::bad_alloc included) must end as
                // the store's error, or start-up neither opens the box nor recovers.
                const auto* storeError = dynamic_cast<const StoreError*>(&e);
                const std::lock_guard lock(failureLock);
                if (failedAt < 0 || entry.offset() < failedAt) {
                    failedAt = entry.offset();
                    loaded.error = QStringLiteral("Box %1: the record under key %2 at offset %3 cannot be read: %4")
                                       .arg(boxName, live[i].first->toString())
                                       .arg(entry.offset())
                                       .arg(storeError ? storeError->message() : QString::fromLocal8Bit(e.what()));
                }
                return;
            }
        }
    });

    loaded.deadFrames = wholeFrames - qint64(loaded.entries.size());
    loaded.bytes = std::move(bytes);
    if (loaded.error.isEmpty())
        settleFile(loaded, path, boxName);
    return loaded;
}
