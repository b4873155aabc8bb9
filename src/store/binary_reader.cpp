/*
 * Decodes tagged values from a byte buffer, moving m_pos past what it consumes and throwing a
 * StoreError on bad input. read() takes a tag byte and lets readPayload() build the value, while
 * checkPayload() walks the same layout and reports only a Shape. The two must agree on every
 * kind's layout, so a change to one needs the same change in the other. Texts pass through
 * checkUtf8(), and field texts can also be shared through m_pool. Lists recurse, with m_listDepth
 * limiting how deep.
 */
#include "store/binary_reader.h"

#include "store/ascii_text.h"
#include "store/local_times.h"
#include "store/store_error.h"

#include <QLocale>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

void BinaryReader::notEnoughBytes()
{
    throw StoreError(StoreMessages::notEnoughBytes);
}

// With the default six digits, 2.0000000000000004 would print as 2.
void BinaryReader::notAWholeNumber(double value)
{
    // In full: a value a hair off a whole number must not print as one.
    throw StoreError(QStringLiteral("Stored integer %1 is not a whole number in range.")
                         .arg(QString::number(value, 'g', QLocale::FloatingPointShortest)));
}

// Checks the bounds before touching the bytes and advances only when the text passes. shortAscii()
// may say false for a good text, so that answer only leads to the full check. With m_textsChecked
// set, just the bounds are tested.
void BinaryReader::checkUtf8(quint32 byteCount)
{
    require(byteCount);
    // Most stored texts are short and ASCII, told at once from the bytes around them.
    if (!m_textsChecked && !AsciiText::shortAscii(m_data + m_pos, qsizetype(byteCount), m_size - m_pos)
        && !isValidUtf8(m_data + m_pos, byteCount))
        throw StoreError(QStringLiteral("Stored text is not valid UTF-8."));
    m_pos += byteCount;
}

QString BinaryReader::readUtf8(quint32 byteCount)
{
    // Taken first, because checkUtf8() moves m_pos past the text.
    const char* start = m_data + m_pos;
    checkUtf8(byteCount);
    return QString::fromUtf8(start, byteCount);
}

QString BinaryReader::readTextPayload()
{
    return readUtf8(readUint32());
}

namespace {
// Pooled texts are short; most are ASCII, widened straight into the caller's block.
constexpr quint32 kWidenedAtMost = 64;

// The payload as UTF-16 in `wide` when it is short ASCII; false when the caller decodes it itself.
bool widenedShortAscii(const char* bytes, quint32 count, char16_t (&wide)[kWidenedAtMost])
{
    return count > 0 && count <= kWidenedAtMost && AsciiText::widen(bytes, qsizetype(count), wide);
}
} // namespace

// Takes one of three routes after the check. With a pool and m_recent, the pool gets the raw
// bytes; with a pool alone, 1 to 64 ASCII bytes are widened on the stack and looked up as UTF-16.
// Everything else, such as a 65-byte text or one with an accent, is decoded to a QString first.
QString BinaryReader::readFieldTextPayload(quint8 field)
{
    const quint32 byteCount = readUint32();
    const char* start = m_data + m_pos;
    checkUtf8(byteCount);
    if (m_pool && m_recent)
        return m_pool->takeUtf8(field, start, qsizetype(byteCount), m_recent);
    char16_t wide[kWidenedAtMost];
    if (m_pool && widenedShortAscii(start, byteCount, wide))
        return m_pool->take(field, QStringView(wide, qsizetype(byteCount)), m_recent);
    QString text = QString::fromUtf8(start, byteCount);
    shareFieldText(field, text);
    return text;
}

