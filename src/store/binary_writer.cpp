#include "store/binary_writer.h"

#include <QtEndian>
#include <cstring>

void BinaryWriter::writeUint32(quint32 value)
{
    char buffer[4];
    qToLittleEndian(value, buffer);
    m_bytes.append(buffer, 4);
}

void BinaryWriter::writeDouble(double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    char buffer[8];
    qToLittleEndian(bits, buffer);
    m_bytes.append(buffer, 8);
}

void BinaryWriter::writeInt(qint64 value)
{
    writeByte(quint8(ValueKind::Int));
    // Integers travel as doubles: exact up to 2^53 in magnitude.
    writeDouble(double(value));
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
    // Reserve the count, encode in place, then fill the count in.
    const qsizetype countAt = m_bytes.size();
    writeUint32(0);
    const QByteArray utf8 = value.toUtf8();
    m_bytes.append(utf8);
    qToLittleEndian(quint32(utf8.size()), m_bytes.data() + countAt);
}

void BinaryWriter::writeText(const QString& value)
{
    writeByte(quint8(ValueKind::Text));
    writeUtf8(value);
}

void BinaryWriter::writeTextList(const QStringList& value)
{
    writeByte(quint8(ValueKind::TextList));
    writeUint32(quint32(value.size()));
    for (const QString& element : value)
        writeUtf8(element);
}

void BinaryWriter::writeList(const ValueList& value)
{
    writeByte(quint8(ValueKind::List));
    writeUint32(quint32(value.size()));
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
