#include "store/box_loader.h"

#include "store/adapter_registry.h"
#include "store/binary_reader.h"
#include "store/store_error.h"

#include <QFile>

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

    qint64 wholeFrames = 0;
    Frame::scan(
        data, size,
        [&](const Frame::Scanned& frame) {
            if (!loaded.error.isEmpty())
                return;
            ++wholeFrames;
            if (frame.deleted) {
                loaded.entries.erase(frame.key);
                return;
            }
            std::shared_ptr<Record> record;
            try {
                BinaryReader reader(frame.value, frame.valueSize);
                record = registry.readRecord(reader);
            } catch (const StoreError& e) {
                loaded.error = QStringLiteral("Box %1: the record under key %2 at offset %3 cannot be read: %4")
                                   .arg(boxName, frame.key.toString())
                                   .arg(frame.offset)
                                   .arg(e.message());
                return;
            }
            Box::Entry entry {std::move(record), frame.offset, frame.length};
            // Keys mostly arrive in ascending order: append at the end when they do.
            auto& entries = loaded.entries;
            if (entries.empty() || std::prev(entries.end())->first < frame.key)
                entries.emplace_hint(entries.end(), frame.key, std::move(entry));
            else
                entries.insert_or_assign(frame.key, std::move(entry));
        },
        [&](const Frame::Damage& damage) {
            loaded.damage.push_back(damage);
            loaded.damagedBytes.append(data + damage.offset, qsizetype(damage.length));
        });

    loaded.deadFrames = wholeFrames - qint64(loaded.entries.size());
    return loaded;
}
