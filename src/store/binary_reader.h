#pragma once

#include "store/ascii_text.h"
#include "store/compact_text.h"
#include "store/record_layout.h"
#include "store/store_value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QtEndian>
#include <cstring>
#include <optional>

// Reads what BinaryWriter wrote. Every read checks that its bytes are there and fails with
// "Not enough bytes available." when they are not; a value of an unknown or wrong kind fails too.
// Lists may nest only maxListDepth deep, so no value can exhaust the stack.
// The reads of a byte, a number and a value's shape are inlined even where nothing else is (the
// debug build the tests run in): a box's opening and every walk of its stored bytes make one for
// each byte or value.
class BinaryReader
{
public:
    // Records hold lists one deep; the rest is room for plain tagged values.
    static constexpr int maxListDepth = 16;

    BinaryReader(const char* data, qsizetype size)
        : m_data(data)
        , m_size(size)
    { }
    explicit BinaryReader(const QByteArray& bytes)
        : BinaryReader(bytes.constData(), bytes.size())
    { }

    qsizetype availableBytes() const { return m_size - m_pos; }

    // Texts read through a record layout are shared with equal texts read before (see TextPool);
    // `recent` belongs to this reader's thread.
    void setTextPool(TextPool* pool, TextPool::Recent* recent = nullptr)
    {
        m_pool = pool;
        m_recent = recent;
    }
    TextPool* textPool() const { return m_pool; }
    TextPool::Recent* recentTexts() const { return m_recent; }
    qsizetype position() const { return m_pos; }
    // For bytes checked before (a box's frames, when it opened): texts passed over are not checked
    // again, which is most of the time a walk of one field takes.
    void trustTexts() { m_textsChecked = true; }

    Q_ALWAYS_INLINE quint8 readByte()
    {
        require(1);
        return quint8(m_data[m_pos++]);
    }
    Q_ALWAYS_INLINE quint32 readUint32()
    {
        require(4);
        const quint32 value = qFromLittleEndian<quint32>(m_data + m_pos);
        m_pos += 4;
        return value;
    }
    Q_ALWAYS_INLINE double readDouble()
    {
        require(8);
        const quint64 bits = qFromLittleEndian<quint64>(m_data + m_pos);
        m_pos += 8;
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // Payloads of the tagged kinds, after their tag has been read.
    qint64 readIntPayload()
    {
        const double value = readDouble();
        if (isWhole(value)) [[likely]]
            return qint64(value);
        notAWholeNumber(value);
    }
    QString readTextPayload();
    QStringList readTextListPayload();
    ValueList readListPayload();
    QDateTime readDateTimePayload();
    StoreValue readPayload(quint8 tag);

    // A text payload of record field `field`, shared through the text pool as a record layout
    // shares it, made without a text of its own first where it can be.
    QString readFieldTextPayload(quint8 field);
    // The same for a field whose records hold a SharedText; never a null text.
    SharedText readFieldSharedTextPayload(quint8 field);
    // A text payload as a CompactText, never pooled: a field of a record's own guids.
    CompactText readCompactTextPayload();
    // Shares a text of record field `field` through the text pool, if any.
    void shareFieldText(quint8 field, QString& text)
    {
        if (m_pool)
            m_pool->share(field, text, m_recent);
    }

    // A whole tagged value.
    StoreValue read();
    // The UTF-8 bytes of a tagged text value, unchecked (a box checks its frames when it opens);
    // any other value is passed over and gives nothing.
    std::optional<QByteArrayView> readTextBytes();

    // What a value is, told without building it. A list is told apart by what it holds, since a
    // text-list field also takes a list whose elements are all texts.
    enum class Shape : quint8 { Null, Int, Double, Bool, Text, TextList, EmptyList, TextOnlyList, MixedList, DateTime };
    // Passes over a whole tagged value, failing exactly where read() would fail, allocating nothing.
    // The kinds every record is made of are passed over here when they are well formed; anything
    // else, and every failure, goes the careful way from the same byte.
    Q_ALWAYS_INLINE Shape check()
    {
        const char* at = m_data + m_pos;
        const qsizetype left = m_size - m_pos;
        if (left >= 9) [[likely]] {
            switch (ValueKind(quint8(*at))) {
            case ValueKind::Null:
                m_pos += 1;
                return Shape::Null;
            case ValueKind::Bool:
                m_pos += 2;
                return Shape::Bool;
            case ValueKind::Double:
                m_pos += 9;
                return Shape::Double;
            case ValueKind::Int:
                if (isWhole(doubleAt(at + 1))) {
                    m_pos += 9;
                    return Shape::Int;
                }
                break;
            case ValueKind::DateTime:
                if (left >= 10 && isWhole(doubleAt(at + 1))) {
                    m_pos += 10;
                    return Shape::DateTime;
                }
                break;
            case ValueKind::Text: {
                const qsizetype size = qsizetype(qFromLittleEndian<quint32>(at + 1));
                if (size <= left - 5 && (m_textsChecked || AsciiText::shortAscii(at + 5, size, left - 5))) {
                    m_pos += 5 + size;
                    return Shape::Text;
                }
                break;
            }
            default:
                break;
            }
        }
        return checkCarefully();
    }

private:
    Q_ALWAYS_INLINE void require(qsizetype count) const
    {
        if (count < 0 || m_size - m_pos < count)
            notEnoughBytes();
    }
    [[noreturn]] static void notEnoughBytes();
    [[noreturn]] static void notAWholeNumber(double value);
    // 2^63 is the first double outside qint64, and a NaN fails both comparisons. Within range a
    // conversion truncates, so a value is whole exactly when its truncation converts back to it;
    // that takes no call into the maths library, which every stored integer would pay.
    Q_ALWAYS_INLINE static bool isWhole(double value)
    {
        return value >= -9223372036854775808.0 && value < 9223372036854775808.0 && double(qint64(value)) == value;
    }
    Q_ALWAYS_INLINE static double doubleAt(const char* at)
    {
        const quint64 bits = qFromLittleEndian<quint64>(at);
        double value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }
    Shape checkCarefully();
    QString readUtf8(quint32 byteCount);
    void checkUtf8(quint32 byteCount);
    void enterList();
    Shape checkPayload(quint8 tag);
    [[noreturn]] void unknownKind(quint8 tag) const;

    const char* m_data;
    qsizetype m_size;
    qsizetype m_pos = 0;
    int m_listDepth = 0;
    TextPool* m_pool = nullptr;
    TextPool::Recent* m_recent = nullptr;
    bool m_textsChecked = false;
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUtf8(const char* data, qsizetype size);
