/*
 * Supports an index over a box: a sorted key list without duplicates, stored values read as index
 * keys, and a count of keys per value. KeptCounts gives each distinct text a number and keeps only
 * that number per key, moving the totals as values change, so of() needs no pass over the keys.
 */
#include "blocs/indexed_box.h"

namespace indexed_box_detail {

void insertKey(std::vector<BoxKey>& keys, const BoxKey& key)
{
    if (keys.empty() || keys.back() < key) {
        keys.push_back(key);
        return;
    }
    const auto at = std::lower_bound(keys.begin(), keys.end(), key);
    if (at == keys.end() || key < *at)
        keys.insert(at, key);
}

// The outer optional is none for a kind that cannot be indexed, the inner one for a stored null.
// The integer 7 and the text "7" give the same key.
std::optional<std::optional<QString>> keyFromStored(const StoreValue& value)
{
    switch (value.kind()) {
    case ValueKind::Null:
        return std::optional<QString>();
    case ValueKind::Text:
        return std::optional<QString>(value.toText());
    case ValueKind::Int:
        return std::optional<QString>(QString::number(value.toInt()));
    default:
        return std::nullopt;
    }
}

qsizetype KeptCounts::of(const QString& value) const
{
    const auto it = numbers.constFind(value);
    return it == numbers.constEnd() ? 0 : counts[it.value()];
}

void KeptCounts::count(const BoxKey& key, const std::optional<QString>& value)
{
    if (!value) {
        if (const auto at = valueOf.find(key); at != valueOf.end()) {
            --counts[at->second];
            valueOf.erase(key);
        }
        return;
    }
    auto it = numbers.find(*value);
    if (it == numbers.end()) {
        it = numbers.insert(*value, quint32(counts.size()));
        counts.push_back(0);
    }
    const quint32 number = it.value();
    auto [at, added] = valueOf.try_emplace(key, number);
    if (!added) {
        if (at->second == number)
            return;
        --counts[at->second];
        at->second = number;
    }
    ++counts[number];
}

// A value read later never replaces one already counted for the key; only count() does.
void KeptCounts::countRead(const BoxKey& key, const std::optional<QString>& value)
{
    if (value && !valueOf.contains(key))
        count(key, value);
}

} // namespace indexed_box_detail
