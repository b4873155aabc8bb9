/*
 * Reads chosen fields of many records straight from the box's loaded bytes, without building those
 * records. One call covers a bounded run of entries in key order and returns the key to go on
 * from, so a long walk can be cut into short calls. A record that is built already is handed to
 * the visitor as it is, since the bytes count only for unbuilt ones.
 */
#include "store/binary_reader.h"
#include "store/box.h"
#include "store/frame.h"
#include "store/store_value.h"

std::optional<BoxKey> Box::peekStoredValuesSlice(const std::vector<quint8>& numbers, const std::optional<BoxKey>& from,
    qsizetype count,
    const std::function<void(const BoxKey& key, const Record* built, const StoreValue* stored)>& visit) const
{
    ready();
    const char* data = m_loadedBytes ? m_loadedBytes->constData() : nullptr;
    std::vector<StoreValue> found(numbers.size());
    auto it = from ? m_entries.lower_bound(*from) : m_entries.begin();
    for (qsizetype visited = 0; it != m_entries.end() && visited < count; ++it, ++visited) {
        const auto& [key, entry] = *it;
        if (entry.record || !data) {
            visit(key, entry.record.get(), nullptr);
            continue;
        }
        // The frames were checked when the box opened; a failure here only means "build it".
        bool read = true;
        // One buffer serves every record, so the visitor must copy what it keeps. Clearing it
        // leaves a null value for a field this record lacks, rather than the previous record's
        // value.
        std::fill(found.begin(), found.end(), StoreValue());
        try {
            BinaryReader reader = Frame::valueReader(data, key, entry.loadedAt(), entry.length);
            reader.trustTexts();
            reader.readByte(); // the record's type tag
            const quint8 fields = reader.readByte();
            for (int i = 0; i < fields; ++i) {
                const quint8 number = reader.readByte();
                const auto wanted = std::find(numbers.begin(), numbers.end(), number);
                // An unwanted value still has to be passed over, or the next byte would not be a
                // field number.
                if (wanted == numbers.end()) {
                    reader.check();
                    continue;
                }
                found[std::size_t(wanted - numbers.begin())] = reader.read();
            }
        } catch (const std::exception&) {
            read = false;
        }
        visit(key, nullptr, read ? found.data() : nullptr);
    }
    if (it == m_entries.end())
        return std::nullopt;
    return it->first;
}
