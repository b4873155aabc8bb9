/*
 * Keeps three process-wide counters, keyed by record address or product guid, that say what is
 * open in an editor and which records have a save or delete running. Each hold or begin must be
 * matched by one release or end, which the Hold and Work classes do through their constructors and
 * destructors. An entry goes away when its count reaches zero, so a plain lookup answers the
 * questions.
 */
#include "blocs/open_editors.h"

#include <QHash>

namespace {

// One count per editor: two editors on one record both have to let it go.
QHash<const Record*, int>& openEditorCounts()
{
    static QHash<const Record*, int> records;
    return records;
}

QHash<QString, int>& openProductGuids()
{
    static QHash<QString, int> guids;
    return guids;
}

QHash<const Record*, int>& workCounts()
{
    static QHash<const Record*, int> records;
    return records;
}

} // namespace

namespace OpenEditors {

void hold(const Record* record)
{
    if (record)
        ++openEditorCounts()[record];
}

void release(const Record* record)
{
    const auto found = openEditorCounts().find(record);
    if (found == openEditorCounts().end())
        return;
    if (--found.value() <= 0)
        openEditorCounts().erase(found);
}

bool holds(const Record* record)
{
    return openEditorCounts().contains(record);
}

void holdProduct(const Record* product, const QString& guid)
{
    hold(product);
    if (!guid.isEmpty())
        ++openProductGuids()[guid];
}

void releaseProduct(const Record* product, const QString& guid)
{
    release(product);
    const auto found = openProductGuids().find(guid);
    if (found == openProductGuids().end())
        return;
    if (--found.value() <= 0)
        openProductGuids().erase(found);
}

bool holdsProductGuid(const QString& guid)
{
    return !guid.isEmpty() && openProductGuids().contains(guid);
}

void beginWork(const Record* record)
{
    if (record)
        ++workCounts()[record];
}

void endWork(const Record* record)
{
    const auto found = workCounts().find(record);
    if (found == workCounts().end())
        return;
    // Two works on one record go 2, 1, 0 and only the last step signals. The entry is erased
    // first, so a slot that calls isWorking(record) already gets false.
    if (--found.value() <= 0) {
        workCounts().erase(found);
        emit notifier().workEnded(record);
    }
}

bool isWorking(const Record* record)
{
    return record && workCounts().contains(record);
}

Notifier& notifier()
{
    static Notifier instance;
    return instance;
}

} // namespace OpenEditors
