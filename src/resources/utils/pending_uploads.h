#pragma once

#include "store/box.h"

#include <QObject>
#include <functional>
#include <set>
#include <vector>

// The keys of one box whose records have not been uploaded yet, so an upload pass looks at those
// alone instead of every record of a sales history. Made at a box's first pass: the stored flag is
// read from the records' bytes without building them (a record already built is asked itself).
// From then on it follows every write of the box key by key (keysWritten): a record stored unsent
// (new, or edited back to unsent) joins, one stored as sent, deleted or cleared away leaves. It may
// hold a key whose record turned out sent after all; the pass checks each record anyway.
class PendingUploads : public QObject
{
    Q_OBJECT

public:
    using IsPending = std::function<bool(const Record&)>;

    // The box's index, made on first use. `flagNumber` is the stored field number of the flag that
    // says sent; `isPending` tells it from a built record (false for a record of another type).
    static PendingUploads& of(Box* box, quint8 flagNumber, IsPending isPending);
    // Forgets every index (their boxes stay as they are); the next pass makes them again.
    static void forgetAll();

    // In key order.
    std::vector<BoxKey> keys() const { return {m_keys.begin(), m_keys.end()}; }
    qsizetype size() const { return qsizetype(m_keys.size()); }

    // Counts the records the upload passes have looked at since the last reset (a test hook).
    static qint64 examined();
    static void countExamined(qint64 count = 1);
    static void resetExamined();

private:
    PendingUploads(Box* box, quint8 flagNumber, IsPending isPending);
    void seed();
    void follow(const QList<BoxKey>& keys);

    Box* m_box;
    quint8 m_flagNumber;
    IsPending m_isPending;
    std::set<BoxKey> m_keys;
};
