#pragma once

#include "models/record_fields.h"
#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "store/record_layout.h"
#include "store/store_error.h"
#include "store/type_adapter.h"

#include <QList>
#include <algorithm>
#include <array>
#include <vector>

// What tools and tests see of any record type without knowing its class: its stored fields and its JSON.
// Reach it from a registered TypeAdapter with dynamic_cast.
class RecordAdapterBase
{
public:
    virtual ~RecordAdapterBase() = default;

    virtual boost::json::object recordJson(const Record& record) const = 0;
    // The stored fields, in write order.
    virtual QList<StoredFieldInfo> storedFields() const = 0;
    // A record as its constructor makes it without arguments.
    virtual std::shared_ptr<Record> create() const = 0;
    virtual StoreValue fieldValue(const Record& record, int storedIndex) const = 0;
    // Fails with StoreError on a value of the wrong kind or an empty value for a field that may not be empty.
    virtual void setFieldValue(Record& record, int storedIndex, const StoreValue& value) const = 0;
};

// The store adapter of a record type, driven by its field table. Each type declares its own adapter
// class with TUVANE_RECORD_ADAPTER, so adapters of different types are never equal.
template<class T> class RecordAdapter : public TypedAdapter<T>, public RecordAdapterBase
{
public:
    RecordAdapter(int typeId, QString className)
        : m_typeId(typeId)
        , m_className(std::move(className))
        , m_table(T::fields())
    {
        // Which stored shapes each field takes, told once by its own setter, so that checking a
        // record needs no record.
        const FieldTable<T>& table = m_table;
        T scratch;
        m_takenShapes.resize(std::size_t(table.storedCount()));
        for (int i = 0; i < table.storedCount(); ++i) {
            const auto& row = table.stored(i);
            if (!row.mayBeEmpty)
                m_neverEmpty.push_back(i);
            for (int shape = 0; shape < RecordShape::shapeCount; ++shape) {
                const StoreValue& placeholder = RecordShape::placeholderOf(shape);
                const bool taken = placeholder.isNull() ? row.mayBeEmpty : row.set(scratch, &placeholder);
                if (taken)
                    m_takenShapes[std::size_t(i)] |= quint16(1u << shape);
            }
        }
    }

    int typeId() const final { return m_typeId; }
    QString recordClassName() const final { return m_className; }

    boost::json::object recordJson(const Record& record) const final
    {
        return m_table.toJson(static_cast<const T&>(record));
    }

    QList<StoredFieldInfo> storedFields() const final
    {
        const FieldTable<T>& table = m_table;
        QList<StoredFieldInfo> fields;
        for (int i = 0; i < table.storedCount(); ++i) {
            const auto& row = table.stored(i);
            fields.append({row.number, row.kind, row.mayBeEmpty, QString::fromLatin1(row.name)});
        }
        return fields;
    }

    std::shared_ptr<Record> create() const final { return std::make_shared<T>(); }

    StoreValue fieldValue(const Record& record, int storedIndex) const final
    {
        return m_table.stored(storedIndex).get(static_cast<const T&>(record));
    }

    void setFieldValue(Record& record, int storedIndex, const StoreValue& value) const final
    {
        assign(static_cast<T&>(record), m_table.stored(storedIndex), &value);
    }

protected:
    void writeRecord(BinaryWriter& writer, const T& record) const final
    {
        const FieldTable<T>& table = m_table;
        writer.writeByte(quint8(table.storedCount()));
        for (int i = 0; i < table.storedCount(); ++i) {
            const auto& row = table.stored(i);
            writer.writeByte(quint8(row.number));
            row.writeStored(record, writer);
        }
    }

    // Every field is taken from the stored map by its number: a repeated number keeps its later value,
    // numbers the type does not use are ignored, an absent number reads as empty. Read straight into
    // the record; a record that does not read so is read again through its layout, which tells why.
    std::shared_ptr<T> readRecord(BinaryReader& reader) const final
    {
        const BinaryReader start = reader;
        try {
            if (auto record = readDirect(reader))
                return record;
        } catch (const std::exception&) { }
        reader = start;
        return readByLayout(reader);
    }

    // Fails wherever readRecord fails, without building the record: every stored value is checked
    // byte by byte and its shape against what its field takes; on a failure the record is checked
    // again field by field, which tells why.
    void check(BinaryReader& reader) const final
    {
        const BinaryReader start = reader;
        try {
            if (checkDirect(reader))
                return;
        } catch (const std::exception&) { }
        reader = start;
        checkByShape(reader);
    }

private:
    static constexpr int mostStored = 256;

    // Null when the stored values are not what the fields take.
    std::shared_ptr<T> readDirect(BinaryReader& reader) const
    {
        const FieldTable<T>& table = m_table;
        auto record = std::make_shared<T>();
        // Which stored fields hold a value, by stored index.
        std::array<bool, mostStored> held;
        std::fill_n(held.begin(), table.storedCount(), false);
        const quint8 count = reader.readByte();
        for (int i = 0; i < count; ++i) {
            const quint8 number = reader.readByte();
            const int index = table.storedIndexOf(number);
            if (index < 0) {
                reader.check();
                continue;
            }
            const auto& row = table.stored(index);
            const quint8 tag = reader.readByte();
            if (ValueKind(tag) == ValueKind::Null) {
                row.set(*record, nullptr);
                held[std::size_t(index)] = false;
                continue;
            }
            if (!row.readStored(*record, reader, tag, number))
                return nullptr;
            held[std::size_t(index)] = true;
        }
        for (const int i : m_neverEmpty) {
            if (!held[std::size_t(i)])
                return nullptr;
        }
        return record;
    }

    std::shared_ptr<T> readByLayout(BinaryReader& reader) const
    {
        const RecordLayout layout = RecordLayout::read(reader);
        const FieldTable<T>& table = m_table;
        auto record = std::make_shared<T>();
        for (int i = 0; i < table.storedCount(); ++i) {
            const auto& row = table.stored(i);
            assign(*record, row, layout.field(quint8(row.number)));
        }
        return record;
    }

    // False when a value is not of a shape its field takes, or a field that may not be empty is.
    bool checkDirect(BinaryReader& reader) const
    {
        const FieldTable<T>& table = m_table;
        std::array<qint8, mostStored> shapes;
        std::fill_n(shapes.begin(), table.storedCount(), qint8(-1));
        const quint8 count = reader.readByte();
        for (int i = 0; i < count; ++i) {
            const quint8 number = reader.readByte();
            const auto shape = qint8(reader.check());
            const int index = table.storedIndexOf(number);
            if (index >= 0)
                shapes[std::size_t(index)] = shape;
        }
        for (int i = 0; i < table.storedCount(); ++i) {
            const qint8 shape = shapes[std::size_t(i)];
            if (shape < 0 ? !table.stored(i).mayBeEmpty : !(m_takenShapes[std::size_t(i)] & (1u << shape)))
                return false;
        }
        return true;
    }

    // An empty value of each stored value's shape through the field's own setter.
    void checkByShape(BinaryReader& reader) const
    {
        const RecordShape shape = RecordShape::check(reader);
        const FieldTable<T>& table = m_table;
        T scratch;
        for (int i = 0; i < table.storedCount(); ++i) {
            const auto& row = table.stored(i);
            assign(scratch, row, shape.placeholder(quint8(row.number)));
        }
    }

    void assign(T& record, const typename FieldTable<T>::Field& row, const StoreValue* value) const
    {
        if (value && value->isNull())
            value = nullptr;
        if (!value && !row.mayBeEmpty)
            throw StoreError(storedFieldMissing(m_className, row.number, row.name));
        if (!row.set(record, value))
            throw StoreError(storedFieldWrongKind(m_className, row.number, row.name, row.kind, value->kind()));
    }

    int m_typeId;
    QString m_className;
    // The type's table, asked once: a call of T::fields() sets up the large stack frame of the
    // table's initialiser, which the debug build's sanitizers mark out at every call.
    const FieldTable<T>& m_table;
    // By stored field: bit s set when the field takes a stored value of shape s (BinaryReader::Shape).
    std::vector<quint16> m_takenShapes;
    // The stored fields that may not be empty, by stored index.
    std::vector<int> m_neverEmpty;
};

// Declares the adapter class of a record type: TUVANE_RECORD_ADAPTER(Product, 3) gives ProductAdapter.
#define TUVANE_RECORD_ADAPTER(Type, id)                                                                                \
    class Type##Adapter final : public RecordAdapter<Type>                                                             \
    {                                                                                                                  \
    public:                                                                                                            \
        Type##Adapter()                                                                                                \
            : RecordAdapter<Type>(id, QStringLiteral(#Type))                                                           \
        { }                                                                                                            \
    };
