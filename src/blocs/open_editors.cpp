#include "blocs/open_editors.h"

#include <QHash>

namespace {

// One count per editor: two editors on one record both have to let it go.
QHash<const Record*, int>& openEditorCounts()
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

} // namespace OpenEditors
