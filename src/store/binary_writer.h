#pragma once

#include "store/store_value.h"

#include <QByteArray>

// Appends little-endian primitives and tagged values to a byte buffer.
class BinaryWriter
{
public:
    BinaryWriter() = default;
    explicit BinaryWriter(qsizetype reserve) { m_bytes.reserve(reserve); }

    void writeByte(quint8 value) { m_bytes.append(char(value)); }
    void writeUint32(quint32 value);
    void writeDouble(double value);
    void writeBytes(const char* data, qsizetype size) { m_bytes.append(data, size); }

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
    void clear() { m_bytes.clear(); }

private:
    void writeUtf8(const QString& value);

    QByteArray m_bytes;
};
