/*
 * Finds the adapter for a record and frames record values with a one-byte type tag. Writing looks
 * the adapter up by the record's C++ type, while reading and checking share adapterOfTag(), which
 * takes it from the tag. m_adapters keeps the adapters alive, and both lookup tables hold plain
 * pointers to them.
 */
#include "store/adapter_registry.h"

#include "store/binary_reader.h"
#include "store/binary_writer.h"
#include "store/store_error.h"

// All checks come before the first insertion, so a refused adapter leaves the registry unchanged.
void AdapterRegistry::registerAdapter(std::shared_ptr<const TypeAdapter> adapter)
{
    const int typeId = adapter->typeId();
    if (typeId < 0 || typeId > maxTypeId)
        throw StoreError(QStringLiteral("TypeId %1 is not allowed. Type ids have to be in the range 0 to %2.")
                             .arg(typeId)
                             .arg(maxTypeId));
    if (m_byTypeId[typeId])
        throw StoreError(QStringLiteral("There is already a TypeAdapter for typeId %1.").arg(typeId));
    if (m_byRecordType.contains(adapter->recordType()))
        throw StoreError(QStringLiteral("There is already a TypeAdapter for %1.").arg(adapter->recordClassName()));
    m_byTypeId[typeId] = adapter.get();
    m_byRecordType.emplace(adapter->recordType(), adapter.get());
    m_adapters.append(std::move(adapter));
}

const TypeAdapter* AdapterRegistry::adapterForTypeId(int typeId) const
{
    if (typeId < 0 || typeId > maxTypeId)
        return nullptr;
    return m_byTypeId[typeId];
}

const TypeAdapter* AdapterRegistry::adapterFor(const Record& record) const
{
    // typeid gives the record's dynamic type, so a subclass is not found under its base class's
    // adapter.
    const auto it = m_byRecordType.find(std::type_index(typeid(record)));
    return it == m_byRecordType.end() ? nullptr : it->second;
}

void AdapterRegistry::writeRecord(BinaryWriter& writer, const Record& record) const
{
    const TypeAdapter* adapter = adapterFor(record);
    if (!adapter)
        throw StoreError(QStringLiteral("Cannot write, unknown type: %1. Did you forget to register an adapter?")
                             .arg(QString::fromLatin1(typeid(record).name())));
    // The highest id still fits one byte: 223 + 32 = 255.
    writer.writeByte(quint8(adapter->typeId() + typeTagOffset));
    adapter->write(writer, record);
}

const TypeAdapter& AdapterRegistry::adapterOfTag(BinaryReader& reader) const
{
    const quint8 tag = reader.readByte();
    // Tags below the offset are no records; this also keeps the subtraction below from going
    // negative. Tag 40, for instance, means typeId 8.
    if (tag < typeTagOffset)
        throw StoreError(QStringLiteral("Expected a record, found a value of kind %1.").arg(tag));
    const TypeAdapter* adapter = adapterForTypeId(tag - typeTagOffset);
    if (!adapter)
        throw StoreError(QStringLiteral("Cannot read, unknown typeId: %1. Did you forget to register an adapter?")
                             .arg(tag - typeTagOffset));
    return *adapter;
}

std::shared_ptr<Record> AdapterRegistry::readRecord(BinaryReader& reader) const
{
    return adapterOfTag(reader).read(reader);
}

void AdapterRegistry::checkRecord(BinaryReader& reader) const
{
    adapterOfTag(reader).check(reader);
}
