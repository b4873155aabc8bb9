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
    explicit BinaryWriter(qsizetype reserve) { makeRoom(reserve); }

    Q_ALWAYS_INLINE void writeByte(quint8 value) { *grow(1) = char(value); }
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

    const QByteArray& bytes() const
    {
        trim();
        return m_bytes;
    }
    QByteArray takeBytes();
    // The bytes written so far, valid until the next write.
    const char* constData() const { return m_size > 0 ? m_data : ""; }
    qsizetype size() const { return m_size; }
    // Empties the buffer but keeps its memory for the next record.
    void clear()
    {
        m_size = 0;
        m_room = 0;
    }

private:
    // Makes room for `count` more bytes and returns where they go. The buffer is kept at its whole
    // capacity while it is written, so that a byte written costs no call into QByteArray.
    Q_ALWAYS_INLINE char* grow(qsizetype count)
    {
        if (m_room < count || !m_data) [[unlikely]]
            makeRoom(count);
        char* at = m_data + m_size;
        m_size += count;
        m_room -= count;
        return at;
    }
    void makeRoom(qsizetype count);
    // Cuts the buffer to the bytes written; the next write makes room again (and so never writes
    // into a copy of the buffer that bytes() handed out).
    void trim() const
    {
        if (m_bytes.size() != m_size)
            m_bytes.resize(m_size);
        m_room = 0;
    }
    void writeUtf8(const QString& value);

    mutable QByteArray m_bytes;
    char* m_data = nullptr; // m_bytes' data while there is room
    qsizetype m_size = 0; // bytes written
    mutable qsizetype m_room = 0; // bytes past m_size that may be written without making room
};
