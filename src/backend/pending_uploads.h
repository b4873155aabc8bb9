#pragma once

#include "store/box.h"

#include <QObject>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include <set>
#include <stdexcept>
#include <vector>

// The box of the local store once its opening has finished: a box still being read in the
// background is waited for without blocking the event loop; an open one is given at once. Fails
// as the box's opening failed.
QCoro::Task<Box*> openedBox(Box* box);

// The stored number of the record type's field of that name.
template<class T> quint8 storedFieldNumber(const char* name)
{
    const int number = T::fields().storedNumberOf(name);
    if (number < 0)
        throw std::logic_error(std::string("No stored field named ") + name);
    return quint8(number);
}

// The keys of one box whose records still owe the backend something, so a pass looks at those
// alone instead of every record of a sales history. Made at a box's first pass from the records'
// stored bytes, without building them (a record already built is asked itself). From then on it
// follows every write of the box key by key (keysWritten): a record stored owing (new, or edited
// back) joins, one stored settled, deleted or cleared away leaves. It may hold a key whose record
// turned out settled after all; the pass checks each record anyway. Dropped with its box, so a box
// reopened at the same address is seeded afresh.
class PendingKeys : public QObject
{
    Q_OBJECT

public:
    using IsPending = std::function<bool(const Record&)>;

    // In key order.
    std::vector<BoxKey> keys() const { return {m_keys.begin(), m_keys.end()}; }
    qsizetype size() const { return qsizetype(m_keys.size()); }

    // Watching first, then the seed: a write made while the seed builds a record is not lost.
    // Run once, by the index's maker.
    void watchAndSeed();
    // The same, with the seed left to seedSlice(): a large box's first scan spread over many
    // event-loop turns.
    void watchAndStartSeed();
    // Reads up to `count` more keys into a seed in progress; true once the seed is whole.
    bool seedSlice(qsizetype count);
    bool isSeeded() const { return !m_cursor; }
    // A seed in progress made whole now (a caller that cannot wait).
    void finishSeed();

protected:
    // What the stored value of the watched field says about an unbuilt record: owing or not, or
    // empty when only the record itself can tell.
    using FromStored = std::function<std::optional<bool>(const StoreValue&)>;

    PendingKeys(Box* box, quint8 fieldNumber, IsPending isPending, FromStored fromStored);

private:
    void seed();
    void follow(const QList<BoxKey>& keys);
    // Where a seed in progress has got to (`next` empty: the first key); empty once seeded.
    struct Cursor
    {
        std::optional<BoxKey> next;
    };
    std::optional<Cursor> m_cursor;

    Box* m_box;
    quint8 m_fieldNumber;
    IsPending m_isPending;
    FromStored m_fromStored;
    std::set<BoxKey> m_keys;
};

// The records a sync flag says are not sent (`isUploaded` false; `isSynced` false for an edit of
// an uploaded record).
class PendingUploads : public PendingKeys
{
    Q_OBJECT

public:
    // The box's index over that flag, made on first use. `flagNumber` is the stored field number of
    // the flag that says sent; `isPending` tells it from a built record (false for a record of
    // another type).
    static PendingUploads& of(Box* box, quint8 flagNumber, IsPending isPending);
    // The same index, awaited: when it is new, its first scan reads a slice of the box per
    // event-loop turn (a year's sales are no stall). Fails as the box's opening failed.
    static QCoro::Task<PendingUploads*> whenSeeded(Box* box, quint8 flagNumber, IsPending isPending);
    // Forgets every index (their boxes stay as they are); the next pass makes them again.
    static void forgetAll();

    // Counts the records the upload passes have looked at since the last reset (a test hook).
    static qint64 examined();
    static void countExamined(qint64 count = 1);
    static void resetExamined();

private:
    PendingUploads(Box* box, quint8 flagNumber, IsPending isPending);
};

// The records marked deleted (`deletedAt` set) that are still stored: the till's deletions whose
// DELETE has not been accepted by the backend yet (a record leaves its box once it has).
class PendingDeletes : public PendingKeys
{
    Q_OBJECT

public:
    // The box's index, made on first use. `dateNumber` is the stored field number of deletedAt;
    // `isPending` tells it from a built record (false for a record of another type).
    static PendingDeletes& of(Box* box, quint8 dateNumber, IsPending isPending);
    // The same index, awaited, its first scan a slice of the box per event-loop turn.
    static QCoro::Task<PendingDeletes*> whenSeeded(Box* box, quint8 dateNumber, IsPending isPending);
    static void forgetAll();

private:
    PendingDeletes(Box* box, quint8 dateNumber, IsPending isPending);
};
