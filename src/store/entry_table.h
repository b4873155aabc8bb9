#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

// Entries in ascending key order, held in a sorted run of chunks of at most ChunkSize entries each
// (a two-level B+ tree): a lookup searches the chunks' first keys, then one chunk, and an insert or
// an erase moves the entries of one chunk (a chunk that fills up splits; neighbours that run low
// merge). Appending past the last key fills chunks full, and pack() fills them full after entries
// came in any order, so a table takes little more than its entries' own size.
// Iterators and pointers to entries stay valid only while the table is not changed.
template<class Key, class Value, std::size_t ChunkSize = 256> class EntryTable
{
    static_assert(ChunkSize >= 8 && ChunkSize % 4 == 0);

public:
    using value_type = std::pair<Key, Value>;
    using size_type = std::size_t;

    template<bool Const> class Iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = EntryTable::value_type;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const value_type*, value_type*>;
        using reference = std::conditional_t<Const, const value_type&, value_type&>;

        Iterator() = default;
        // A const iterator from a mutable one.
        template<bool Mutable>
        requires(Const && !Mutable) Iterator(const Iterator<Mutable>& other)
            : m_table(other.m_table)
            , m_chunk(other.m_chunk)
            , m_at(other.m_at)
        { }

        reference operator*() const { return m_table->m_chunks[m_chunk][m_at]; }
        pointer operator->() const { return &m_table->m_chunks[m_chunk][m_at]; }
        Iterator& operator++()
        {
            if (++m_at == m_table->m_chunks[m_chunk].size()) {
                ++m_chunk;
                m_at = 0;
            }
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        Iterator& operator--()
        {
            if (m_at == 0) {
                --m_chunk;
                m_at = m_table->m_chunks[m_chunk].size();
            }
            --m_at;
            return *this;
        }
        Iterator operator--(int)
        {
            Iterator before = *this;
            --*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b)
        {
            return a.m_chunk == b.m_chunk && a.m_at == b.m_at;
        }

    private:
        friend class EntryTable;
        template<bool> friend class Iterator;
        using Table = std::conditional_t<Const, const EntryTable, EntryTable>;

        Iterator(Table* table, size_type chunk, size_type at)
            : m_table(table)
            , m_chunk(chunk)
            , m_at(at)
        { }

        Table* m_table = nullptr;
        size_type m_chunk = 0;
        size_type m_at = 0; // end(): one chunk past the last, at 0
    };
    using iterator = Iterator<false>;
    using const_iterator = Iterator<true>;

    EntryTable() = default;
    EntryTable(const EntryTable&) = default;
    EntryTable& operator=(const EntryTable&) = default;
    // The table moved from is left empty.
    EntryTable(EntryTable&& other) noexcept
        : m_chunks(std::move(other.m_chunks))
        , m_firstKeys(std::move(other.m_firstKeys))
        , m_size(std::exchange(other.m_size, 0))
    {
        other.clear();
    }
    EntryTable& operator=(EntryTable&& other) noexcept
    {
        if (this == &other)
            return *this;
        m_chunks = std::move(other.m_chunks);
        m_firstKeys = std::move(other.m_firstKeys);
        m_size = std::exchange(other.m_size, 0);
        other.clear();
        return *this;
    }

    size_type size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    // Lets go of every entry and of the memory they took.
    void clear()
    {
        m_chunks = {};
        m_firstKeys = {};
        m_size = 0;
    }

    iterator begin() { return {this, 0, 0}; }
    iterator end() { return {this, m_chunks.size(), 0}; }
    const_iterator begin() const { return {this, 0, 0}; }
    const_iterator end() const { return {this, m_chunks.size(), 0}; }

    // The first entry whose key is not below `key`.
    iterator lower_bound(const Key& key) { return at(lowerBound(key)); }
    const_iterator lower_bound(const Key& key) const { return at(lowerBound(key)); }
    iterator find(const Key& key) { return at(found(key)); }
    const_iterator find(const Key& key) const { return at(found(key)); }
    bool contains(const Key& key) const { return found(key).chunk != m_chunks.size(); }

    // Stores `value` under `key`, replacing what was there; true when the key is new.
    std::pair<iterator, bool> insert_or_assign(Key key, Value value)
    {
        auto [place, inserted] = try_emplace(std::move(key), value);
        if (!inserted)
            place->second = std::move(value);
        return {place, inserted};
    }
    // Stores `value` under `key` unless the key is there already; true when the key is new.
    std::pair<iterator, bool> try_emplace(Key key, const Value& value)
    {
        if (m_size == 0 || m_chunks.back().back().first < key)
            return {append(std::move(key), value), true};
        const Place place = slotFor(key);
        if (place.at < m_chunks[place.chunk].size() && m_chunks[place.chunk][place.at].first == key)
            return {at(place), false};
        return {insertAt(place, value_type(std::move(key), value)), true};
    }

    // Removes the entry under `key`; 1 when there was one, else 0.
    size_type erase(const Key& key)
    {
        const Key keys[] = {key};
        return eraseSorted(std::begin(keys), std::end(keys), [](const value_type&) {});
    }
    // Removes the entries under the keys in [first, last), which ascend without repeats, in one pass
    // over the chunks they fall in; `leaving` (which must not throw) sees each entry just before it
    // goes. Returns how many there were.
    template<class KeyIt, class Leaving> size_type eraseSorted(KeyIt first, KeyIt last, Leaving&& leaving)
    {
        size_type removed = 0;
        size_type lowest = m_chunks.size();
        size_type highest = 0;
        while (first != last && m_size > 0) {
            const size_type c = chunkFor(*first);
            auto& chunk = m_chunks[c];
            const KeyIt chunkLast = c + 1 < m_chunks.size() ? std::lower_bound(first, last, m_firstKeys[c + 1]) : last;
            auto in = std::lower_bound(chunk.begin(), chunk.end(), *first, byKey);
            auto out = in;
            for (; in != chunk.end(); ++in) {
                while (first != chunkLast && *first < in->first)
                    ++first;
                if (first != chunkLast && *first == in->first) {
                    leaving(std::as_const(*in));
                    ++first;
                    continue;
                }
                if (out != in)
                    *out = std::move(*in);
                ++out;
            }
            first = chunkLast;
            const auto gone = size_type(chunk.end() - out);
            if (gone == 0)
                continue;
            chunk.erase(out, chunk.end());
            m_size -= gone;
            removed += gone;
            lowest = std::min(lowest, c);
            highest = std::max(highest, c);
        }
        if (removed > 0)
            settle(lowest, highest);
        return removed;
    }

    // Refills the chunks full and lets go of spare room: after a table was built in no particular
    // order, or thinned out.
    void pack()
    {
        bool packed = true;
        for (size_type c = 0; c + 1 < m_chunks.size() && packed; ++c)
            packed = m_chunks[c].size() == ChunkSize;
        if (!packed) {
            std::vector<std::vector<value_type>> chunks;
            chunks.reserve((m_size + ChunkSize - 1) / ChunkSize);
            size_type left = m_size;
            for (auto& chunk : m_chunks) {
                for (auto& entry : chunk) {
                    if (chunks.empty() || chunks.back().size() == ChunkSize)
                        chunks.emplace_back().reserve(std::min(left, ChunkSize));
                    chunks.back().push_back(std::move(entry));
                    --left;
                }
                std::vector<value_type>().swap(chunk);
            }
            m_chunks = std::move(chunks);
            m_firstKeys.clear();
            for (const auto& chunk : m_chunks)
                m_firstKeys.push_back(chunk.front().first);
        }
        if (!m_chunks.empty())
            m_chunks.back().shrink_to_fit();
        m_chunks.shrink_to_fit();
        m_firstKeys.shrink_to_fit();
    }

private:
    // Two neighbours that fit in this many entries become one chunk. Below a whole chunk, so that a
    // chunk just split does not merge back at the next erase.
    static constexpr size_type mergeSize = ChunkSize * 3 / 4;

    struct Place
    {
        size_type chunk;
        size_type at;
    };

    static bool byKey(const value_type& entry, const Key& key) { return entry.first < key; }

    iterator at(Place place) { return {this, place.chunk, place.at}; }
    const_iterator at(Place place) const { return {this, place.chunk, place.at}; }

    // The chunk that holds `key` if any does: the last one whose first key is not above it.
    size_type chunkFor(const Key& key) const
    {
        const auto next = std::upper_bound(m_firstKeys.begin(), m_firstKeys.end(), key);
        return next == m_firstKeys.begin() ? 0 : size_type(next - m_firstKeys.begin() - 1);
    }
    // Where `key` is or would go in its chunk (at its end, past its last entry); the table holds entries.
    Place slotFor(const Key& key) const
    {
        const size_type c = chunkFor(key);
        const auto& chunk = m_chunks[c];
        return {c, size_type(std::lower_bound(chunk.begin(), chunk.end(), key, byKey) - chunk.begin())};
    }
    Place lowerBound(const Key& key) const
    {
        if (m_size == 0)
            return {0, 0};
        const Place place = slotFor(key);
        // Past a chunk's last entry, the next chunk's first is the first not below the key.
        if (place.at == m_chunks[place.chunk].size())
            return {place.chunk + 1, 0};
        return place;
    }
    // Where `key` is, or end().
    Place found(const Key& key) const
    {
        if (m_size > 0) {
            const Place place = slotFor(key);
            if (place.at < m_chunks[place.chunk].size() && m_chunks[place.chunk][place.at].first == key)
                return place;
        }
        return {m_chunks.size(), 0};
    }

    static void makeRoom(std::vector<value_type>& chunk, size_type needed)
    {
        if (chunk.capacity() < needed)
            chunk.reserve(std::min(ChunkSize, std::max(needed, 2 * chunk.size())));
    }

    iterator append(Key key, const Value& value)
    {
        if (m_chunks.empty() || m_chunks.back().size() == ChunkSize) {
            // Past the first chunk the table is a large one: whole chunks from the start.
            m_chunks.emplace_back().reserve(m_chunks.size() > 1 ? ChunkSize : 1);
            m_firstKeys.push_back(key);
        }
        auto& chunk = m_chunks.back();
        makeRoom(chunk, chunk.size() + 1);
        chunk.emplace_back(std::move(key), value);
        ++m_size;
        return {this, m_chunks.size() - 1, chunk.size() - 1};
    }

    iterator insertAt(Place place, value_type entry)
    {
        if (m_chunks[place.chunk].size() == ChunkSize) {
            // A full chunk gives its upper half to a new chunk after it.
            constexpr size_type half = ChunkSize / 2;
            auto& full = m_chunks[place.chunk];
            std::vector<value_type> upper(
                std::make_move_iterator(full.begin() + half), std::make_move_iterator(full.end()));
            full.erase(full.begin() + half, full.end());
            Key upperFirst = upper.front().first;
            m_chunks.insert(m_chunks.begin() + std::ptrdiff_t(place.chunk) + 1, std::move(upper));
            m_firstKeys.insert(m_firstKeys.begin() + std::ptrdiff_t(place.chunk) + 1, std::move(upperFirst));
            if (place.at > half) {
                ++place.chunk;
                place.at -= half;
            }
        }
        auto& chunk = m_chunks[place.chunk];
        makeRoom(chunk, chunk.size() + 1);
        chunk.insert(chunk.begin() + std::ptrdiff_t(place.at), std::move(entry));
        if (place.at == 0)
            m_firstKeys[place.chunk] = chunk.front().first;
        ++m_size;
        return at(place);
    }

    // After erasing from chunks lowest..highest: drops the chunks left empty, merges neighbours that
    // ran low and renews the first keys, in one pass over those chunks and one beside each end.
    void settle(size_type lowest, size_type highest)
    {
        const size_type from = lowest > 0 ? lowest - 1 : 0;
        const size_type to = std::min(highest + 2, m_chunks.size());
        size_type kept = from;
        for (size_type c = from; c < to; ++c) {
            auto& chunk = m_chunks[c];
            if (chunk.empty())
                continue;
            if (kept > from && m_chunks[kept - 1].size() + chunk.size() <= mergeSize) {
                auto& into = m_chunks[kept - 1];
                makeRoom(into, into.size() + chunk.size());
                into.insert(into.end(), std::make_move_iterator(chunk.begin()), std::make_move_iterator(chunk.end()));
                std::vector<value_type>().swap(chunk);
                continue;
            }
            if (kept != c)
                m_chunks[kept] = std::move(chunk);
            m_firstKeys[kept] = m_chunks[kept].front().first;
            ++kept;
        }
        if (kept < to) {
            m_chunks.erase(m_chunks.begin() + std::ptrdiff_t(kept), m_chunks.begin() + std::ptrdiff_t(to));
            m_firstKeys.erase(m_firstKeys.begin() + std::ptrdiff_t(kept), m_firstKeys.begin() + std::ptrdiff_t(to));
        }
        if (m_size == 0)
            clear();
    }

    std::vector<std::vector<value_type>> m_chunks; // none empty
    std::vector<Key> m_firstKeys; // of each chunk, for the search
    size_type m_size = 0;
};
