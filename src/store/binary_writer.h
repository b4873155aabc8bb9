#pragma once

#include "store/store_value.h"

#include <QByteArray>
#include <algorithm>
#include <cstring>

// Appends little-endian primitives and tagged values to a byte buffer.
class BinaryWriter
{
public:
    BinaryWriter() = default;
    explicit BinaryWriter(qsizetype reserve) { m_bytes.reserve(reserve); }

    void writeByte(quint8 value) { *grow(1) = char(value); }
    void writeUint32(quint32 value);
    void writeDouble(double value);
    void writeBytes(const char* data, qsizetype size) { memcpy(grow(size), data, size_t(size)); }

    // Tagged values, one tag byte then the payload.
    void writeNull() { writeByte(quint8(ValueKind::Null)); }
    void writeInt(qint64 value);
    void writeDoubleValue(double value);
    void writeBool(bool value);
    void writeText(const QString& value);
    void writeTextList(const QStringList& value);
    void writeList(const ValueList& value);
    void writeDateTime(const QDateTime& value);
    void write(const StoreValue& value);

    const QByteArray& bytes() const { return m_bytes; }
    QByteArray takeBytes() { return std::move(m_bytes); }
    qsizetype size() const { return m_bytes.size(); }
    // Empties the buffer but keeps its memory for the next record.
    void clear() { m_bytes.resize(0); }

private:
    // Makes room for `count` more bytes and returns where they go.
    char* grow(qsizetype count)
    {
        const qsizetype size = m_bytes.size();
        if (m_bytes.capacity() < size + count)
            m_bytes.reserve(std::max(size + count, 2 * m_bytes.capacity()));
        m_bytes.resize(size + count);
        return m_bytes.data() + size;
    }
    void writeUtf8(const QString& value);

    QByteArray m_bytes;
};
