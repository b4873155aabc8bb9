/*
 * Encodes values into one growing buffer as a tag byte followed by a little-endian payload. Each
 * append takes its place from grow(), which calls makeRoom() when the spare bytes run out; until
 * the buffer is trimmed, m_size, not the QByteArray's own size, says where the written bytes end.
 * write() picks the encoder by kind, and lists come back to it for each element.
 */
#include "store/binary_writer.h"

#include "store/store_error.h"

#include <QtEndian>
#include <cstring>

void BinaryWriter::makeRoom(qsizetype count)
{
    const qsizetype needed = m_size + count;
    // Resized first to what is written, so that a buffer bytes() handed out is copied, not written into.
    m_bytes.resize(m_size);
    // Doubling keeps the number of copies low: a full buffer of 1000 bytes that needs one more
    // grows to at least 2000.
    if (m_bytes.capacity() < needed)
        m_bytes.reserve(std::max(needed, 2 * m_bytes.capacity()));
    m_bytes.resize(m_bytes.capacity());
    // Taken only now, since the steps above may have moved the bytes.
    m_data = m_bytes.data();
    m_room = m_bytes.size() - m_size;
}

QByteArray BinaryWriter::takeBytes()
{
    // Must come before the move: it cuts off the spare bytes and zeroes m_room, so the next write
    // makes a new buffer.
    trim();
    m_data = nullptr;
    m_size = 0;
    return std::move(m_bytes);
}

void BinaryWriter::writeUint32(quint32 value)
{
    qToLittleEndian(value, grow(4));
}

void BinaryWriter::writeDouble(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    qToLittleEndian(bits, grow(8));
}

void BinaryWriter::writeInt(qint64 value)
{
    // Integers travel as doubles: exact up to 2^53 in magnitude. The largest ones round up to
    // 2^63, which no reader takes back: stored, they would keep the whole box from opening.
    const double stored = double(value);
    // Tested after rounding: 2^63 - 1 becomes 2^63 and is refused, while 2^63 - 1024 is exact and
    // passes. Nothing of the integer has been written yet when this throws.
    if (stored >= 9223372036854775808.0)
        throw StoreError(QStringLiteral("Integer %1 is too large to be stored.").arg(value));
    writeByte(quint8(ValueKind::Int));
    writeDouble(stored);
}

void BinaryWriter::writeDoubleValue(double value)
{
    writeByte(quint8(ValueKind::Double));
    writeDouble(value);
}

void BinaryWriter::writeBool(bool value)
{
    writeByte(quint8(ValueKind::Bool));
    writeByte(value ? 1 : 0);
}

void BinaryWriter::writeUtf8(const QString& value)
{
    // Encoded in place: at most three bytes per UTF-16 unit, then the buffer is cut to fit.
    const qsizetype units = value.size();
    const qsizetype start = m_size;
    // The first four bytes are for the length, known only after encoding. A surrogate pair takes
    // four bytes for two units, within the six reserved.
    char* out = grow(4 + 3 * units) + 4;
    char* const begin = out;
    const char16_t* in = reinterpret_cast<const char16_t*>(value.utf16());
    for (qsizetype i = 0; i < units; ++i) {
        char32_t c = in[i];
        if (c < 0x80) {
            *out++ = char(c);
            continue;
        }
        // U+00E9 becomes C3 A9.
        if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
            continue;
        }
        if (QChar::isHighSurrogate(c) && i + 1 < units && QChar::isLowSurrogate(in[i + 1])) {
            c = QChar::surrogateToUcs4(char16_t(c), in[++i]);
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
            continue;
        }
        if (QChar::isSurrogate(c))
            c = 0xFFFD; // a lone surrogate has no UTF-8 form
        *out++ = char(0xE0 | (c >> 12));
        *out++ = char(0x80 | ((c >> 6) & 0x3F));
        *out++ = char(0x80 | (c & 0x3F));
    }
    const qsizetype byteCount = out - begin;
    qToLittleEndian(quint32(byteCount), m_data + start);
    const qsizetype end = start + 4 + byteCount;
    // Hands back what was reserved but not used, so it needs the old m_size. For U+00E9 alone,
    // seven bytes were reserved and six used: one returns.
    m_room += m_size - end;
    m_size = end;
}

void BinaryWriter::writeText(const QString& value)
{
    writeByte(quint8(ValueKind::Text));
    writeUtf8(value);
}

void BinaryWriter::writeTextList(const QStringList& value)
{
    // Elements carry a length but no tag, unlike those of writeList().
    writeByte(quint8(ValueKind::TextList));
    writeUint32(quint32(value.size()));
    for (const QString& element : value)
        writeUtf8(element);
}

void BinaryWriter::writeList(const ValueList& value)
{
    writeByte(quint8(ValueKind::List));
    writeUint32(quint32(value.size()));
    // If an element throws, the tag, count and earlier elements stay in the buffer.
    for (const StoreValue& element : value)
        write(element);
}

void BinaryWriter::writeDateTime(const QDateTime& value)
{
    writeByte(quint8(ValueKind::DateTime));
    writeDouble(double(value.toMSecsSinceEpoch()));
    writeByte(value.timeSpec() == Qt::UTC ? 1 : 0);
}

void BinaryWriter::write(const StoreValue& value)
{
    switch (value.kind()) {
    case ValueKind::Null:
        writeNull();
        break;
    case ValueKind::Int:
        writeInt(value.toInt());
        break;
    case ValueKind::Double:
        writeDoubleValue(value.toDouble());
        break;
    case ValueKind::Bool:
        writeBool(value.toBool());
        break;
    case ValueKind::Text:
        writeText(value.toText());
        break;
    case ValueKind::TextList:
        writeTextList(value.toTextList());
        break;
    case ValueKind::List:
        writeList(value.toList());
        break;
    case ValueKind::DateTime:
        writeDateTime(value.toDateTime());
        break;
    }
}
