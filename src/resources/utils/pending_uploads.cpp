/*
 * Keeps one set of unsent record keys per box. The first call of of() connects to the box's
 * writes, seeds the set from the stored flags and registers the index; follow() then updates it
 * with each write.
 */
#include "resources/utils/pending_uploads.h"

#include <atomic>
#include <map>
#include <memory>

namespace {

std::map<const Box*, std::unique_ptr<PendingUploads>>& indexes()
{
    static std::map<const Box*, std::unique_ptr<PendingUploads>> all;
    return all;
}

std::atomic<qint64> examinedCount {0};

} // namespace

PendingUploads::PendingUploads(Box* box, quint8 flagNumber, IsPending isPending)
    : m_box(box)
    , m_flagNumber(flagNumber)
    , m_isPending(std::move(isPending))
{ }

// Only the first call for a box uses flagNumber and isPending; later calls return the existing
// index whatever they pass. The reference is valid until the box is destroyed or forgetAll() runs.
PendingUploads& PendingUploads::of(Box* box, quint8 flagNumber, IsPending isPending)
{
    auto& all = indexes();
    if (const auto it = all.find(box); it != all.end())
        return *it->second;
    std::unique_ptr<PendingUploads> index(new PendingUploads(box, flagNumber, std::move(isPending)));
    // Watching first: a write made while the seed builds a record is not lost.
    connect(box, &Box::keysWritten, index.get(), &PendingUploads::follow);
    // The map is keyed by address, so an entry left behind could be mistaken for that of a new box
    // at the same place.
    connect(box, &QObject::destroyed, index.get(), [box] { indexes().erase(box); });
    index->seed();
    return *all.emplace(box, std::move(index)).first->second;
}

void PendingUploads::forgetAll()
{
    indexes().clear();
}

void PendingUploads::seed()
{
    std::vector<BoxKey> unknown;
    m_box->peekStoredBool(m_flagNumber, [&](const BoxKey& key, const Record* built, std::optional<bool> stored) {
        if (built) {
            // The end hint makes inserting cheap when keys arrive in ascending order; another
            // order still gives a correct set.
            if (m_isPending(*built))
                m_keys.insert(m_keys.end(), key);
        } else if (stored) {
            // A stored false means not sent yet, so the key joins without the record being built.
            if (!*stored)
                m_keys.insert(m_keys.end(), key);
        } else {
            unknown.push_back(key);
        }
    });
    // Bytes that hold no plain flag: the record itself says.
    for (const BoxKey& key : unknown) {
        const std::shared_ptr<Record> record = m_box->get(key);
        if (record && m_isPending(*record))
            m_keys.insert(key);
    }
}

void PendingUploads::follow(const QList<BoxKey>& keys)
{
    for (const BoxKey& key : keys) {
        // A deleted key gives null here and falls through to the erase, which does nothing for a
        // key not in the set.
        const std::shared_ptr<Record> record = m_box->containsKey(key) ? m_box->get(key) : nullptr;
        if (record && m_isPending(*record))
            m_keys.insert(key);
        else
            m_keys.erase(key);
    }
}

qint64 PendingUploads::examined()
{
    return examinedCount.load();
}

void PendingUploads::countExamined(qint64 count)
{
    examinedCount += count;
}

void PendingUploads::resetExamined()
{
    examinedCount = 0;
}
