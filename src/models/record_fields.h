#pragma once

// The record framework. Every record type is a class with public fields and one field table, written
// once in declaration order; the table drives the stored layout (RecordAdapter<T>, record_adapter.h),
// fromJson and toJson, so no record has hand-written conversion code.
//
// Member types give each field its stored kind and whether it may be empty:
//   Maybe<qint64 | double | QString | QStringList>                  may be empty (nullopt; maybe.h)
//   MaybeApart<QString>                                             the same, for a text nearly always empty
//   MaybeCompact<QString>                                           the same, for a record's own guids (never written
//   through)
//   MaybeShared<QString>                                            the same, for texts that repeat (never written
//   through) std::optional<bool>, std::optional<...>                         may be empty too (more memory) qint64,
//   double, bool, QString                                    never empty (a missing stored value fails) QDateTime may
//   be empty (a null QDateTime)
// Other member types join by specialising FieldTraits. A FieldTraits::fromStore may refuse a value
// for its kind only, never for its content: a box's opening checks every record with an empty value
// of each stored kind (RecordAdapter::check), and a record that passed there must build when read.
// The constructor's named parameters are a plain struct of the fields (ProductFields) that the record
// class derives from, so that Product({.name = "Tea"}) leaves every other field empty. Give each of its
// members a `{}` initializer: designated initialisers then warn about none of the others.
//
// A table row: FieldTable<T>::field<&T::member>(number, "member") then, chained:
//   .in("backend_key", JsonIn::text)   read by fromJson with a converter of json_in.h
//   .inFixed(JsonIn::constant<true>)   set by fromJson whatever the JSON holds (sync flags: syncFlag())
//   .outAs("Key")                      toJson key other than the field's name
//   .notWritten()                      left out of toJson
// FieldTable<T>::computed("key", fn) is a toJson key worked out from the record, never stored.
// FieldTable<T>::syncFlag<&T::isSynced>(number, "isSynced") is a sync flag: stored, true after fromJson.
// Rows are stored, and written to JSON, in table order; only the stored rows count as the type's fields.

#include "models/json_in.h"
#include "models/maybe.h"
#include "models/record_dates.h"
#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "store/store_error.h"
#include "store/store_value.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <array>
#include <bitset>
#include <boost/json.hpp>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

template<class M> struct FieldTraits;

