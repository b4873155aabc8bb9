#include "backend/record_fingerprint.h"
#include "backend/in_flight.h"

#include <QHash>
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

// How many writes of each record are out: an editor's and a pass's may overlap, and the record
// stays out until the last of them is answered.
QHash<const Record*, int>& requestsOut()
{
    static QHash<const Record*, int> records;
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

void mark(const Record* record, bool out)
{
    QHash<const Record*, int>& records = requestsOut();
    if (out) {
        ++records[record];
        return;
    }
    const auto it = records.find(record);
    if (it != records.end() && --*it <= 0)
        records.erase(it);
}

} // namespace in_flight
