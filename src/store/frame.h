#pragma once

#include "store/binary_reader.h"
#include "store/box_key.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// A box file is a run of frames:
//   u32 LE frame length (the whole frame, these 4 bytes and the checksum included)
//   key: 0x00 + u32 LE, or 0x01 + u8 length + ASCII
//   the record value (absent for a deletion)
//   u32 LE CRC-32 of every byte of the frame before it
namespace Frame {

constexpr quint32 minimumLength = 4 + 2 + 4;
// No record comes near this; a larger length means the length itself is damaged.
constexpr quint32 maximumLength = 256u * 1024 * 1024;

void append(QByteArray& out, const BoxKey& key, const char* value, qsizetype valueSize);
inline void appendDeletion(QByteArray& out, const BoxKey& key)
{
    append(out, key, nullptr, 0);
}

quint32 crc32(const char* data, qsizetype size);

inline qint64 keySize(const BoxKey& key)
{
    return key.isInt() ? 5 : 2 + key.toText().size();
}
// A reader over the value of the whole frame of `length` bytes at `offset` in `data`.
inline BinaryReader valueReader(const char* data, const BoxKey& key, qint64 offset, quint32 length)
{
    const qint64 size = keySize(key);
    return BinaryReader(data + offset + 4 + size, qsizetype(length - 8 - size));
}

struct Scanned
{
    qint64 offset;
    quint32 length;
    BoxKey key;
    bool deleted;
    const char* value;
    qsizetype valueSize;
};

enum class DamageKind {
    TornWrite, // the last frame runs past the end of the file: cut there
    BadChecksum, // a frame whose length is plausible but whose bytes are not: skipped
    UntrustedLength, // a length that cannot be believed: the rest of the file is cut
};

struct Damage
{
    qint64 offset;
    qint64 length;
    DamageKind kind;

    QString describe() const;
};

// Reads a frame's key from the `available` bytes after its length; false when they hold none.
bool readKey(const char* p, qint64 available, std::optional<BoxKey>& key, qint64& keySize);

// The fast way through a file that is whole frames end to end, checksums verified on several
// threads: calls onFrame for each, or returns false, having called nothing, at the first sign of
// damage (scan then tells what and where it is).
bool scanIntact(const char* data, qint64 size, const std::function<void(const Scanned&)>& onFrame);

// Walks the frames of a file's bytes, calling onFrame for each whole one and onDamage for each
// stretch that is skipped or cut. Never fails.
void scan(const char* data, qint64 size, const std::function<void(const Scanned&)>& onFrame,
    const std::function<void(const Damage&)>& onDamage);

} // namespace Frame
