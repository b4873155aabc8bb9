#include "backend/pending_uploads.h"

#include "store/local_store.h"
#include "store/store.h"
#include "store/turn_share.h"

#include <QElapsedTimer>
#include <QPointer>
#include <atomic>
#include <limits>
#include <map>
#include <memory>
#include <qcoro/qcorotimer.h>

namespace {

// By box and the stored number of the field the index follows.
using IndexKey = std::pair<const Box*, quint8>;

template<class Index> std::map<IndexKey, std::unique_ptr<Index>>& indexes()
{
    static std::map<IndexKey, std::unique_ptr<Index>> all;
    return all;
}

// A turn's share of a first scan: batches of keys until the time is used.
constexpr qsizetype kPendingSeedSliceKeys = 2000;

// The box's index of that kind over that field; made, registered and seeded on first use.
template<class Index, class Make> Index& indexOf(Box* box, quint8 fieldNumber, Make make)
{
    auto& all = indexes<Index>();
    const IndexKey key {box, fieldNumber};
    if (const auto it = all.find(key); it != all.end()) {
        // Asked for while its first scan is spread over the turns: the rest now.
        it->second->finishSeed();
        return *it->second;
    }
    std::unique_ptr<Index> index(make());
    QObject::connect(box, &QObject::destroyed, index.get(), [key] { indexes<Index>().erase(key); });
    Index& made = *all.emplace(key, std::move(index)).first->second;
    try {
        made.watchAndSeed();
    } catch (...) {
        all.erase(key);
        throw;
    }
    return made;
}

// The same, its seed read a slice per event-loop turn when the index is new (or still seeding).
template<class Index, class Make> QCoro::Task<Index*> seededIndexOf(Box* box, quint8 fieldNumber, Make make)
{
    auto& all = indexes<Index>();
    const IndexKey key {box, fieldNumber};
    QPointer<Index> index;
    if (const auto it = all.find(key); it != all.end()) {
        index = it->second.get();
    } else {
        std::unique_ptr<Index> made(make());
        QObject::connect(box, &QObject::destroyed, made.get(), [key] { indexes<Index>().erase(key); });
        index = all.emplace(key, std::move(made)).first->second.get();
        index->watchAndStartSeed();
    }
    while (index && !index->isSeeded()) {
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        TurnShare::runSlices([&] { return !index || index->seedSlice(kPendingSeedSliceKeys); });
    }
    if (!index)
        throw std::runtime_error("The box closed while its pending uploads were read.");
    co_return index.data();
}

std::atomic<qint64> examinedCount {0};

} // namespace

QCoro::Task<Box*> openedBox(Box* box)
{
    if (!box)
        throw std::runtime_error("The box is not open.");
    co_return co_await localStore().openBox(box->name());
}

PendingKeys::PendingKeys(Box* box, quint8 fieldNumber, IsPending isPending, FromStored fromStored)
    : m_box(box)
    , m_fieldNumber(fieldNumber)
    , m_isPending(std::move(isPending))
    , m_fromStored(std::move(fromStored))
{ }

void PendingKeys::watchAndSeed()
{
    connect(m_box, &Box::keysWritten, this, &PendingKeys::follow);
    seed();
}

void PendingKeys::watchAndStartSeed()
{
    connect(m_box, &Box::keysWritten, this, &PendingKeys::follow);
    m_cursor = Cursor {};
}

bool PendingKeys::seedSlice(qsizetype count)
{
    if (!m_cursor)
        return true;
    std::vector<BoxKey> unknown;
    const std::optional<BoxKey> next = m_box->peekStoredValueSlice(
        m_fieldNumber, m_cursor->next, count, [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
            std::optional<bool> pending;
            if (built)
                pending = m_isPending(*built);
            else if (stored)
                pending = m_fromStored(*stored);
            if (!pending)
                unknown.push_back(key);
            else if (*pending)
                m_keys.insert(key);
            else
                m_keys.erase(key);
        });
    for (const BoxKey& key : unknown) {
        const std::shared_ptr<Record> record = m_box->get(key);
        if (record && m_isPending(*record))
            m_keys.insert(key);
    }
    if (next) {
        m_cursor->next = next;
        return false;
    }
    m_cursor.reset();
    return true;
}

