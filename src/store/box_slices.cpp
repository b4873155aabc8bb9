/*
 * Walks a box in bounded steps, either to look at one stored field of each record or to build the
 * records not built yet. Both walks return the key to go on from, or nothing once no work is left.
 */
#include "store/binary_reader.h"
#include "store/box.h"
#include "store/frame.h"
#include "store/store_value.h"

std::optional<BoxKey> Box::peekStoredValueSlice(quint8 number, const std::optional<BoxKey>& from, qsizetype count,
    const std::function<void(const BoxKey& key, const Record* built, const StoreValue* stored)>& visit) const
{
    ready();
    const char* data = m_loadedBytes ? m_loadedBytes->constData() : nullptr;
    auto it = from ? m_entries.lower_bound(*from) : m_entries.begin();
    for (qsizetype visited = 0; it != m_entries.end() && visited < count; ++it, ++visited) {
        const auto& [key, entry] = *it;
        if (entry.record || !data) {
            visit(key, entry.record.get(), nullptr);
            continue;
        }
        // The frames were checked when the box opened; a failure here only means "build it".
        std::optional<StoreValue> stored;
        try {
            BinaryReader reader = Frame::valueReader(data, key, entry.loadedAt(), entry.length);
            reader.trustTexts();
            reader.readByte(); // the record's type tag
            const quint8 fields = reader.readByte();
            // A record without the field yields a null value, which the visitor gets as a valid
            // pointer. A null pointer for both arguments means the bytes gave no answer.
            StoreValue found; // null while the field is not met
            for (int i = 0; i < fields; ++i) {
                if (reader.readByte() != number) {
                    reader.check();
                    continue;
                }
                found = reader.read();
            }
            stored = std::move(found);
        } catch (const std::exception&) {
            stored.reset();
        }
        visit(key, nullptr, stored ? &*stored : nullptr);
    }
    if (it == m_entries.end())
        return std::nullopt;
    return it->first;
}

// `count` limits the entries visited, not the records built: with 200 visited and 150 of them
// built already, 50 are built.
std::optional<BoxKey> Box::buildSlice(const std::optional<BoxKey>& from, qsizetype count) const
{
    ready();
    auto it = from ? m_entries.lower_bound(*from) : m_entries.begin();
    std::vector<std::pair<const BoxKey*, const Entry*>> unbuilt;
    for (qsizetype visited = 0; it != m_entries.end() && visited < count && m_unbuilt > 0; ++it, ++visited) {
        if (!it->second.record)
            unbuilt.emplace_back(&it->first, &it->second);
    }
    build(unbuilt);
    // Once nothing is left unbuilt the walk ends early, even if entries remain ahead.
    if (it == m_entries.end() || m_unbuilt == 0)
        return std::nullopt;
    return it->first;
}
