#pragma once

#include "blocs/foreground_hold.h"
#include "store/box.h"
#include "store/entry_table.h"
#include "store/release_behind.h"
#include "store/stored_texts.h"
#include "store/turn_share.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// A bound box with lookups by text fields (guid, parent, code), each group in box (key) order.
// Each lookup's groups are made at its first use; a lookup whose stored field is named is made from the
// records' stored bytes, without building the records it does not give. From then on every write
// to the box, by anyone, is followed key by key: a record stored joins the groups of its values at
// once, and a group is checked against the box again at its next lookup after any write (a record
// deleted, replaced or moved to another value leaves it then). Only the records of the groups
// looked up are ever built. A lookup over a large box can be made behind the screens
// (seedBehind), a slice of the box per event-loop turn; a lookup asked for before then makes the
// rest at once.
// The turns a lookup made behind the screens takes its slices in (ForegroundHold).
enum class SeedTurns { any, notOnTheWayToTheTill };

// The parts of a lookup that do not depend on its record type, compiled once (indexed_box.cpp).
namespace indexed_box_detail {

// The keys of one group, ascending; its records are kept apart, in the lookup's own record lists.
struct GroupKeys
{
    std::vector<BoxKey> keys;
    quint64 checkedAt = 0; // the generation its records were checked in; 0: never
    quint32 records = 0; // 1 + its place in the lookup's record lists; 0: none yet
};
using Groups = QHash<QString, GroupKeys>;

// Adds `key` to the ascending keys, once.
void insertKey(std::vector<BoxKey>& keys, const BoxKey& key);
// The key a stored value gives, or empty when the value cannot say (the record must).
std::optional<std::optional<QString>> keyFromStored(const StoreValue& value);

// Each key's value (its number in `values`) and how many keys each value has.
struct KeptCounts
{
    EntryTable<BoxKey, quint32> valueOf;
    QHash<QString, quint32> numbers;
    std::vector<qsizetype> counts;

    qsizetype of(const QString& value) const;
    void count(const BoxKey& key, const std::optional<QString>& value);
    void forget(const BoxKey& key) { count(key, std::nullopt); }
    // A key read while the lookup is made: one written meanwhile counts as it was written.
    void countRead(const BoxKey& key, const std::optional<QString>& value);
};

} // namespace indexed_box_detail

