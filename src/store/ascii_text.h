#pragma once

// Short stored texts are nearly always ASCII: these take them straight from their UTF-8 bytes,
// sixteen at a time, without decoding them first.

#include <QtGlobal>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace AsciiText {

// ASCII bytes to UTF-16 in `wide`; false when a byte is not ASCII (`wide` is then partly written).
inline bool widen(const char* bytes, qsizetype count, char16_t* wide)
{
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        if (_mm_movemask_epi8(chunk) != 0)
            return false;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + i), _mm_unpacklo_epi8(chunk, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(wide + i + 8), _mm_unpackhi_epi8(chunk, zero));
    }
#endif
    unsigned char seen = 0;
    for (; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        seen |= byte;
        wide[i] = byte;
    }
    return seen < 0x80;
}

// The bytes are ASCII and spell exactly these characters. A byte that is not ASCII never matches,
// whatever the characters: UTF-8 bytes read one by one as characters could spell another text.
inline bool equals(const char16_t* chars, qsizetype size, const char* bytes, qsizetype count)
{
    if (size != count)
        return false;
    qsizetype i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(chars + i + 8));
        const __m128i same = _mm_and_si128(_mm_cmpeq_epi16(_mm_unpacklo_epi8(chunk, zero), low),
            _mm_cmpeq_epi16(_mm_unpackhi_epi8(chunk, zero), high));
        if (_mm_movemask_epi8(chunk) != 0 || _mm_movemask_epi8(same) != 0xFFFF)
            return false;
    }
#endif
    for (; i < count; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte >= 0x80 || chars[i] != byte)
            return false;
    }
    return true;
}

// The `count` bytes at `bytes` are all ASCII, told from whole sixteen-byte loads that stay within
// the `available` bytes there (at least `count`); false also where this cannot tell (a text longer
// than 64 bytes, or too near the end of what may be read): a full check then decides.
inline bool shortAscii(const char* bytes, qsizetype count, qsizetype available)
{
#if defined(__SSE2__)
    const auto high = [&](int at) {
        return quint64(unsigned(_mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at)))));
    };
    if (count <= 16 && available >= 16)
        return (high(0) & ((quint64(1) << count) - 1)) == 0;
    if (count <= 32 && available >= 32)
        return ((high(0) | high(16) << 16) & ((quint64(1) << count) - 1)) == 0;
    if (count <= 64 && available >= 64) {
        const quint64 wanted = count == 64 ? ~quint64(0) : (quint64(1) << count) - 1;
        return ((high(0) | high(16) << 16 | high(32) << 32 | high(48) << 48) & wanted) == 0;
    }
#else
    Q_UNUSED(bytes);
    Q_UNUSED(count);
    Q_UNUSED(available);
#endif
    return false;
}

// A hash of the bytes, eight at a time, seeded per process so that chosen texts cannot be made to
// collide.
inline quint64 hash(const char* bytes, qsizetype count, quint64 seed)
{
    constexpr quint64 multiplier = 0x9E3779B97F4A7C15ull;
    quint64 h = seed ^ (quint64(count) * multiplier);
    qsizetype i = 0;
    for (; i + 8 <= count; i += 8) {
        quint64 word;
        std::memcpy(&word, bytes + i, 8);
        h = (h ^ word) * multiplier;
        h ^= h >> 29;
    }
    if (i < count) {
        quint64 word = 0;
        std::memcpy(&word, bytes + i, std::size_t(count - i));
        h = (h ^ word) * multiplier;
    }
    h ^= h >> 32;
    h *= 0xD6E8FEB86659FD93ull;
    h ^= h >> 32;
    return h;
}

} // namespace AsciiText
