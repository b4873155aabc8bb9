/*
 * Adds no rows: the tables passed in stay unchanged.
 */
#include "resources/utils/sync_rows.h"

void addOrganisationSyncRows(SyncTables&)
{
}