namespace RecordJsonText {
inline boost::json::value fromQString(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return boost::json::string(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}
} // namespace RecordJsonText

template<> struct FieldTraits<qint64>
{
    static constexpr ValueKind kind = ValueKind::Int;
    static constexpr bool mayBeEmpty = false;
    static StoreValue toStore(qint64 value) { return value; }
    static bool fromStore(const StoreValue& value, qint64& out)
    {
        if (value.kind() != ValueKind::Int)
            return false;
        out = value.toInt();
        return true;
    }
    static boost::json::value toJson(qint64 value) { return std::int64_t(value); }
};

template<> struct FieldTraits<double>
{
    static constexpr ValueKind kind = ValueKind::Double;
    static constexpr bool mayBeEmpty = false;
    static StoreValue toStore(double value) { return value; }
    static bool fromStore(const StoreValue& value, double& out)
    {
        if (value.kind() != ValueKind::Double)
            return false;
        out = value.toDouble();
        return true;
    }
    static boost::json::value toJson(double value) { return value; }
};

template<> struct FieldTraits<bool>
{
    static constexpr ValueKind kind = ValueKind::Bool;
    static constexpr bool mayBeEmpty = false;
    static StoreValue toStore(bool value) { return value; }
    static bool fromStore(const StoreValue& value, bool& out)
    {
        if (value.kind() != ValueKind::Bool)
            return false;
        out = value.toBool();
        return true;
    }
    static boost::json::value toJson(bool value) { return value; }
};

template<> struct FieldTraits<QString>
{
    static constexpr ValueKind kind = ValueKind::Text;
    static constexpr bool mayBeEmpty = false;
    static StoreValue toStore(const QString& value) { return value; }
    static bool fromStore(const StoreValue& value, QString& out)
    {
        if (value.kind() != ValueKind::Text)
            return false;
        out = value.toText();
        return true;
    }
    static boost::json::value toJson(const QString& value) { return RecordJsonText::fromQString(value); }
};

template<> struct FieldTraits<QStringList>
{
    static constexpr ValueKind kind = ValueKind::TextList;
    static constexpr bool mayBeEmpty = false;
    static StoreValue toStore(const QStringList& value) { return value; }
    // Either list kind, as long as every element is text.
    static bool fromStore(const StoreValue& value, QStringList& out)
    {
        if (value.kind() == ValueKind::TextList) {
            out = value.toTextList();
            return true;
        }
        if (value.kind() != ValueKind::List)
            return false;
        QStringList list;
        list.reserve(qsizetype(value.toList().size()));
        for (const StoreValue& element : value.toList()) {
            if (element.kind() != ValueKind::Text)
                return false;
            list.append(element.toText());
        }
        out = std::move(list);
        return true;
    }
    static boost::json::value toJson(const QStringList& value)
    {
        boost::json::array array;
        array.reserve(std::size_t(value.size()));
        for (const QString& element : value)
            array.push_back(RecordJsonText::fromQString(element));
        return array;
    }
};

// A null QDateTime is the empty date.
template<> struct FieldTraits<QDateTime>
{
    static constexpr ValueKind kind = ValueKind::DateTime;
    static constexpr bool mayBeEmpty = true;
    static bool isEmpty(const QDateTime& value) { return !value.isValid(); }
    static StoreValue toStore(const QDateTime& value) { return value.isValid() ? StoreValue(value) : StoreValue(); }
    static bool fromStore(const StoreValue& value, QDateTime& out)
    {
        if (value.kind() != ValueKind::DateTime)
            return false;
        out = value.toDateTime();
        return true;
    }
    static boost::json::value toJson(const QDateTime& value)
    {
        if (!value.isValid())
            return nullptr;
        return RecordJsonText::fromQString(isoDateText(value));
    }
};

template<class V> struct FieldTraits<std::optional<V>>
{
    static constexpr ValueKind kind = FieldTraits<V>::kind;
    static constexpr bool mayBeEmpty = true;
    static bool isEmpty(const std::optional<V>& value) { return !value.has_value(); }
    static StoreValue toStore(const std::optional<V>& value)
    {
        return value ? FieldTraits<V>::toStore(*value) : StoreValue();
    }
    static bool fromStore(const StoreValue& value, std::optional<V>& out)
    {
        V held {};
        if (!FieldTraits<V>::fromStore(value, held))
            return false;
        out = std::move(held);
        return true;
    }
    static boost::json::value toJson(const std::optional<V>& value)
    {
        if (!value)
            return nullptr;
        return FieldTraits<V>::toJson(*value);
    }
};

template<class V, class S> struct FieldTraits<Maybe<V, S>>
{
    static constexpr ValueKind kind = FieldTraits<V>::kind;
    static constexpr bool mayBeEmpty = true;
    static bool isEmpty(const Maybe<V, S>& value) { return !value.has_value(); }
    static StoreValue toStore(const Maybe<V, S>& value)
    {
        return value ? FieldTraits<V>::toStore(*value) : StoreValue();
    }
    static bool fromStore(const StoreValue& value, Maybe<V, S>& out)
    {
        V held {};
        if (!FieldTraits<V>::fromStore(value, held))
            return false;
        out = std::move(held);
        return true;
    }
    static boost::json::value toJson(const Maybe<V, S>& value)
    {
        if (!value)
            return nullptr;
        return FieldTraits<V>::toJson(*value);
    }
};

// A stored value of tag `tag` read straight into a field of type M, as FieldTraits<M>::fromStore
// takes it from the whole value; false, with the reader left anywhere, on a kind the field does not
// take. The common kinds go without a StoreValue in between.
template<class M> struct StoredRead
{
    static bool read(BinaryReader& reader, quint8 tag, quint8 number, M& out)
    {
        StoreValue value = reader.readPayload(tag);
        if (value.kind() == ValueKind::Text)
            reader.shareFieldText(number, value.text());
        return FieldTraits<M>::fromStore(value, out);
    }
};

template<> struct StoredRead<qint64>
{
    static bool read(BinaryReader& reader, quint8 tag, quint8, qint64& out)
    {
        if (ValueKind(tag) != ValueKind::Int)
            return false;
        out = reader.readIntPayload();
        return true;
    }
};

template<> struct StoredRead<double>
{
    static bool read(BinaryReader& reader, quint8 tag, quint8, double& out)
    {
        if (ValueKind(tag) != ValueKind::Double)
            return false;
        out = reader.readDouble();
        return true;
    }
};

template<> struct StoredRead<bool>
{
    static bool read(BinaryReader& reader, quint8 tag, quint8, bool& out)
    {
        if (ValueKind(tag) != ValueKind::Bool)
            return false;
        out = reader.readByte() != 0;
        return true;
    }
};

template<> struct StoredRead<QString>
{
    static bool read(BinaryReader& reader, quint8 tag, quint8 number, QString& out)
    {
        if (ValueKind(tag) != ValueKind::Text)
            return false;
        out = reader.readFieldTextPayload(number);
        return true;
    }
};

template<> struct StoredRead<QDateTime>
{
    static bool read(BinaryReader& reader, quint8 tag, quint8, QDateTime& out)
    {
        if (ValueKind(tag) != ValueKind::DateTime)
            return false;
        out = reader.readDateTimePayload();
        return true;
    }
};

template<class V> struct StoredRead<std::optional<V>>
{
    static bool read(BinaryReader& reader, quint8 tag, quint8 number, std::optional<V>& out)
    {
        V held {};
        if (!StoredRead<V>::read(reader, tag, number, held))
            return false;
        out = std::move(held);
        return true;
    }
};

template<class V, class S> struct StoredRead<Maybe<V, S>>
{
    static bool read(BinaryReader& reader, quint8 tag, quint8 number, Maybe<V, S>& out)
    {
        V held {};
        if (!StoredRead<V>::read(reader, tag, number, held))
            return false;
        out = std::move(held);
        return true;
    }
};

// Texts that repeat are taken from the box's pool as one SharedText for all records.
template<> struct StoredRead<MaybeShared<QString>>
{
    static bool read(BinaryReader& reader, quint8 tag, quint8 number, MaybeShared<QString>& out)
    {
        if (ValueKind(tag) != ValueKind::Text)
            return false;
        out.adoptNonNull(reader.readFieldSharedTextPayload(number));
        return true;
    }
};

// A record's own guids are kept compact, made from their stored bytes without a text in between.
template<> struct StoredRead<MaybeCompact<QString>>
{
    static bool read(BinaryReader& reader, quint8 tag, quint8, MaybeCompact<QString>& out)
    {
        if (ValueKind(tag) != ValueKind::Text)
            return false;
        out.adopt(reader.readCompactTextPayload());
        return true;
    }
};

// A field of type M written as BinaryWriter::write writes FieldTraits<M>::toStore of it, byte for
// byte; the common kinds go without a StoreValue in between.
template<class M> struct StoredWrite
{
    static void write(BinaryWriter& writer, const M& value) { writer.write(FieldTraits<M>::toStore(value)); }
};

template<> struct StoredWrite<qint64>
{
    static void write(BinaryWriter& writer, qint64 value) { writer.writeInt(value); }
};

template<> struct StoredWrite<double>
{
    static void write(BinaryWriter& writer, double value) { writer.writeDoubleValue(value); }
};

template<> struct StoredWrite<bool>
{
    static void write(BinaryWriter& writer, bool value) { writer.writeBool(value); }
};

template<> struct StoredWrite<QString>
{
    static void write(BinaryWriter& writer, const QString& value) { writer.writeText(value); }
};

template<> struct StoredWrite<QStringList>
{
    static void write(BinaryWriter& writer, const QStringList& value) { writer.writeTextList(value); }
};

template<> struct StoredWrite<QDateTime>
{
    static void write(BinaryWriter& writer, const QDateTime& value)
    {
        if (value.isValid())
            writer.writeDateTime(value);
        else
            writer.writeNull();
    }
};

template<class V> struct StoredWrite<std::optional<V>>
{
    static void write(BinaryWriter& writer, const std::optional<V>& value)
    {
        if (value)
            StoredWrite<V>::write(writer, *value);
        else
            writer.writeNull();
    }
};

template<class V, class S> struct StoredWrite<Maybe<V, S>>
{
    static void write(BinaryWriter& writer, const Maybe<V, S>& value)
    {
        if (value)
            StoredWrite<V>::write(writer, *value);
        else
            writer.writeNull();
    }
};

// What the type-erased views of a record type show of one stored field.
struct StoredFieldInfo
{
    int number;
    ValueKind kind;
    bool mayBeEmpty;
    QString name;
};

QString storedFieldMissing(const QString& className, int number, const char* name);
QString storedFieldWrongKind(
    const QString& className, int number, const char* name, ValueKind expected, ValueKind found);
QString jsonFieldFailed(const QString& className, std::string_view key, const char* name, const QString& reason);

// The rows of a field table that read each JSON key, found with one probe per key of an object.
class JsonKeyIndex
{
public:
    void add(std::string_view key, int row);
    // After the last add.
    void build();
    // The rows reading `key`, in table order: [first, last).
    std::pair<const int*, const int*> rows(std::string_view key) const;

private:
    struct Slot
    {
        std::string_view key;
        int first = 0;
        int count = 0;
    };
    static std::size_t hash(std::string_view key);

