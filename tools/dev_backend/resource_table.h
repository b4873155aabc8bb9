#pragma once

#include <QString>

enum class ChecksumScope { none, company, site };

// One record list the stand-in keeps. A later endpoint is one more row.
struct ResourceRow
{
    const char* path;
    const char* listKey;
    // The key of the change stamp this list moves in "/checksums", or nullptr.
    const char* checksumKey;
    ChecksumScope scope;
    // DELETE stamps deleted_at instead of removing, so change reads can see it.
    bool softDelete;
};

const ResourceRow* findResource(const QString& path);
// Every row, for persistence and listing.
const ResourceRow* resourcesBegin();
const ResourceRow* resourcesEnd();
