/*
 * Tells which record fields an upload stamps, and keeps one set of the records whose request is
 * still out.
 */
#include "resources/utils/backend/record_fingerprint.h"
#include "resources/utils/backend/in_flight.h"

#include <QSet>
#include <cstring>

namespace sync_detail {

bool isStampedByUpload(const char* fieldName)
{
    static const char* const stamped[] = {"isUploaded", "isSynced", "createdAt", "updatedAt"};
    for (const char* name : stamped) {
        if (std::strcmp(name, fieldName) == 0)
            return true;
    }
    return false;
}

} // namespace sync_detail

namespace {

QSet<const Record*>& requestsOut()
{
    static QSet<const Record*> records;
    return records;
}

} // namespace

namespace in_flight {

bool isOut(const Record* record)
{
    return requestsOut().contains(record);
}

int count()
{
    return int(requestsOut().size());
}

// Marks are not counted: marking twice and clearing once leaves the record unmarked. Entries are
// bare addresses, so a mark left on a freed record would apply to a new one at the same address.
void mark(const Record* record, bool out)
{
    if (out)
        requestsOut().insert(record);
    else
        requestsOut().remove(record);
}

} // namespace in_flight
