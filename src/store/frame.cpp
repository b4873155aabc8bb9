#include "store/frame.h"

#include "store/parallel_slices.h"

#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <vector>
#include <zlib.h>

namespace Frame {

quint32 crc32(const char* data, qsizetype size)
{
    uLong crc = ::crc32_z(0L, Z_NULL, 0);
    return quint32(::crc32_z(crc, reinterpret_cast<const Bytef*>(data), size_t(size)));
}

void append(QByteArray& out, const BoxKey& key, const char* value, qsizetype valueSize)
{
    const qsizetype start = out.size();
    const qsizetype keySize = key.isInt() ? 5 : 2 + key.toText().size();
    const quint32 length = quint32(4 + keySize + valueSize + 4);
    // QByteArray grows to the exact size asked; grow geometrically so batches stay linear.
    if (out.capacity() < start + qsizetype(length))
        out.reserve(std::max<qsizetype>(start + length, out.capacity() * 2));
    out.resize(start + length);
    char* p = out.data() + start;
    qToLittleEndian(length, p);
    p += 4;
    if (key.isInt()) {
        *p++ = 0x00;
        qToLittleEndian(key.toInt(), p);
        p += 4;
    } else {
        const QString& text = key.toText();
        *p++ = 0x01;
        *p++ = char(text.size());
        for (QChar c : text)
            *p++ = char(c.unicode());
    }
    if (valueSize > 0) {
        memcpy(p, value, size_t(valueSize));
        p += valueSize;
    }
    qToLittleEndian(crc32(out.constData() + start, length - 4), p);
}

QString Damage::describe() const
{
    switch (kind) {
    case DamageKind::TornWrite:
        return QStringLiteral("torn write: %1 bytes at offset %2 run past the end of the file").arg(length).arg(offset);
    case DamageKind::BadChecksum:
        return QStringLiteral("checksum mismatch in the frame of %1 bytes at offset %2").arg(length).arg(offset);
    case DamageKind::UntrustedLength:
        return QStringLiteral("frame length at offset %1 cannot be trusted; %2 bytes cut").arg(offset).arg(length);
    }
    return {};
}

bool readKey(const char* p, qint64 available, std::optional<BoxKey>& key, qint64& keySize)
{
    if (available < 1)
        return false;
    if (p[0] == 0x00) {
        if (available < 5)
            return false;
        key.emplace(qFromLittleEndian<quint32>(p + 1));
        keySize = 5;
        return true;
    }
    if (p[0] == 0x01) {
        if (available < 2)
            return false;
        const quint8 length = quint8(p[1]);
        if (available < 2 + length)
            return false;
        QString text(length, Qt::Uninitialized);
        for (int i = 0; i < length; ++i) {
            if (quint8(p[2 + i]) > 0x7F)
                return false;
            text[i] = QChar(p[2 + i]);
        }
        key.emplace(std::move(text));
        keySize = 2 + length;
        return true;
    }
    return false;
}

namespace {

// A whole frame starts at `offset`: plausible length, inside the file, checksum right.
bool isWholeFrame(const char* data, qint64 size, qint64 offset, quint32& length)
{
    if (size - offset < 4)
        return false;
    length = qFromLittleEndian<quint32>(data + offset);
    if (length < minimumLength || length > maximumLength || offset + length > size)
        return false;
    return crc32(data + offset, length - 4) == qFromLittleEndian<quint32>(data + offset + length - 4);
}

} // namespace

bool scanIntact(const char* data, qint64 size, const std::function<void(const Scanned&)>& onFrame)
{
    // Lengths alone first: they chain from the start, so this part cannot be shared out.
    std::vector<qint64> starts;
    starts.reserve(std::size_t(size / 256));
    for (qint64 pos = 0; pos < size;) {
        if (size - pos < 4)
            return false;
        const quint32 length = qFromLittleEndian<quint32>(data + pos);
        if (length < minimumLength || length > maximumLength || length > size - pos)
            return false;
        starts.push_back(pos);
        pos += length;
    }
    std::atomic<bool> intact = true;
    runInSlices(starts.size(), 50000, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && intact.load(std::memory_order_relaxed); ++i) {
            const qint64 pos = starts[i];
            const quint32 length = qFromLittleEndian<quint32>(data + pos);
            if (crc32(data + pos, length - 4) != qFromLittleEndian<quint32>(data + pos + length - 4))
                intact = false;
        }
    });
    if (!intact)
        return false;
    // Keys are checked before any frame is handed on, so a failure leaves nothing half told.
    std::vector<std::pair<std::optional<BoxKey>, qint64>> keys(starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const quint32 length = qFromLittleEndian<quint32>(data + starts[i]);
        if (!readKey(data + starts[i] + 4, length - 8, keys[i].first, keys[i].second))
            return false;
    }
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const qint64 pos = starts[i];
        const quint32 length = qFromLittleEndian<quint32>(data + pos);
        const qint64 keySize = keys[i].second;
        const qint64 valueSize = length - 8 - keySize;
        onFrame({pos, length, std::move(*keys[i].first), valueSize == 0, data + pos + 4 + keySize, valueSize});
    }
    return true;
}

void scan(const char* data, qint64 size, const std::function<void(const Scanned&)>& onFrame,
    const std::function<void(const Damage&)>& onDamage)
{
    qint64 pos = 0;
    while (pos < size) {
        const qint64 remaining = size - pos;
        if (remaining < 4) {
            onDamage({pos, remaining, DamageKind::TornWrite});
            return;
        }
        const quint32 length = qFromLittleEndian<quint32>(data + pos);
        if (length < minimumLength || length > maximumLength) {
            onDamage({pos, remaining, DamageKind::UntrustedLength});
            return;
        }
        if (length > remaining) {
            onDamage({pos, remaining, DamageKind::TornWrite});
            return;
        }
        const quint32 storedCrc = qFromLittleEndian<quint32>(data + pos + length - 4);
        std::optional<BoxKey> key;
        qint64 keySize = 0;
        const bool whole
            = crc32(data + pos, length - 4) == storedCrc && readKey(data + pos + 4, length - 8, key, keySize);
        if (!whole) {
            // Skipping on the length is only safe when the length leads to the end of the file or
            // to another whole frame; otherwise the length is as suspect as the rest.
            const qint64 next = pos + length;
            quint32 nextLength;
            if (next == size || isWholeFrame(data, size, next, nextLength)) {
                onDamage({pos, length, DamageKind::BadChecksum});
                pos = next;
                continue;
            }
            onDamage({pos, remaining, DamageKind::UntrustedLength});
            return;
        }
        const qint64 valueSize = length - 8 - keySize;
        onFrame({pos, length, std::move(*key), valueSize == 0, data + pos + 4 + keySize, valueSize});
        pos += length;
    }
}

} // namespace Frame
