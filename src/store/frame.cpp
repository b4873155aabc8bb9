/*
 * Builds frames at the end of a buffer, computes their checksum and reads them back in two ways.
 * Both readers check the length, then the checksum over all but the last 4 bytes, and take the key
 * through readKey. scanIntact hands frames on only when the whole run passes, while scan goes
 * frame by frame and sorts each failure into a kind of Damage. The values handed on point into the
 * caller's bytes, so those must outlive their use.
 */
#include "store/frame.h"

#include "store/parallel_slices.h"

#include <QtEndian>
#include <algorithm>
#include <atomic>
#include <vector>
#include <zlib.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace Frame {

namespace {

#if defined(__x86_64__) || defined(__i386__)
// zlib's CRC-32 by carry-less multiplication, 64 bytes a round, six times as fast as zlib's own on
// a box's frames: the folding of Gopal, Ozturk et al., "Fast CRC Computation for Generic
// Polynomials Using PCLMULQDQ Instruction" (Intel, 2009), with its constants for this polynomial.
// `len` is at least 64 and a multiple of 16; `crc` is the running value, not inverted.
__attribute__((target("pclmul,sse4.1"))) quint32 foldedCrc32(const unsigned char* buf, std::size_t len, quint32 crc)
{
    // The constants must match the distances folded: k1k2 carries a lane over 64 bytes, k3k4 over
    // 16, and k5k0 and poly serve the last reduction to 32 bits.
    alignas(16) static const quint64 k1k2[] = {0x0154442bd4, 0x01c6e41596};
    alignas(16) static const quint64 k3k4[] = {0x01751997d0, 0x00ccaa009e};
    alignas(16) static const quint64 k5k0[] = {0x0163cd6124, 0x0000000000};
    alignas(16) static const quint64 poly[] = {0x01db710641, 0x01f7011641};
    __m128i x0, x1, x2, x3, x4, x5, x6, x7, x8, y5, y6, y7, y8;
    x1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
    x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
    x3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
    x4 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
    // The running value enters through the first 4 bytes. It is inverted here and again on return,
    // so a start of 0 becomes all ones, as zlib does it.
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128(int(~crc)));
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
    buf += 64;
    len -= 64;
    // Each lane is multiplied by halves, low with low and high with high, and both products are
    // xored into the 16 bytes that lie 64 further on. With a len of 144, 80 bytes are left here:
    // one round, then 16 for the loop below.
    while (len >= 64) {
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x6 = _mm_clmulepi64_si128(x2, x0, 0x00);
        x7 = _mm_clmulepi64_si128(x3, x0, 0x00);
        x8 = _mm_clmulepi64_si128(x4, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x2 = _mm_clmulepi64_si128(x2, x0, 0x11);
        x3 = _mm_clmulepi64_si128(x3, x0, 0x11);
        x4 = _mm_clmulepi64_si128(x4, x0, 0x11);
        y5 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x00));
        y6 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x10));
        y7 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x20));
        y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + 0x30));
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), y5);
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), y6);
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), y7);
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), y8);
        buf += 64;
        len -= 64;
    }
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x3), x5);
    x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
    x1 = _mm_xor_si128(_mm_xor_si128(x1, x4), x5);
    while (len >= 16) {
        x2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf));
        x5 = _mm_clmulepi64_si128(x1, x0, 0x00);
        x1 = _mm_clmulepi64_si128(x1, x0, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x2), x5);
        buf += 16;
        len -= 16;
    }
    // 128 bits are brought down to 64 in two steps, each folding the low part onto the rest; x3
    // keeps only the low 32 bits of each half.
    x2 = _mm_clmulepi64_si128(x1, x0, 0x10);
    x3 = _mm_setr_epi32(~0, 0, ~0, 0);
    x1 = _mm_srli_si128(x1, 8);
    x1 = _mm_xor_si128(x1, x2);
    x0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
    x2 = _mm_srli_si128(x1, 4);
    x1 = _mm_and_si128(x1, x3);
    x1 = _mm_clmulepi64_si128(x1, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    // Barrett reduction: two multiplications find the multiple of the polynomial that cancels the
    // low 32 bits, which leaves the remainder in the second 32-bit lane, the one extracted.
    x0 = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
    x2 = _mm_and_si128(x1, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x10);
    x2 = _mm_and_si128(x2, x3);
    x2 = _mm_clmulepi64_si128(x2, x0, 0x00);
    x1 = _mm_xor_si128(x1, x2);
    return ~quint32(_mm_extract_epi32(x1, 1));
}
// Asked of the processor once; the static's initialisation is thread-safe, which matters because
// scanIntact runs crc32 on several threads. foldedCrc32 must not run where the processor lacks its
// instructions.
bool canFold()
{
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return can;
}
#endif

} // namespace