void PendingKeys::finishSeed()
{
    while (!seedSlice(std::numeric_limits<qsizetype>::max())) { }
}

void PendingKeys::seed()
{
    std::vector<BoxKey> unknown;
    m_box->peekStoredValue(m_fieldNumber, [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
        std::optional<bool> pending;
        if (built)
            pending = m_isPending(*built);
        else if (stored)
            pending = m_fromStored(*stored);
        if (!pending)
            unknown.push_back(key);
        else if (*pending)
            m_keys.insert(m_keys.end(), key);
    });
    // Bytes that do not tell: the record itself says.
    for (const BoxKey& key : unknown) {
        const std::shared_ptr<Record> record = m_box->get(key);
        if (record && m_isPending(*record))
            m_keys.insert(key);
    }
}

void PendingKeys::follow(const QList<BoxKey>& keys)
{
    // A box emptied (a sign-out names a year of keys): nothing in it is pending.
    if (m_box->isEmpty()) {
        m_keys.clear();
        return;
    }
    for (const BoxKey& key : keys) {
        const std::shared_ptr<Record> record = m_box->containsKey(key) ? m_box->get(key) : nullptr;
        if (record && m_isPending(*record))
            m_keys.insert(key);
        else
            m_keys.erase(key);
    }
}

PendingUploads::PendingUploads(Box* box, quint8 flagNumber, IsPending isPending)
    : PendingKeys(box, flagNumber, std::move(isPending), [](const StoreValue& stored) -> std::optional<bool> {
        // A plain flag says; anything else (absent, another kind) needs the record.
        if (stored.kind() != ValueKind::Bool)
            return std::nullopt;
        return !stored.toBool();
    })
{ }

PendingUploads& PendingUploads::of(Box* box, quint8 flagNumber, IsPending isPending)
{
    return indexOf<PendingUploads>(
        box, flagNumber, [&] { return new PendingUploads(box, flagNumber, std::move(isPending)); });
}

QCoro::Task<PendingUploads*> PendingUploads::whenSeeded(Box* box, quint8 flagNumber, IsPending isPending)
{
    return seededIndexOf<PendingUploads>(box, flagNumber,
        [box, flagNumber, isPending = std::move(isPending)] { return new PendingUploads(box, flagNumber, isPending); });
}

void PendingUploads::forgetAll()
{
    indexes<PendingUploads>().clear();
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

PendingDeletes::PendingDeletes(Box* box, quint8 dateNumber, IsPending isPending)
    : PendingKeys(box, dateNumber, std::move(isPending), [](const StoreValue& stored) -> std::optional<bool> {
        // An absent or empty date is no deletion; a stored date is one unless the record, built,
        // turns out to hold no valid date after all (the pass checks each record it takes).
        if (stored.kind() == ValueKind::Null)
            return false;
        return true;
    })
{ }

PendingDeletes& PendingDeletes::of(Box* box, quint8 dateNumber, IsPending isPending)
{
    return indexOf<PendingDeletes>(
        box, dateNumber, [&] { return new PendingDeletes(box, dateNumber, std::move(isPending)); });
}

QCoro::Task<PendingDeletes*> PendingDeletes::whenSeeded(Box* box, quint8 dateNumber, IsPending isPending)
{
    return seededIndexOf<PendingDeletes>(box, dateNumber,
        [box, dateNumber, isPending = std::move(isPending)] { return new PendingDeletes(box, dateNumber, isPending); });
}

void PendingDeletes::forgetAll()
{
    indexes<PendingDeletes>().clear();
}
