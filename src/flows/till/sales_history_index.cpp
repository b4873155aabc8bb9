#include "flows/till/sales_history_index.h"

#include "blocs/basket_bloc.h"
#include "store/box.h"
#include "store/release_behind.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

namespace {

constexpr qint64 undated = std::numeric_limits<qint64>::min();
constexpr qint64 offsetVaries = std::numeric_limits<qint64>::min();
constexpr qint64 msecsPerHour = 3'600'000;
// Between the texts of an entry, so that a search never matches across two of them.
constexpr QChar textSeparator(0x1F);

qint64 wallClockMSecs(const QDate& date, const QTime& time)
{
    return date.toJulianDay() * 24 * msecsPerHour + time.msecsSinceStartOfDay();
}

bool sameText(const QString& a, const QString& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

bool SalesHistoryIndex::newestFirst(const Position& a, const Position& b)
{
    if (a.when != b.when)
        return a.when > b.when;
    return a.entry->key < b.entry->key;
}

SalesHistoryIndex::SalesHistoryIndex(Box* baskets, QObject* parent)
    : QObject(parent)
    , m_box(baskets)
{
    if (m_box)
        connect(m_box, &Box::keysWritten, this, [this](const QList<BoxKey>& keys) {
            if (m_built)
                update(keys);
            else if (m_building)
                m_writtenWhileBuilding += keys;
        });
}

SalesHistoryIndex& SalesHistoryIndex::of(BasketBloc& baskets)
{
    if (auto* index = baskets.findChild<SalesHistoryIndex*>(QString(), Qt::FindDirectChildrenOnly))
        return *index;
    return *new SalesHistoryIndex(baskets.basketBox(), &baskets);
}

void SalesHistoryIndex::ensureBuilt()
{
    if (!m_built)
        build();
}

void SalesHistoryIndex::buildInSlices()
{
    if (m_built || m_building)
        return;
    m_entries.clear();
    m_offsetOfHour.clear();
    m_newest.clear();
    m_newestByStatus.clear();
    m_building = true;
    m_sorting = false;
    m_firstSlice = true;
    m_toRead = m_box ? m_box->keys() : QList<BoxKey>();
    m_read = 0;
    m_writtenWhileBuilding.clear();
    QTimer::singleShot(0, this, &SalesHistoryIndex::buildSlice);
}

namespace {

// A slice of at most 8 ms: the event loop turns between slices even on a busy till. The first is
// shorter, for it often shares its turn with the screen that asked being built and painted.
constexpr qint64 sliceMs = 8;
constexpr qint64 firstSliceMs = 2;
constexpr qsizetype sortedRun = 8192;

} // namespace

void SalesHistoryIndex::buildSlice()
{
    if (!m_building)
        return;
    if (m_sorting) {
        sortSlice();
        return;
    }
    const qint64 budget = m_firstSlice ? firstSliceMs : sliceMs;
    m_firstSlice = false;
    QElapsedTimer slice;
    slice.start();
    while (m_read < m_toRead.size() && m_box) {
        const BoxKey& key = m_toRead[m_read++];
        if (auto basket = m_box->getAs<Basket>(key))
            insert(key, std::move(basket));
        if ((m_read & 63) == 0 && slice.elapsed() >= budget) {
            QTimer::singleShot(0, this, &SalesHistoryIndex::buildSlice);
            return;
        }
    }
    // What was written while the slices ran is read as it is now; a key gone from the box leaves.
    for (const BoxKey& key : std::as_const(m_writtenWhileBuilding)) {
        m_entries.erase(key);
        if (auto basket = m_box ? m_box->getAs<Basket>(key) : nullptr)
            insert(key, std::move(basket));
    }
    m_toRead.clear();
    m_writtenWhileBuilding.clear();
    // A year's sales sorted at once would hold a turn: sorted in runs, then merged, over turns.
    m_sorting = true;
    m_listed = m_entries.cbegin();
    m_run = sortedRun;
    m_sortedTo = 0;
    m_newest.reserve(m_entries.size());
    QTimer::singleShot(0, this, &SalesHistoryIndex::buildSlice);
}

void SalesHistoryIndex::sortSlice()
{
    QElapsedTimer slice;
    slice.start();
    const auto spent = [&slice] { return slice.elapsed() >= sliceMs; };
    const auto later = [this] { QTimer::singleShot(0, this, &SalesHistoryIndex::buildSlice); };
    // Listed in box order, each run sorted as soon as it is whole.
    while (m_listed != m_entries.cend()) {
        m_newest.push_back({m_listed->second.when, &m_listed->second});
        ++m_listed;
        const auto size = qsizetype(m_newest.size());
        if (size - m_sortedTo == m_run || m_listed == m_entries.cend()) {
            std::sort(m_newest.begin() + m_sortedTo, m_newest.end(), newestFirst);
            // From the last run on, m_sortedTo is where the next pair of runs to merge begins.
            m_sortedTo = m_listed == m_entries.cend() ? 0 : size;
            if (spent())
                return later();
        }
    }
    // Runs merged pairwise, pass after pass, each pair of runs doubling their length.
    const auto size = qsizetype(m_newest.size());
    while (m_run < size) {
        const qsizetype middle = std::min(m_sortedTo + m_run, size);
        const qsizetype end = std::min(m_sortedTo + 2 * m_run, size);
        if (middle < end)
            std::inplace_merge(
                m_newest.begin() + m_sortedTo, m_newest.begin() + middle, m_newest.begin() + end, newestFirst);
        m_sortedTo = end;
        if (m_sortedTo >= size) {
            m_run *= 2;
            m_sortedTo = 0;
        }
        if (m_run < size && spent())
            return later();
    }
    finishSlicedBuild();
}

void SalesHistoryIndex::finishSlicedBuild()
{
    for (const Position& position : m_newest) {
        if (position.entry->status)
            orderOf(*position.entry->status).push_back(position);
    }
    m_sorting = false;
    m_building = false;
    m_built = true;
    // What was written while it sorted is placed as any later write is.
    const QList<BoxKey> written = std::exchange(m_writtenWhileBuilding, {});
    if (!written.isEmpty())
        update(written);
    Q_EMIT built();
}

void SalesHistoryIndex::build()
{
    // A sliced build under way is overtaken: everything is read at once.
    m_building = false;
    m_sorting = false;
    m_toRead.clear();
    m_writtenWhileBuilding.clear();
    m_entries.clear();
    m_offsetOfHour.clear();
    m_built = true;
    if (m_box) {
        m_box->forEach([this](const BoxKey& key, const std::shared_ptr<Record>& record) {
            if (auto basket = std::dynamic_pointer_cast<Basket>(record))
                insert(key, std::move(basket));
        });
    }
    sortOrders();
    Q_EMIT built();
}

void SalesHistoryIndex::sortOrders()
{
    m_newest.clear();
    m_newestByStatus.clear();
    m_newest.reserve(m_entries.size());
    for (const auto& [key, entry] : m_entries)
        m_newest.push_back({entry.when, &entry});
    // Box order first, then a stable sort by time keeps it among baskets of the same time.
    std::stable_sort(
        m_newest.begin(), m_newest.end(), [](const Position& a, const Position& b) { return a.when > b.when; });
    for (const Position& position : m_newest) {
        if (position.entry->status)
            orderOf(*position.entry->status).push_back(position);
    }
}

SalesHistoryIndex::Order& SalesHistoryIndex::orderOf(qint64 status)
{
    return m_newestByStatus[status];
}

void SalesHistoryIndex::update(const QList<BoxKey>& keys)
{
    if (m_box && m_box->isEmpty()) {
        // The box was emptied (a sign-out): a year of sales takes longer to free than a turn may.
        releaseBehind(std::make_tuple(
            std::exchange(m_entries, {}), std::exchange(m_newest, {}), std::exchange(m_newestByStatus, {})));
        return;
    }
    // A large batch (a download) is cheaper sorted anew than placed basket by basket.
    constexpr qsizetype placedOneByOne = 256;
    if (keys.size() > placedOneByOne) {
        m_newest.clear();
        m_newestByStatus.clear();
        for (const BoxKey& key : keys) {
            m_entries.erase(key);
            if (auto basket = m_box ? m_box->getAs<Basket>(key) : nullptr)
                insert(key, std::move(basket));
        }
        sortOrders();
        return;
    }
    for (const BoxKey& key : keys) {
        erase(key);
        auto basket = m_box ? m_box->getAs<Basket>(key) : nullptr;
        const Entry* entry = basket ? insert(key, std::move(basket)) : nullptr;
        if (!entry)
            continue;
        const Position position {entry->when, entry};
        m_newest.insert(std::lower_bound(m_newest.begin(), m_newest.end(), position, newestFirst), position);
        if (entry->status) {
            Order& order = orderOf(*entry->status);
            order.insert(std::lower_bound(order.begin(), order.end(), position, newestFirst), position);
        }
    }
}

qint64 SalesHistoryIndex::instantOf(const QDateTime& when)
{
    // A local time's instant costs the C library a look at the zone file each time: the offset is
    // taken once per local hour, and an hour in which it changes is converted time by time.
    if (when.timeSpec() != Qt::LocalTime)
        return when.toMSecsSinceEpoch();
    const QDate date = when.date();
    const QTime time = when.time();
    const qint64 wall = wallClockMSecs(date, time);
    const qint64 hour = wall / msecsPerHour;
    auto offset = m_offsetOfHour.constFind(hour);
    if (offset == m_offsetOfHour.constEnd()) {
        const QDateTime first(date, QTime(time.hour(), 0));
        const QDateTime last(date, QTime(time.hour(), 59, 59, 999));
        const qint64 atFirst = first.toMSecsSinceEpoch() - wallClockMSecs(date, first.time());
        const qint64 atLast = last.toMSecsSinceEpoch() - wallClockMSecs(date, last.time());
        offset = m_offsetOfHour.insert(
            hour, atFirst == atLast && first.time() == QTime(time.hour(), 0) ? atFirst : offsetVaries);
    }
    return *offset == offsetVaries ? when.toMSecsSinceEpoch() : wall + *offset;
}

const SalesHistoryIndex::Entry* SalesHistoryIndex::insert(const BoxKey& key, std::shared_ptr<Basket> basket)
{
    const Basket& b = *basket;
    // What no filter lists is left out: open and parked baskets, and those without a site or cashier.
    if (!isHistoryBasket(b) || !b.cashierGuid || !b.sguid)
        return nullptr;
    const QDateTime made = saleMadeWhen(b);
    Entry entry {.key = key,
        .basket = std::move(basket),
        .when = made.isValid() ? instantOf(made) : undated,
        .status = b.status,
        .cashier = *b.cashierGuid,
        .customer = b.communityGuid,
        .text = b.documentNumber.value_or(QString()).toLower() + textSeparator + saleDateText(b) + textSeparator
            + saleTotalText(b)};
    // Keys mostly come in ascending order: the end is the place to look first.
    const auto it = m_entries.insert_or_assign(m_entries.end(), key, std::move(entry));
    return &it->second;
}

void SalesHistoryIndex::erase(const BoxKey& key)
{
    const auto it = m_entries.find(key);
    if (it == m_entries.end())
        return;
    const Position position {it->second.when, &it->second};
    const auto take = [&](Order& order) {
        const auto at = std::lower_bound(order.begin(), order.end(), position, newestFirst);
        if (at != order.end() && at->entry == position.entry)
            order.erase(at);
    };
    take(m_newest);
    if (it->second.status) {
        const auto order = m_newestByStatus.find(*it->second.status);
        if (order != m_newestByStatus.end()) {
            take(order->second);
            if (order->second.empty())
                m_newestByStatus.erase(order);
        }
    }
    m_entries.erase(it);
}

BasketList SalesHistoryIndex::filter(const SalesHistoryFilter& filter)
{
    ensureBuilt();
    BasketList out;
    const Order* order = &m_newest;
    if (filter.status != 0) {
        const auto found = m_newestByStatus.find(filter.status);
        if (found == m_newestByStatus.end())
            return out;
        order = &found->second;
    }

    const QString search = filter.search.toLower();
    // A search that holds the separator is checked text by text, as the table's rule says.
    const bool searchPerText = search.contains(textSeparator);
    const auto passes = [&](const Entry& entry) {
        if (!filter.cashierGuid.isEmpty() && !sameText(entry.cashier, filter.cashierGuid))
            return false;
        // A chosen customer lists that customer's sales only: an anonymous sale is nobody's.
        if (!filter.customerGuid.isEmpty() && !(entry.customer && sameText(*entry.customer, filter.customerGuid)))
            return false;
        if (search.isEmpty())
            return true;
        if (searchPerText)
            return basketPassesHistoryFilter(*entry.basket, filter);
        return entry.text.contains(search);
    };
    const auto walk = [&](Order::const_iterator from, Order::const_iterator to) {
        for (auto it = from; it != to; ++it) {
            if (passes(*it->entry))
                out.push_back(it->entry->basket);
        }
    };

    if (!filter.start.isValid() || !filter.end.isValid()) {
        walk(order->begin(), order->end());
        return out;
    }
    // Dated baskets strictly within a second either side of the range, then the undated ones,
    // which every range lists.
    const qint64 latest = filter.end.toMSecsSinceEpoch() + 999;
    const qint64 earliest = filter.start.toMSecsSinceEpoch() - 999;
    const auto newerThan = [](qint64 when) { return [when](const Position& p) { return p.when > when; }; };
    const auto from = std::partition_point(order->begin(), order->end(), newerThan(latest));
    const auto to = std::max(from, std::partition_point(order->begin(), order->end(), newerThan(earliest - 1)));
    walk(from, to);
    walk(std::partition_point(to, order->end(), newerThan(undated)), order->end());
    return out;
}
