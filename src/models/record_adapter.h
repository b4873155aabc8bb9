#pragma once

#include "models/record_fields.h"
#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "store/record_layout.h"
#include "store/store_error.h"
#include "store/type_adapter.h"

#include <QList>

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
    { }

    int typeId() const final { return m_typeId; }
    QString recordClassName() const final { return m_className; }

    boost::json::object recordJson(const Record& record) const final
    {
        return T::fields().toJson(static_cast<const T&>(record));
    }

    QList<StoredFieldInfo> storedFields() const final
    {
        const FieldTable<T>& table = T::fields();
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
        return T::fields().stored(storedIndex).get(static_cast<const T&>(record));
    }

    void setFieldValue(Record& record, int storedIndex, const StoreValue& value) const final
    {
        assign(static_cast<T&>(record), T::fields().stored(storedIndex), &value);
    }

protected:
    void writeRecord(BinaryWriter& writer, const T& record) const final
    {
        const FieldTable<T>& table = T::fields();
        writer.writeByte(quint8(table.storedCount()));
        for (int i = 0; i < table.storedCount(); ++i) {
            const auto& row = table.stored(i);
            writer.writeByte(quint8(row.number));
            writer.write(row.get(record));
        }
    }

    // Every field is taken from the stored map by its number: a repeated number keeps its later value,
    // numbers the type does not use are ignored, an absent number reads as empty.
    std::shared_ptr<T> readRecord(BinaryReader& reader) const final
    {
        const RecordLayout layout = RecordLayout::read(reader);
        const FieldTable<T>& table = T::fields();
        auto record = std::make_shared<T>();
        for (int i = 0; i < table.storedCount(); ++i) {
            const auto& row = table.stored(i);
            assign(*record, row, layout.field(quint8(row.number)));
        }
        return record;
    }

    // Fails wherever readRecord fails, without building the record: every stored value is checked
    // byte by byte, then an empty value of its shape goes through the field's own setter.
    void check(BinaryReader& reader) const final
    {
        const RecordShape shape = RecordShape::check(reader);
        const FieldTable<T>& table = T::fields();
        T scratch;
        for (int i = 0; i < table.storedCount(); ++i) {
            const auto& row = table.stored(i);
            assign(scratch, row, shape.placeholder(quint8(row.number)));
        }
    }

private:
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
