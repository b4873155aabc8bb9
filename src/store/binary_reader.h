#pragma once

#include "store/store_value.h"

#include <QByteArray>

class TextPool;

// Reads what BinaryWriter wrote. Every read checks that its bytes are there and fails with
// "Not enough bytes available." when they are not; a value of an unknown or wrong kind fails too.
class BinaryReader
{
public:
    BinaryReader(const char* data, qsizetype size)
        : m_data(data)
        , m_size(size)
    {
    }
    explicit BinaryReader(const QByteArray& bytes)
        : BinaryReader(bytes.constData(), bytes.size())
    {
    }

    qsizetype availableBytes() const { return m_size - m_pos; }

    // Texts read through a record layout are shared with equal texts read before (see TextPool).
    void setTextPool(TextPool* pool) { m_pool = pool; }
    TextPool* textPool() const { return m_pool; }
    qsizetype position() const { return m_pos; }

    quint8 readByte();
    quint32 readUint32();
    double readDouble();

    // Payloads of the tagged kinds, after their tag has been read.
    qint64 readIntPayload();
    QString readTextPayload();
    QStringList readTextListPayload();
    ValueList readListPayload();
    QDateTime readDateTimePayload();
    StoreValue readPayload(quint8 tag);

    // A whole tagged value.
    StoreValue read();

private:
    void require(qsizetype count) const;
    QString readUtf8(quint32 byteCount);

    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    TextPool* m_pool = nullptr;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const char* data, qsizetype size);
