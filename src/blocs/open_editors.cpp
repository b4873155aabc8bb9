#include "blocs/open_editors.h"

#include <QHash>

namespace {

// One count per editor: two editors on one record both have to let it go.
QHash<const Record*, int>& held()
{
    static QHash<const Record*, int> records;
    return records;
}

} // namespace

namespace OpenEditors {

void hold(const Record* record)
{
    if (record)
        ++held()[record];
}

void release(const Record* record)
{
    const auto found = held().find(record);
    if (found == held().end())
        return;
    if (--found.value() <= 0)
        held().erase(found);
}

bool holds(const Record* record)
{
    return held().contains(record);
}

} // namespace OpenEditors