template<class T> class IndexedBox
{
public:
    using KeyOf = std::function<std::optional<QString>(const T&)>;
    using Group = std::vector<std::shared_ptr<T>>;
    // A lookup. `field` names the stored field whose value is the key (a text, or an integer
    // written in digits), so the groups can be made from the stored bytes; without it they are
    // made by building every record.
    // What a stored text field gives as the key, for a key that is only part of the field's text
    // (an RRN inside a message): the same as `of` gives of the record built.
    using KeyOfText = std::function<std::optional<QString>(const QString&)>;
    // `keepsCounts`: how many records each key has is kept as the box is read and written, so that
    // countOf answers at once however large the groups (see countOf).
    struct Lookup
    {
        const char* field = nullptr;
        KeyOf of;
        KeyOfText ofStoredText = nullptr;
        bool keepsCounts = false;
    };

    IndexedBox(Box* box, std::vector<KeyOf> keys)
        : m_box(box)
    {
        for (KeyOf& key : keys)
            m_lookups.push_back({nullptr, std::move(key), -1, nullptr});
        m_counts.resize(m_lookups.size());
        m_groups.resize(m_lookups.size());
        m_records.resize(m_lookups.size());
        m_seeded.assign(m_lookups.size(), false);
        m_cursors.resize(m_lookups.size());
        connectToBox();
    }
    IndexedBox(Box* box, std::vector<Lookup> lookups)
        : m_box(box)
    {
        for (Lookup& lookup : lookups) {
            m_counts.emplace_back(lookup.keepsCounts ? std::optional<KeptCounts>(KeptCounts {}) : std::nullopt);
            m_lookups.push_back(
                {lookup.field, std::move(lookup.of), storedNumber(lookup.field), std::move(lookup.ofStoredText)});
        }
        m_groups.resize(m_lookups.size());
        m_records.resize(m_lookups.size());
        m_seeded.assign(m_lookups.size(), false);
        m_cursors.resize(m_lookups.size());
        connectToBox();
    }
    ~IndexedBox() { QObject::disconnect(m_connection); }
    IndexedBox(const IndexedBox&) = delete;
    IndexedBox& operator=(const IndexedBox&) = delete;

    Box* box() const { return m_box; }

    // Makes lookup `index` a slice per event-loop turn, once its box has opened, so that a large
    // box's first lookup does not hold up the event loop. Writes meanwhile are followed. Nothing
    // for a lookup made already, or one without a stored field. `perTurn`: the share of each turn
    // it may take (at least one batch of keys is read a turn, however small). `turns`: whether its
    // slices wait while a sign-in is on its way to the till, for a lookup nothing on that way reads.
    void seedBehind(int index, std::chrono::nanoseconds perTurn = std::chrono::nanoseconds(kSliceNanoseconds),
        SeedTurns turns = SeedTurns::any)
    {
        const auto at = std::size_t(index);
        if (m_seeded[at] || m_cursors[at] || m_lookups[at].number < 0 || m_box->hasFailed())
            return;
        std::weak_ptr<int> alive = m_alive;
        if (m_box->isOpening()) {
            auto connection = std::make_shared<QMetaObject::Connection>();
            *connection
                = QObject::connect(m_box, &Box::opened, m_box, [this, alive, index, perTurn, turns, connection] {
                      QObject::disconnect(*connection);
                      if (!alive.expired())
                          seedBehind(index, perTurn, turns);
                  });
            return;
        }
        ++m_generation;
        clearGroups(at);
        restartCount(at);
        m_cursors[at] = Cursor {.perTurn = perTurn.count(), .yields = turns == SeedTurns::notOnTheWayToTheTill};
        scheduleSlice(at);
    }
    // True once lookup `index` is made (a lookup still being made behind the screens is not).
    bool isSeeded(int index) const { return m_seeded[std::size_t(index)]; }
    // True while lookup `index` is being made behind the screens.
    bool isSeedingBehind(int index) const { return m_cursors[std::size_t(index)].has_value(); }

    // The records whose lookup number `index` gives `key`, in box order.
    const Group& group(int index, const QString& key) const
    {
        seedIfNeeded(std::size_t(index));
        return madeGroup(index, key);
    }
    // As group(), but while the lookup is still made behind the screens, only what it holds so far,
    // the rest left to its slices: whole for a key that no record held when the lookup began, since
    // every write is followed. A lookup not begun is made now, as group() makes it.
    const Group& groupSoFar(int index, const QString& key) const
    {
        if (!m_cursors[std::size_t(index)])
            seedIfNeeded(std::size_t(index));
        return madeGroup(index, key);
    }
    const Group& madeGroup(int index, const QString& key) const
    {
        auto& groups = m_groups[std::size_t(index)];
        auto it = groups.find(key);
        if (it == groups.end())
            return s_empty;
        GroupKeys& slot = it.value();
        if (slot.checkedAt != m_generation)
            check(std::size_t(index), slot, key);
        return recordsOf(std::size_t(index), slot);
    }
    // The records whose lookup number `index` gives one of `keys`, grouped by key in box order:
    // from the lookup once it is made, else from one scan of the box's stored bytes, which for a
    // few keys of a large box still being looked up behind the screens is far quicker than
    // making the rest of the lookup at once. While it is being made, only the part of the box its
    // slices have not read yet is scanned (groupsBeingMade).
    QHash<QString, Group> groups(int index, const QSet<QString>& keys) const
    {
        QHash<QString, Group> out;
        const auto at = std::size_t(index);
        const Index& lookup = m_lookups[at];
        if (m_seeded[at] || lookup.number < 0 || lookup.ofStoredText || keys.isEmpty() || keys.contains(QString())) {
            for (const QString& key : keys) {
                if (const Group& found = group(index, key); !found.empty())
                    out.insert(key, found);
            }
            return out;
        }
        const auto of = [&lookup](const Record& record) -> std::optional<QString> {
            const auto* typed = dynamic_cast<const T*>(&record);
            return typed ? lookup.of(*typed) : std::nullopt;
        };
        const std::vector<BoxKey> found = m_cursors[at] && m_cursors[at]->next
            ? keysBeingMade(at, keys, of)
            : m_box->keysWithStoredText(quint8(lookup.number), keys, of);
        for (const BoxKey& key : found) {
            if (auto record = m_box->template getAs<T>(key)) {
                if (const std::optional<QString> value = lookup.of(*record); value && keys.contains(*value))
                    out[*value].push_back(std::move(record));
            }
        }
        return out;
    }
    // How many records lookup `index` gives `key`, without building those not built yet: their
    // stored bytes, which gave their place, are what nothing has written since.
    // A lookup that keeps counts answers at once: each record counts under the value it held when
    // it was last written, or when the lookup read it (its stored bytes, else the record built). A
    // record changed in memory counts under its new value once it is saved; deleted, under none.
    qsizetype countOf(int index, const QString& key) const
    {
        seedIfNeeded(std::size_t(index));
        if (const std::optional<KeptCounts>& kept = m_counts[std::size_t(index)])
            return kept->of(key);
        const auto& groups = m_groups[std::size_t(index)];
        const auto it = groups.find(key);
        if (it == groups.end())
            return 0;
        const GroupKeys& slot = it.value();
        if (slot.checkedAt == m_generation)
            return slot.records == 0 ? 0 : qsizetype(m_records[std::size_t(index)][slot.records - 1].size());
        const KeyOf& of = m_lookups[std::size_t(index)].of;
        qsizetype count = 0;
        m_box->heldAtEach(slot.keys, [&](const BoxKey&, const Box::Held& held) {
            if (!held.held)
                return;
            if (!held.built) {
                ++count;
                return;
            }
            const auto* typed = dynamic_cast<const T*>(held.built);
            count += typed && of(*typed) == key ? 1 : 0;
        });
        return count;
    }
    std::shared_ptr<T> first(int index, const std::optional<QString>& key) const
    {
        if (!key)
            return nullptr;
        const Group& found = group(index, *key);
        return found.empty() ? nullptr : found.front();
    }

    // Adds to the box under the next key (the last in box order); it joins its groups.
    BoxKey add(std::shared_ptr<T> record) { return m_box->add(record); }
    // Adds the records under the next keys in one write, with one change notice.
    void addAll(const std::vector<std::shared_ptr<T>>& records)
    {
        if (records.empty())
            return;
        m_box->addAll(std::vector<std::shared_ptr<Record>>(records.begin(), records.end()));
    }
    // Writes the record again.
    void save(const std::shared_ptr<T>& record) { record->save(); }
    void remove(const std::shared_ptr<T>& record) { record->delete_(); }
    // Changes indexed fields of a record in the box and saves it: the record leaves its old
    // groups and joins its new ones.
    template<class F> void saveChanged(const std::shared_ptr<T>& record, F&& change)
    {
        change(*record);
        try {
            record->save();
        } catch (...) {
            // The record holds values the box does not: the groups are made again from the records.
            refresh();
            throw;
        }
    }
    // Makes the groups again at the next lookup, from the records as they are now.
    void refresh()
    {
        m_seeded.assign(m_lookups.size(), false);
        for (auto& cursor : m_cursors)
            cursor.reset();
        for (std::size_t i = 0; i < m_groups.size(); ++i)
            clearGroups(i);
        for (std::size_t i = 0; i < m_counts.size(); ++i)
            restartCount(i);
    }

private:
    // The keys whose records give one of `keys`, in key order, while lookup `index` is being made
    // and its slices have read the box up to a key: the same keys a scan of the whole box finds.
    // Before that key, a record not built yet holds the bytes its slice read (a write leaves a
    // built record), and so is in the group of what they hold; a record built there is asked, as
    // it may hold a value not saved yet. From that key on, the stored bytes are read.
    template<class Of>
    std::vector<BoxKey> keysBeingMade(std::size_t index, const QSet<QString>& keys, const Of& of) const
    {
        const BoxKey next = *m_cursors[index]->next;
        std::vector<BoxKey> found;
        for (const QString& key : keys) {
            const auto it = m_groups[index].constFind(key);
            if (it == m_groups[index].constEnd())
                continue;
            m_box->heldAtEach(it->keys, [&](const BoxKey& held, const Box::Held& at) {
                if (at.held && !at.built && held < next)
                    found.push_back(held);
            });
        }
        m_box->forEachBuiltBefore(next, [&](const BoxKey& key, const Record& record) {
            if (const std::optional<QString> value = of(record); value && keys.contains(*value))
                found.push_back(key);
        });
        const StoredTexts texts(keys);
        m_box->keysWithStoredTextSlice(
            quint8(m_lookups[index].number), texts, of, next, std::numeric_limits<qsizetype>::max(), found);
        std::sort(found.begin(), found.end());
        found.erase(std::unique(found.begin(), found.end()), found.end());
        return found;
    }

    // Where a lookup being made behind the screens has got to; `next` empty: the first key.
    struct Cursor
    {
        std::optional<BoxKey> next;
        bool sized = false; // the groups' table made room for the whole box
        qint64 perTurn = kSliceNanoseconds;
        bool yields = false; // waits while ForegroundHold holds
    };
    // A turn's slice: keys read a batch at a time until the turn's share of time is used.
    static constexpr qsizetype kSliceKeys = 2000;
    static constexpr qint64 kSliceNanoseconds = 8'000'000;

    struct Index
    {
        const char* field;
        KeyOf of;
        int number; // stored field number of `field`, -1 without
        KeyOfText ofStoredText;
    };
    using KeptCounts = indexed_box_detail::KeptCounts;
    using GroupKeys = indexed_box_detail::GroupKeys;

    static int storedNumber(const char* field)
    {
        if (!field)
            return -1;
        if constexpr (requires { T::fields(); })
            return T::fields().storedNumberOf(field);
        return -1;
    }
    void connectToBox()
    {
        m_connection = QObject::connect(m_box, &Box::keysWritten, [this](const QList<BoxKey>& keys) { follow(keys); });
    }

    // The records of a group, as last checked; made the first time they are asked for. The lists
    // stay where they are as groups are added, so that a group handed out is not moved meanwhile.
    Group& recordsOf(std::size_t index, GroupKeys& group) const
    {
        if (group.records == 0) {
            m_records[index].emplace_back();
            group.records = quint32(m_records[index].size());
        }
        return m_records[index][group.records - 1];
    }
    void clearGroups(std::size_t index) const
    {
        m_groups[index].clear();
        m_records[index].clear();
    }

    // `written`: the record was just stored; else it is read from the box as the lookup is made.
    void place(std::size_t index, const BoxKey& key, const std::optional<QString>& value, bool written = false) const
    {
        if (m_counts[index] && written)
            m_counts[index]->count(key, value);
        else if (m_counts[index])
            m_counts[index]->countRead(key, value);
        if (value)
            indexed_box_detail::insertKey(m_groups[index][*value].keys, key);
    }

    // Keeps the slot's keys whose record is still in the box with that value, and builds them.
    // A group found unchanged is left as it is: a caller may still be walking it.
    void check(std::size_t index, GroupKeys& slot, const QString& value) const
    {
        const KeyOf& of = m_lookups[index].of;
        std::vector<BoxKey> kept;
        Group records;
        kept.reserve(slot.keys.size());
        records.reserve(slot.keys.size());
        for (const BoxKey& key : slot.keys) {
            auto record = m_box->getAs<T>(key);
            if (!record || of(*record) != value)
                continue;
            kept.push_back(key);
            records.push_back(std::move(record));
        }
        Group& held = recordsOf(index, slot);
        if (records != held)
            held = std::move(records);
        slot.keys = std::move(kept);
        slot.checkedAt = m_generation;
    }

    // Each lookup is made at its own first use: one the screens never ask for costs nothing.
    // Lookups without a stored field are made together, by building every record once.
    void seedIfNeeded(std::size_t index) const
    {
        if (m_seeded[index])
            return;
        if (m_cursors[index]) {
            // Asked for before the slices got through: the rest now.
            while (m_cursors[index])
                seedSlice(index, std::numeric_limits<qsizetype>::max());
            return;
        }
        ++m_generation;
        const Index& lookup = m_lookups[index];
        if (lookup.number < 0) {
            std::vector<std::size_t> built;
            for (std::size_t i = 0; i < m_lookups.size(); ++i) {
                if (m_lookups[i].number < 0 && !m_seeded[i]) {
                    clearGroups(i);
                    restartCount(i);
                    built.push_back(i);
                }
            }
            m_box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
                const auto* typed = dynamic_cast<const T*>(record.get());
                if (!typed)
                    return;
                for (std::size_t i : built)
                    place(i, key, m_lookups[i].of(*typed));
            });
            for (std::size_t i : built)
                m_seeded[i] = true;
            return;
        }
        clearGroups(index);
        restartCount(index);
        std::vector<BoxKey> unknown;
        m_box->peekStoredValue(quint8(lookup.number), placer(index, unknown));
        placeUnknown(index, unknown);
        m_seeded[index] = true;
    }

    // Places a peeked record by its built value, else by its stored bytes; keys whose bytes do
    // not say are kept in `unknown` for placeUnknown.
    auto placer(std::size_t index, std::vector<BoxKey>& unknown) const
    {
        return [this, index, &unknown](const BoxKey& key, const Record* built, const StoreValue* stored) {
            if (built) {
                if (const auto* typed = dynamic_cast<const T*>(built))
                    place(index, key, m_lookups[index].of(*typed));
                return;
            }
            const auto value = !stored          ? std::nullopt
                : m_lookups[index].ofStoredText ? (stored->kind() == ValueKind::Text
                          ? std::optional<std::optional<QString>>(m_lookups[index].ofStoredText(stored->toText()))
                          : stored->kind() == ValueKind::Null
                          ? std::optional<std::optional<QString>>(std::optional<QString>())
                          : std::nullopt)
                                                : indexed_box_detail::keyFromStored(*stored);
            if (value)
                place(index, key, *value);
            else
                unknown.push_back(key);
        };
    }

    // Bytes that do not say: the record itself does (placed out of order, so sorted in).
    void placeUnknown(std::size_t index, const std::vector<BoxKey>& unknown) const
    {
        for (const BoxKey& key : unknown) {
            if (auto record = m_box->getAs<T>(key))
                place(index, key, m_lookups[index].of(*record));
        }
    }

    // Places the stored values of up to `count` keys from the lookup's cursor on.
    void seedSlice(std::size_t index, qsizetype count) const
    {
        const Index& lookup = m_lookups[index];
        std::vector<BoxKey> unknown;
        const std::optional<BoxKey> next
            = m_box->peekStoredValueSlice(quint8(lookup.number), m_cursors[index]->next, count, placer(index, unknown));
        placeUnknown(index, unknown);
        ++m_generation;
        if (next) {
            m_cursors[index]->next = next;
            if (!m_cursors[index]->sized) {
                // Growing a table of a few hundred thousand groups costs a turn of its own: room for
                // as many as the first slice foretells for the whole box (a quarter more), made
                // while the table is still small.
                m_cursors[index]->sized = true;
                auto& groups = m_groups[index];
                const double perKey = double(groups.size()) / double(std::max<qsizetype>(1, count));
                groups.reserve(qsizetype(perKey * 1.25 * double(m_box->length())) + groups.size());
            }
            return;
        }
        m_cursors[index].reset();
        m_seeded[index] = true;
    }
    void restartCount(std::size_t index) const
    {
        if (m_counts[index])
            m_counts[index] = KeptCounts {};
    }
    void scheduleSlice(std::size_t index) const
    {
        std::weak_ptr<int> alive = m_alive;
        QTimer::singleShot(0, m_box, [this, alive, index] {
            if (alive.expired() || !m_cursors[index] || !m_box->isOpen())
                return;
            if (m_cursors[index]->yields && ForegroundHold::isHeld()) {
                ForegroundHold::whenFree(m_box, [this, alive, index] {
                    if (!alive.expired() && m_cursors[index])
                        scheduleSlice(index);
                });
                return;
            }
            // The lookups' slices are posted events, which one turn delivers together: they share
            // the turn's time with each other and with the rest of the work behind the screens,
            // and one that finds it spent waits for the next turn.
            TurnShare::runSlices(
                [&] {
                    seedSlice(index, kSliceKeys);
                    return !m_cursors[index];
                },
                m_cursors[index]->perTurn);
            if (m_cursors[index])
                scheduleSlice(index);
        });
    }

    // Every write: the records stored join the groups of their values; every group is checked
    // again at its next lookup (a record may have left it).
    // A lookup not made yet reads the box as it is when it is.
    void follow(const QList<BoxKey>& keys)
    {
        const auto made = [this](std::size_t i) { return m_seeded[i] || m_cursors[i].has_value(); };
        bool any = false;
        for (std::size_t i = 0; i < m_lookups.size(); ++i)
            any = any || made(i);
        if (!any)
            return;
        ++m_generation;
        if (m_box->isEmpty()) {
            // A year's groups take longer to free than a turn may.
            for (auto& groups : m_groups)
                releaseBehind(std::exchange(groups, {}));
            for (auto& records : m_records)
                releaseBehind(std::exchange(records, {}));
            for (std::size_t i = 0; i < m_counts.size(); ++i)
                restartCount(i);
            return;
        }
        for (const BoxKey& key : keys) {
            const auto record = m_box->containsKey(key) ? m_box->getAs<T>(key) : nullptr;
            if (!record) {
                for (std::size_t i = 0; i < m_counts.size(); ++i) {
                    if (m_counts[i] && made(i))
                        m_counts[i]->forget(key);
                }
                continue;
            }
            for (std::size_t i = 0; i < m_lookups.size(); ++i) {
                if (made(i))
                    place(i, key, m_lookups[i].of(*record), true);
            }
        }
    }

    Box* m_box;
    std::vector<Index> m_lookups;
    mutable std::vector<indexed_box_detail::Groups> m_groups;
    mutable std::vector<std::deque<Group>> m_records; // per lookup, of its groups' `records`
    mutable std::vector<bool> m_seeded; // per lookup
    mutable std::vector<std::optional<Cursor>> m_cursors; // per lookup, while made behind the screens
    mutable std::vector<std::optional<KeptCounts>> m_counts; // per lookup, for those that keep them
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    mutable quint64 m_generation = 1;
    QMetaObject::Connection m_connection;
    static inline const Group s_empty {};
};
