#pragma once

#include "store/type_adapter.h"

#include <QList>
#include <array>
#include <memory>
#include <typeindex>
#include <unordered_map>

class BinaryReader;
class BinaryWriter;

// The typeIds the store knows. Adapters are registered once, before any box opens, and are only
// read afterwards (also from the threads that decode box files).
class AdapterRegistry
{
public:
    static constexpr int maxTypeId = 223;
    static constexpr int typeTagOffset = 32;

    void registerAdapter(std::shared_ptr<const TypeAdapter> adapter);

    const TypeAdapter* adapterForTypeId(int typeId) const;
    const TypeAdapter* adapterFor(const Record& record) const;
    const QList<std::shared_ptr<const TypeAdapter>>& adapters() const { return m_adapters; }

    // A record value: its type tag, then its adapter's layout.
    void writeRecord(BinaryWriter& writer, const Record& record) const;
    std::shared_ptr<Record> readRecord(BinaryReader& reader) const;
    // Fails wherever readRecord would, usually without building the record.
    void checkRecord(BinaryReader& reader) const;

private:
    const TypeAdapter& adapterOfTag(BinaryReader& reader) const;

    QList<std::shared_ptr<const TypeAdapter>> m_adapters;
    std::array<const TypeAdapter*, maxTypeId + 1> m_byTypeId {};
    std::unordered_map<std::type_index, const TypeAdapter*> m_byRecordType;
};
