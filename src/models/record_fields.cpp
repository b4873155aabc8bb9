/*
 * Words the errors for record fields that cannot be read, and implements a hash index from JSON
 * keys to field-table rows. The index works in two phases: add collects pairs, then a single build
 * lays them out for rows to search. Keys are kept as views, so their text must outlive the index.
 */
#include "models/record_fields.h"

#include <algorithm>
#include <cstdint>

QString storedFieldMissing(const QString& className, int number, const char* name)
{
    return QStringLiteral("Stored %1 lacks field %2 (%3), which may not be empty.")
        .arg(className)
        .arg(number)
        .arg(QLatin1String(name));
}

QString storedFieldWrongKind(
    const QString& className, int number, const char* name, ValueKind expected, ValueKind found)
{
    return QStringLiteral("Stored %1 holds a value of kind %2 in field %3 (%4), which takes %5.")
        .arg(className, valueKindName(found))
        .arg(number)
        .arg(QLatin1String(name), valueKindName(expected));
}

QString jsonFieldFailed(const QString& className, std::string_view key, const char* name, const QString& reason)
{
    // A row with a fixed value has no key, so its field name is shown instead.
    const QString where
        = key.empty() ? QString::fromLatin1(name) : QLatin1Char('"') + JsonIn::toQString(key) + QLatin1Char('"');
    return QStringLiteral("Cannot read %1 from JSON: %2 %3.").arg(className, where, reason);
}

void JsonKeyIndex::add(std::string_view key, int row)
{
    m_pending.emplace_back(key, row);
}

std::size_t JsonKeyIndex::hash(std::string_view key)
{
    // FNV-1a: the keys are short and few.
    std::uint64_t h = 14695981039346656037ULL;
    for (const char c : key) {
        h ^= std::uint8_t(c);
        h *= 1099511628211ULL;
    }
    // Folds high bits into the low ones, the only ones the mask keeps.
    return std::size_t(h ^ (h >> 29));
}

void JsonKeyIndex::build()
{
    // Rows of one key stay together, in table order.
    std::stable_sort(
        m_pending.begin(), m_pending.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::size_t size = 8;
    // A power of two makes the mask work, and at least half the slots stay free, which ends every
    // probe. Five pairs get 16 slots.
    while (size < 2 * m_pending.size())
        size *= 2;
    m_slots.assign(size, Slot {});
    m_mask = size - 1;
    m_rows.clear();
    for (std::size_t i = 0; i < m_pending.size();) {
        const std::string_view key = m_pending[i].first;
        Slot slot {key, int(m_rows.size()), 0};
        // Each key's rows form one run in m_rows, and the slot keeps its start and length.
        for (; i < m_pending.size() && m_pending[i].first == key; ++i, ++slot.count)
            m_rows.push_back(m_pending[i].second);
        std::size_t at = hash(key) & m_mask;
        while (m_slots[at].count > 0)
            at = (at + 1) & m_mask;
        m_slots[at] = slot;
    }
    m_pending.clear();
    m_pending.shrink_to_fit();
}

std::pair<const int*, const int*> JsonKeyIndex::rows(std::string_view key) const
{
    if (m_slots.empty())
        return {nullptr, nullptr};
    for (std::size_t at = hash(key) & m_mask;; at = (at + 1) & m_mask) {
        const Slot& slot = m_slots[at];
        // Slots are never freed singly, so a free one proves the key absent.
        if (slot.count == 0)
            return {nullptr, nullptr};
        if (slot.key == key) {
            const int* first = m_rows.data() + slot.first;
            return {first, first + slot.count};
        }
    }
}