// Follows the same routes as readFieldTextPayload(), but an empty text returns before the pool is
// asked, and without a pool the text gets a SharedText of its own.
SharedText BinaryReader::readFieldSharedTextPayload(quint8 field)
{
    const quint32 byteCount = readUint32();
    const char* start = m_data + m_pos;
    checkUtf8(byteCount);
    // Never null, so that a record takes it without reading it.
    if (byteCount == 0)
        return SharedText(QStringLiteral(""));
    if (m_pool && m_recent)
        return m_pool->takeSharedUtf8(field, start, qsizetype(byteCount), m_recent);
    char16_t wide[kWidenedAtMost];
    if (m_pool && widenedShortAscii(start, byteCount, wide))
        return m_pool->takeShared(field, QStringView(wide, qsizetype(byteCount)), m_recent);
    const QString text = QString::fromUtf8(start, byteCount);
    if (m_pool)
        return m_pool->takeShared(field, text, m_recent);
    return SharedText(text);
}

CompactText BinaryReader::readCompactTextPayload()
{
    const quint32 byteCount = readUint32();
    const char* start = m_data + m_pos;
    checkUtf8(byteCount);
    return CompactText::fromUtf8(start, byteCount);
}

namespace {
// A count is only checked against the bytes left, and an element in memory is many times its
// smallest encoding; beyond this the list grows as its elements are actually read.
constexpr quint32 mostReserved = 4096;
} // namespace

// The count is widened before the multiplication in the bounds check: in 32 bits, 0x40000000 * 4
// would wrap to 0 and pass.
QStringList BinaryReader::readTextListPayload()
{
    const quint32 count = readUint32();
    // Each element takes at least its 4-byte count: refuse counts the bytes cannot hold.
    require(qsizetype(count) * 4);
    QStringList list;
    list.reserve(std::min(count, mostReserved));
    for (quint32 i = 0; i < count; ++i)
        list.append(readUtf8(readUint32()));
    return list;
}

// Throws before raising the depth, so a refused list leaves the counter as it was. After a
// successful call the caller must create a ListLevel to lower it again.
void BinaryReader::enterList()
{
    if (m_listDepth >= maxListDepth)
        throw StoreError(
            QStringLiteral("Stored lists nest more than %1 deep at byte %2.").arg(maxListDepth).arg(m_pos));
    ++m_listDepth;
}

namespace {
// Leaves a list's nesting level however its reading ends.
struct ListLevel
{
    // A reference, so that the destructor lowers the reader's own counter and not a copy, also
    // when an element throws.
    int& depth;
    ~ListLevel() { --depth; }
};
} // namespace

// Calls read() for each element, which comes back here for a nested list; enterList() bounds that
// recursion.
ValueList BinaryReader::readListPayload()
{
    enterList();
    const ListLevel level {m_listDepth};
    const quint32 count = readUint32();
    // Each element takes at least its tag byte.
    require(qsizetype(count));
    ValueList list;
    list.reserve(std::min(count, mostReserved));
    for (quint32 i = 0; i < count; ++i)
        list.push_back(read());
    return list;
}

// The milliseconds come first, then a flag byte: zero means local time, any other value UTC.
QDateTime BinaryReader::readDateTimePayload()
{
    const qint64 ms = readIntPayload();
    const bool utc = readByte() != 0;
    return utc ? QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC) : LocalTimes::fromMSecsSinceEpoch(ms);
}

StoreValue BinaryReader::readPayload(quint8 tag)
{
    switch (ValueKind(tag)) {
    case ValueKind::Null:
        return {};
    case ValueKind::Int:
        return readIntPayload();
    case ValueKind::Double:
        return readDouble();
    case ValueKind::Bool:
        return readByte() != 0;
    case ValueKind::Text:
        return readTextPayload();
    case ValueKind::TextList:
        return readTextListPayload();
    case ValueKind::List:
        return readListPayload();
    case ValueKind::DateTime:
        return readDateTimePayload();
    }
    // Tags that match no case end here; the call throws, so no value has to be returned.
    unknownKind(tag);
}

// The position is that of the tag itself, which holds only when this is called right after the tag
// was read.
void BinaryReader::unknownKind(quint8 tag) const
{
    throw StoreError(QStringLiteral("Unknown value kind %1 at byte %2.").arg(tag).arg(m_pos - 1));
}

StoreValue BinaryReader::read()
{
    return readPayload(readByte());
}