    std::vector<std::pair<std::string_view, int>> m_pending;
    std::vector<Slot> m_slots; // open addressing; a slot with no rows is free
    std::vector<int> m_rows;
    std::size_t m_mask = 0;
};

template<class T> class FieldTable
{
public:
    using GenericFunction = void (*)();

    // A row's member of T, whatever its type. The functions that reach it are made once for each
    // member type of T, not once for each field: a table has dozens of fields and a few types.
    class Member
    {
    public:
        Member() = default;
        template<class M> explicit Member(M T::*member)
        {
            static_assert(sizeof member <= sizeof(m_bytes));
            std::memcpy(m_bytes, &member, sizeof member);
        }
        template<class M> M& of(T& record) const { return record.*pointer<M>(); }
        template<class M> const M& of(const T& record) const { return record.*pointer<M>(); }

    private:
        template<class M> M T::*pointer() const
        {
            M T::*member;
            std::memcpy(&member, m_bytes, sizeof member);
            return member;
        }
        // A pointer to a data member is one word on the usual ABIs; two leave room where it is more.
        unsigned char m_bytes[2 * sizeof(std::ptrdiff_t)] = {};
    };

    // fromJson's reader of a row: empty for a row that reads no JSON.
    struct JsonRead
    {
        void (*read)(T&, const Member&, const boost::json::value*, GenericFunction) = nullptr;
        Member member;

        void operator()(T& record, const boost::json::value* value, GenericFunction convert) const
        {
            read(record, member, value, convert);
        }
        explicit operator bool() const { return read != nullptr; }
    };

    struct Field
    {
        // -1: a computed toJson key that is not stored.
        int number = -1;
        ValueKind kind = ValueKind::Null;
        bool mayBeEmpty = true;
        const char* name = "";
        Member member;
        StoreValue (*getOf)(const T&, const Member&) = nullptr;
        bool (*setOf)(T&, const Member&, const StoreValue*) = nullptr;
        bool (*readStoredOf)(T&, const Member&, BinaryReader&, quint8 tag, quint8 number) = nullptr;
        void (*writeStoredOf)(const T&, const Member&, BinaryWriter&) = nullptr;

        // The key fromJson reads; empty with jsonRead set: a fixed value, no key read.
        std::string_view jsonKey;
        JsonRead jsonRead;
        GenericFunction jsonConvert = nullptr;

        // The key toJson writes; empty: not written.
        std::string_view jsonOutKey;
        boost::json::value (*jsonWriteOf)(const T&, const Member&) = nullptr;
        // A computed key's value, worked out from the record.
        boost::json::value (*computedOf)(const T&) = nullptr;

        bool isStored() const { return number >= 0; }
        StoreValue get(const T& record) const { return getOf(record, member); }
        // Null value: the field becomes empty. False: the value is of the wrong kind.
        bool set(T& record, const StoreValue* value) const { return setOf(record, member, value); }
        // A stored value, its tag read already, straight into the field (StoredRead).
        bool readStored(T& record, BinaryReader& reader, quint8 tag, quint8 number) const
        {
            return readStoredOf(record, member, reader, tag, number);
        }
        // The tagged value get() gives, written straight from the field (StoredWrite).
        void writeStored(const T& record, BinaryWriter& writer) const { writeStoredOf(record, member, writer); }
        boost::json::value jsonWrite(const T& record) const
        {
            return computedOf ? computedOf(record) : jsonWriteOf(record, member);
        }
    };

    // A stored row, written out once for the table rather than for each member type.
    static Field storedField(Member member, int number, const char* name, ValueKind kind, bool mayBeEmpty,
        decltype(Field::getOf) getOf, decltype(Field::setOf) setOf, decltype(Field::readStoredOf) readStoredOf,
        decltype(Field::writeStoredOf) writeStoredOf, decltype(Field::jsonWriteOf) jsonWriteOf)
    {
        Field field;
        field.number = number;
        field.kind = kind;
        field.mayBeEmpty = mayBeEmpty;
        field.name = name;
        field.member = member;
        field.getOf = getOf;
        field.setOf = setOf;
        field.readStoredOf = readStoredOf;
        field.writeStoredOf = writeStoredOf;
        field.jsonOutKey = name;
        field.jsonWriteOf = jsonWriteOf;
        return field;
    }

    template<class M> class Builder
    {
    public:
        Builder(Member member, int number, const char* name)
            : m_field(storedField(member, number, name, FieldTraits<M>::kind, FieldTraits<M>::mayBeEmpty, &get, &set,
                &readStored, &writeStored, &writeJson))
        { }

        template<class R> Builder in(std::string_view key, R (*convert)(const boost::json::value*)) const
        {
            static_assert(std::is_assignable_v<M&, R>, "the converter gives a value the field cannot take");
            Builder copy = *this;
            copy.m_field.jsonKey = key;
            copy.m_field.jsonConvert = reinterpret_cast<GenericFunction>(convert);
            copy.m_field.jsonRead = JsonRead {&readJson<R>, m_field.member};
            return copy;
        }

        template<class R> Builder inFixed(R (*convert)(const boost::json::value*)) const
        {
            return in(std::string_view(), convert);
        }

        Builder outAs(std::string_view key) const
        {
            Builder copy = *this;
            copy.m_field.jsonOutKey = key;
            return copy;
        }

        Builder notWritten() const { return outAs(std::string_view()); }

        operator Field() const { return m_field; }

    private:
        static StoreValue get(const T& record, const Member& member)
        {
            return FieldTraits<M>::toStore(member.template of<M>(record));
        }
        static bool set(T& record, const Member& member, const StoreValue* value)
        {
            if (!value) {
                member.template of<M>(record) = M {};
                return true;
            }
            return FieldTraits<M>::fromStore(*value, member.template of<M>(record));
        }
        static bool readStored(T& record, const Member& member, BinaryReader& reader, quint8 tag, quint8 number)
        {
            return StoredRead<M>::read(reader, tag, number, member.template of<M>(record));
        }
        static void writeStored(const T& record, const Member& member, BinaryWriter& writer)
        {
            StoredWrite<M>::write(writer, member.template of<M>(record));
        }
        static boost::json::value writeJson(const T& record, const Member& member)
        {
            return FieldTraits<M>::toJson(member.template of<M>(record));
        }
        template<class R>
        static void readJson(T& record, const Member& member, const boost::json::value* value, GenericFunction function)
        {
            member.template of<M>(record) = reinterpret_cast<R (*)(const boost::json::value*)>(function)(value);
        }

        Field m_field;
    };

    template<auto MemberOf> using BuilderOf = Builder<std::remove_cvref_t<decltype(std::declval<T&>().*MemberOf)>>;

    template<auto MemberOf> static BuilderOf<MemberOf> field(int number, const char* name)
    {
        using M = std::remove_cvref_t<decltype(std::declval<T&>().*MemberOf)>;
        return BuilderOf<MemberOf>(Member(static_cast<M T::*>(MemberOf)), number, name);
    }

    template<auto MemberOf> static BuilderOf<MemberOf> syncFlag(int number, const char* name)
    {
        return field<MemberOf>(number, name).inFixed(JsonIn::constant<true>);
    }

    static Field computed(const char* key, boost::json::value (*write)(const T&))
    {
        Field row;
        row.name = key;
        row.jsonOutKey = key;
        row.computedOf = write;
        return row;
    }

    FieldTable(const QString& className, std::initializer_list<Field> rows)
        : m_className(className)
        , m_rows(rows)
    {
        m_storedIndexOf.fill(-1);
        for (const Field& row : m_rows) {
            if (!row.isStored())
                continue;
            if (row.number > 255 || m_storedIndexOf[std::size_t(row.number)] >= 0)
                qFatal("%s: field number %d is given twice or is out of range", qPrintable(className), row.number);
            m_storedIndexOf[std::size_t(row.number)] = qint16(m_stored.size());
            m_stored.push_back(&row - m_rows.data());
        }
        if (m_rows.size() > maxRows)
            qFatal("%s: more than %d rows", qPrintable(className), int(maxRows));
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].jsonRead && !m_rows[i].jsonKey.empty())
                m_keys.add(m_rows[i].jsonKey, int(i));
        }
        m_keys.build();
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (!m_rows[i].jsonOutKey.empty() && m_rows[i].jsonOutKey == m_rows[j].jsonOutKey)
                    qFatal("%s: JSON key %s is written twice", qPrintable(className), m_rows[i].jsonOutKey.data());
            }
        }
    }
    FieldTable(const FieldTable&) = delete;
    FieldTable& operator=(const FieldTable&) = delete;

    const QString& className() const { return m_className; }
    const std::vector<Field>& rows() const { return m_rows; }
    int storedCount() const { return int(m_stored.size()); }
    // The i-th stored field, in write order.
    const Field& stored(int i) const { return m_rows[m_stored[std::size_t(i)]]; }
    // Which stored field is written under `number`; -1 when none is.
    int storedIndexOf(quint8 number) const { return m_storedIndexOf[number]; }
    // The number the stored field of that name is written under; -1 when no stored field has it.
    int storedNumberOf(std::string_view name) const
    {
        for (int i = 0; i < storedCount(); ++i) {
            if (name == stored(i).name)
                return stored(i).number;
        }
        return -1;
    }

    // One pass over the object's keys; every row is then read once, from its key's value or as
    // absent. When rows fail, the first of them in table order is reported.
    std::shared_ptr<T> fromJson(const boost::json::object& object) const
    {
        auto record = std::make_shared<T>();
        std::bitset<maxRows> done;
        int failedRow = -1;
        QString failure;
        const auto read = [&](std::size_t i, const boost::json::value* value) {
            const Field& row = m_rows[i];
            try {
                row.jsonRead(*record, value, row.jsonConvert);
            } catch (const JsonConversionError& error) {
                if (failedRow < 0 || int(i) < failedRow) {
                    failedRow = int(i);
                    failure = error.message();
                }
            }
        };
        for (const boost::json::key_value_pair& member : object) {
            const auto [first, last] = m_keys.rows(std::string_view(member.key().data(), member.key().size()));
            for (const int* at = first; at != last; ++at) {
                done.set(std::size_t(*at));
                read(std::size_t(*at), member.value().is_null() ? nullptr : &member.value());
            }
        }
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].jsonRead && !done.test(i))
                read(i, nullptr);
        }
        if (failedRow >= 0) {
            const Field& row = m_rows[std::size_t(failedRow)];
            throw JsonConversionError(jsonFieldFailed(m_className, row.jsonKey, row.name, failure));
        }
        return record;
    }

    boost::json::object toJson(const T& record) const
    {
        boost::json::object object(m_rows.size());
        for (const Field& row : m_rows) {
            if (row.jsonOutKey.empty())
                continue;
            object.emplace(
                boost::json::string_view(row.jsonOutKey.data(), row.jsonOutKey.size()), row.jsonWrite(record));
        }
        return object;
    }

private:
    static constexpr std::size_t maxRows = 256;

    QString m_className;
    std::vector<Field> m_rows;
    std::vector<std::size_t> m_stored;
    std::array<qint16, 256> m_storedIndexOf;
    JsonKeyIndex m_keys;
};

// toJson for a record class T with `static const FieldTable<T>& fields()`.
template<class T> class RecordJsonOut
{
public:
    boost::json::object toJson() const { return T::fields().toJson(static_cast<const T&>(*this)); }
};

// fromJson and toJson. fromJson throws JsonConversionError and builds no record on a value of the wrong kind.
template<class T> class RecordJson : public RecordJsonOut<T>
{
public:
    static std::shared_ptr<T> fromJson(const boost::json::object& object) { return T::fields().fromJson(object); }
};