// Folds the longest multiple of 16 bytes and leaves the tail to zlib, which carries on from the
// value so far. For 100 bytes, 96 are folded and 4 go to zlib; below 64 bytes, or on a processor
// that cannot fold, zlib does it all.
quint32 crc32(const char* data, qsizetype size)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    std::size_t left = std::size_t(size);
    quint32 crc = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (left >= 64 && canFold()) {
        const std::size_t folded = left & ~std::size_t(15);
        crc = foldedCrc32(bytes, folded, crc);
        bytes += folded;
        left -= folded;
    }
#endif
    return quint32(::crc32_z(crc, bytes, left));
}

void append(QByteArray& out, const BoxKey& key, const char* value, qsizetype valueSize)
{
    // Kept as an offset, not a pointer: growing the array may move its bytes. For the same reason
    // value must not point into out.
    const qsizetype start = out.size();
    const qsizetype keySize = key.isInt() ? 5 : 2 + key.toText().size();
    // The length counts itself and the checksum: deleting an integer key gives 4 + 5 + 0 + 4 = 13.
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
    // appendDeletion passes a null value with size 0, and memcpy must not be given a null pointer.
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

// Both outputs are set only after every check has passed, so a false leaves them as they were. The
// value may follow the key within available; keySize tells where it starts.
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
            // append writes one byte for each character, so a byte above 0x7F cannot be part of a
            // key that was ASCII.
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
    // Lengths and keys first: the lengths chain from the start, so this part cannot be shared out,
    // and the processor cannot fetch a frame before it has read the length of the one before. The
    // bytes ahead of the walk are asked for meanwhile, or a large box waits on memory frame by frame.
    // Keys are read here too, from the line the length is on, and checked before any frame is
    // handed on, so a failure leaves nothing half told.
    struct Start
    {
        qint64 pos;
        qint64 keySize;
        quint32 length;
        std::optional<BoxKey> key;
    };
    std::vector<Start> starts;
    starts.reserve(std::size_t(size / 256));
    constexpr qint64 lookAhead = 8192;
    qint64 fetched = 0;
    for (qint64 pos = 0; pos < size;) {
        for (const qint64 until = std::min(size, pos + lookAhead); fetched < until; fetched += 64)
            __builtin_prefetch(data + fetched);
        if (size - pos < 4)
            return false;
        const quint32 length = qFromLittleEndian<quint32>(data + pos);
        if (length < minimumLength || length > maximumLength || length > size - pos)
            return false;
        Start& start = starts.emplace_back(Start {pos, 0, length, std::nullopt});
        // length - 8 leaves out the length field and the checksum, so a key cannot reach into the
        // checksum.
        if (!readKey(data + pos + 4, length - 8, start.key, start.keySize))
            return false;
        pos += length;
    }
    std::atomic<bool> intact = true;
    // Relaxed order is enough for the flag: it only stops the slices early, and runInSlices joins
    // its threads before returning, so the read below sees every write.
    runInSlices(starts.size(), 50000, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end && intact.load(std::memory_order_relaxed); ++i) {
            const qint64 pos = starts[i].pos;
            const quint32 length = starts[i].length;
            if (crc32(data + pos, length - 4) != qFromLittleEndian<quint32>(data + pos + length - 4))
                intact = false;
        }
    });
    if (!intact)
        return false;
    for (Start& start : starts) {
        const qint64 valueSize = start.length - 8 - start.keySize;
        onFrame({start.pos, start.length, std::move(*start.key), valueSize == 0, data + start.pos + 4 + start.keySize,
            valueSize});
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
        // Tested before the overrun below, so a length over the maximum counts as untrusted even
        // where it also passes the end. With 100 bytes left, a length of 5 is untrusted and one of
        // 300 is torn.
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
        // The key is parsed only once the checksum holds. A frame with a matching checksum but an
        // unreadable key is treated as damaged too.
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
