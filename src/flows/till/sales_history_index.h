#pragma once

// The sales history's baskets kept ready for filtering: per listed basket its status, date, cashier,
// customer and the lower-cased texts the table shows, ordered newest first in one list
// and in one list per status. It follows the basket box write by write, so a filter run walks
// only the baskets of the chosen status (and dates) and compares texts made once per change.
// It answers exactly as filterSalesHistory() does over the whole box.

#include "flows/till/sales_history.h"
#include "store/box_key.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <map>
#include <vector>

class BasketBloc;
class Box;

class SalesHistoryIndex : public QObject
{
    Q_OBJECT

public:
    explicit SalesHistoryIndex(Box* baskets, QObject* parent = nullptr);

    // The index of the basket service's box: one per service, created on first use.
    static SalesHistoryIndex& of(BasketBloc& baskets);

    // The baskets that pass, newest first (a basket without a date last, ties in box order).
    BasketList filter(const SalesHistoryFilter& filter);
    // Builds now if it has not been built yet (it builds on its first filter otherwise).
    void ensureBuilt();
    bool isBuilt() const { return m_built; }
    // Builds a slice of the box per event-loop turn, so that a year of sales never holds the
    // screen; built() follows. A filter asked for meanwhile builds the rest at once.
    void buildInSlices();
    bool isBuilding() const { return m_building; }

Q_SIGNALS:
    void built();

public:
    // The baskets listed under any filter: finished, with a site and a cashier.
    int size() const { return int(m_entries.size()); }

private:
    struct Entry
    {
        BoxKey key;
        std::shared_ptr<Basket> basket;
        qint64 when; // msecs since the epoch; the lowest value when the basket has no date
        std::optional<qint64> status;
        QString cashier;
        std::optional<QString> customer;
        QString text; // document number, date and total as shown, lower-cased, apart by a separator
    };
    struct Position
    {
        qint64 when;
        const Entry* entry;
    };
    // Newest first, baskets of the same time in box order. Kept in arrays rather than trees: a
    // filter run walks them end to end, and one change moves at most a few megabytes.
    using Order = std::vector<Position>;
    static bool newestFirst(const Position& a, const Position& b);

    void build();
    void sortOrders();
    void update(const QList<BoxKey>& keys);
    const Entry* insert(const BoxKey& key, std::shared_ptr<Basket> basket);
    void erase(const BoxKey& key);
    Order& orderOf(qint64 status);
    qint64 instantOf(const QDateTime& when);

    void buildSlice();
    void sortSlice();
    void finishSlicedBuild();

    QPointer<Box> m_box;
    bool m_built = false;
    bool m_building = false;
    // The sliced build: the keys still to read, and those written meanwhile (read again at its end).
    QList<BoxKey> m_toRead;
    qsizetype m_read = 0;
    QList<BoxKey> m_writtenWhileBuilding;
    // Its sort, also over turns: runs of m_newest sorted one by one, then merged pairwise. The
    // entries stay as read until it ends (writes meanwhile wait in m_writtenWhileBuilding).
    bool m_sorting = false;
    std::map<BoxKey, Entry>::const_iterator m_listed;
    qsizetype m_run = 0; // the length of the sorted runs
    qsizetype m_sortedTo = 0; // m_newest[0, m_sortedTo) is in runs of m_run
    bool m_firstSlice = false;
    std::map<BoxKey, Entry> m_entries;
    Order m_newest;
    std::map<qint64, Order> m_newestByStatus;
    // Local hour (wall-clock msecs / 1 h) to its offset from UTC in msecs, or `offsetVaries`.
    QHash<qint64, qint64> m_offsetOfHour;
};
