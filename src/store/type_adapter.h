#pragma once

#include "store/record.h"

#include <QString>
#include <memory>
#include <typeindex>
#include <typeinfo>

class BinaryReader;
class BinaryWriter;

// Turns one record type into bytes and back. Each adapter carries a fixed typeId (0 to 223);
// the store writes a record as the type tag typeId + 32 followed by what `write` gives.
class TypeAdapter
{
public:
    virtual ~TypeAdapter() = default;

    virtual int typeId() const = 0;
    virtual std::type_index recordType() const = 0;
    virtual QString recordClassName() const = 0;
    virtual void write(BinaryWriter& writer, const Record& record) const = 0;
    virtual std::shared_ptr<Record> read(BinaryReader& reader) const = 0;
    // Fails wherever `read` would fail on the same bytes. A box checks every record so when it opens
    // and reads each one when it is first asked for; an adapter that can tell without building the
    // record makes opening cheaper.
    virtual void check(BinaryReader& reader) const { read(reader); }

    std::size_t hashCode() const { return std::hash<int> {}(typeId()); }
    // Adapters are equal when they are of the same class, and so of the same typeId.
    bool operator==(const TypeAdapter& other) const { return typeid(*this) == typeid(other); }
};

// Base for an adapter of the record class T.
template<class T> class TypedAdapter : public TypeAdapter
{
public:
    std::type_index recordType() const final { return std::type_index(typeid(T)); }
    void write(BinaryWriter& writer, const Record& record) const final
    {
        writeRecord(writer, static_cast<const T&>(record));
    }
    std::shared_ptr<Record> read(BinaryReader& reader) const final { return readRecord(reader); }

protected:
    virtual void writeRecord(BinaryWriter& writer, const T& record) const = 0;
    virtual std::shared_ptr<T> readRecord(BinaryReader& reader) const = 0;
};