// Returns a view into the reader's buffer without copying or checking the encoding, so it is valid
// only as long as that buffer. A value of another kind is checked and skipped, which leaves the
// reader behind the value in both cases.
std::optional<QByteArrayView> BinaryReader::readTextBytes()
{
    const quint8 tag = readByte();
    if (ValueKind(tag) != ValueKind::Text) {
        checkPayload(tag);
        return std::nullopt;
    }
    const quint32 byteCount = readUint32();
    require(byteCount);
    const QByteArrayView bytes(m_data + m_pos, qsizetype(byteCount));
    m_pos += byteCount;
    return bytes;
}

BinaryReader::Shape BinaryReader::checkPayload(quint8 tag)
{
    switch (ValueKind(tag)) {
    case ValueKind::Null:
        return Shape::Null;
    case ValueKind::Int:
        readIntPayload();
        return Shape::Int;
    case ValueKind::Double:
        readDouble();
        return Shape::Double;
    case ValueKind::Bool:
        readByte();
        return Shape::Bool;
    case ValueKind::Text:
        checkUtf8(readUint32());
        return Shape::Text;
    case ValueKind::TextList: {
        const quint32 count = readUint32();
        require(qsizetype(count) * 4);
        for (quint32 i = 0; i < count; ++i)
            checkUtf8(readUint32());
        return Shape::TextList;
    }
    case ValueKind::List: {
        enterList();
        const ListLevel level {m_listDepth};
        const quint32 count = readUint32();
        require(qsizetype(count));
        bool allTexts = true;
        // check() stands to the left of && so that it runs for each element. The other way round,
        // the first element that is no text would stop the reading, and m_pos would stay in the
        // middle of the list.
        for (quint32 i = 0; i < count; ++i)
            allTexts = check() == Shape::Text && allTexts;
        // Without elements allTexts is still true, so the empty list is told apart first.
        return count == 0 ? Shape::EmptyList : allTexts ? Shape::TextOnlyList : Shape::MixedList;
    }
    case ValueKind::DateTime:
        readIntPayload();
        readByte();
        return Shape::DateTime;
    }
    unknownKind(tag);
}

BinaryReader::Shape BinaryReader::checkCarefully()
{
    return checkPayload(readByte());
}

// Accepts only well-formed UTF-8: no cut-off sequences, no overlong forms, no surrogates and
// nothing above U+10FFFF. Empty input is valid.
bool isValidUtf8(const char* data, qsizetype size)
{
    const auto* s = reinterpret_cast<const unsigned char*>(data);
    qsizetype i = 0;
    while (i < size) {
        // ASCII runs, sixteen bytes at a time, then eight.
#if defined(__SSE2__)
        while (i + 16 <= size) {
            const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
            if (_mm_movemask_epi8(chunk) != 0)
                break;
            i += 16;
        }
#endif
        while (i + 8 <= size) {
            quint64 chunk;
            std::memcpy(&chunk, s + i, 8);
            // The mask picks the top bit of each of the eight bytes; a set bit means a byte that
            // is not ASCII.
            if (chunk & 0x8080808080808080ULL)
                break;
            i += 8;
        }
        // The runs above may have used up the input, and s[i] would then lie past its end.
        if (i >= size)
            break;
        const unsigned char c = s[i];
        // Reached for ASCII in front of a longer sequence within a block, or in a tail shorter
        // than eight bytes.
        if (c < 0x80) {
            ++i;
            continue;
        }
        int length;
        quint32 codePoint;
        // Lead bytes 0xC0 and 0xC1 could only start overlong forms, and those above 0xF4 only code
        // points past the limit, so they fall to the final branch together with stray continuation
        // bytes.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            codePoint = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            codePoint = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            codePoint = c & 0x07;
        } else {
            return false;
        }
        if (i + length > size)
            return false;
        for (int k = 1; k < length; ++k) {
            const unsigned char next = s[i + k];
            if ((next & 0xC0) != 0x80)
                return false;
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC, the
            // euro sign.
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // E0 80 80 would decode to 0 and is refused as overlong. Two-byte forms need no such test,
        // since 0xC2 already starts at 0x80.
        if ((length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000) || codePoint > 0x10FFFF
            || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
            return false;
        i += length;
    }
    return true;
}
