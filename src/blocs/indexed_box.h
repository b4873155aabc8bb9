#pragma once

#include "store/box.h"

#include <QHash>
#include <QObject>
#include <QString>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// A bound box with lookups by text fields (guid, parent, code), each group in box order. The
// service's own writes go through it and keep the groups in step; records another writer adds
// after the last key join their groups at once, and any other write to the box (a change, a
// delete) makes the next lookup rebuild them once.
template<class T> class IndexedBox
{
public:
    using KeyOf = std::function<std::optional<QString>(const T&)>;
    using Group = std::vector<std::shared_ptr<T>>;

    IndexedBox(Box* box, std::vector<KeyOf> keys)
        : m_box(box)
        , m_keys(std::move(keys))
        , m_groups(m_keys.size())
    {
        m_connection = QObject::connect(box, &Box::keysWritten, [this](const QList<BoxKey>& keys) { follow(keys); });
    }
    ~IndexedBox() { QObject::disconnect(m_connection); }
    IndexedBox(const IndexedBox&) = delete;
    IndexedBox& operator=(const IndexedBox&) = delete;

    Box* box() const { return m_box; }

    // The records whose field number `index` is `key`, in box order.
    const Group& group(int index, const QString& key) const
    {
        rebuildIfNeeded();
        const auto& groups = m_groups[std::size_t(index)];
        auto it = groups.constFind(key);
        return it == groups.constEnd() ? s_empty : it.value();
    }
    std::shared_ptr<T> first(int index, const std::optional<QString>& key) const
    {
        if (!key)
            return nullptr;
        const Group& found = group(index, *key);
        return found.empty() ? nullptr : found.front();
    }

    // Adds to the box under the next key (the last in box order) and to every group.
    BoxKey add(std::shared_ptr<T> record)
    {
        rebuildIfNeeded();
        BoxKey key;
        {
            Quiet quiet(*this);
            key = m_box->add(record);
        }
        insert(record);
        return key;
    }
    // Adds the records under the next keys in one write, with one change notice.
    void addAll(const std::vector<std::shared_ptr<T>>& records)
    {
        if (records.empty())
            return;
        rebuildIfNeeded();
        {
            Quiet quiet(*this);
            m_box->addAll(std::vector<std::shared_ptr<Record>>(records.begin(), records.end()));
        }
        for (const auto& record : records)
            insert(record);
    }
    // Writes the record again; its indexed fields must not have changed (else call refresh()).
    void save(const std::shared_ptr<T>& record)
    {
        Quiet quiet(*this);
        record->save();
    }
    void remove(const std::shared_ptr<T>& record)
    {
        rebuildIfNeeded();
        {
            Quiet quiet(*this);
            record->delete_();
        }
        erase(record);
    }
    // Changes indexed fields of a record in the box and saves it: the record leaves its old
    // groups and joins its new ones at their end (so those groups are no longer in box order).
    template<class F> void saveChanged(const std::shared_ptr<T>& record, F&& change)
    {
        rebuildIfNeeded();
        erase(record);
        change(*record);
        try {
            Quiet quiet(*this);
            record->save();
        } catch (...) {
            m_dirty = true;
            throw;
        }
        insert(record);
    }
    void refresh() { m_dirty = true; }

private:
    void erase(const std::shared_ptr<T>& record)
    {
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            const auto key = m_keys[i](*record);
            if (!key)
                continue;
            auto it = m_groups[i].find(*key);
            if (it == m_groups[i].end())
                continue;
            auto& list = it.value();
            list.erase(std::remove(list.begin(), list.end(), record), list.end());
        }
    }
    // Writes the index makes itself and accounts for.
    struct Quiet
    {
        explicit Quiet(const IndexedBox& owner)
            : m_owner(owner)
        {
            ++m_owner.m_quiet;
        }
        ~Quiet() { --m_owner.m_quiet; }
        const IndexedBox& m_owner;
    };

    void insert(const std::shared_ptr<T>& record) const
    {
        for (std::size_t i = 0; i < m_keys.size(); ++i) {
            if (auto key = m_keys[i](*record))
                m_groups[i][*key].push_back(record);
        }
    }
    void rebuildIfNeeded() const
    {
        if (!m_dirty)
            return;
        for (auto& groups : m_groups)
            groups.clear();
        m_lastKey.reset();
        m_box->forEach([&](const BoxKey& key, const std::shared_ptr<Record>& record) {
            if (auto typed = std::dynamic_pointer_cast<T>(record))
                insert(typed);
            m_lastKey = key;
        });
        m_dirty = false;
    }
    // Keys past the last one, in ascending order, are new records at the end of box order: they
    // join the groups' ends. Anything else can move records within groups: rebuild on next use.
    void follow(const QList<BoxKey>& keys)
    {
        if (m_quiet) {
            for (const BoxKey& key : keys) {
                if (!m_lastKey || *m_lastKey < key)
                    m_lastKey = key;
            }
            return;
        }
        if (m_dirty)
            return;
        std::optional<BoxKey> last = m_lastKey;
        for (const BoxKey& key : keys) {
            if (last && !(*last < key)) {
                m_dirty = true;
                return;
            }
            last = key;
        }
        for (const BoxKey& key : keys) {
            if (auto typed = m_box->getAs<T>(key))
                insert(typed);
        }
        m_lastKey = last;
    }

    Box* m_box;
    std::vector<KeyOf> m_keys;
    mutable std::vector<QHash<QString, Group>> m_groups;
    mutable bool m_dirty = true;
    mutable int m_quiet = 0;
    mutable std::optional<BoxKey> m_lastKey; // the greatest key the groups have seen
    QMetaObject::Connection m_connection;
    static inline const Group s_empty {};
};
