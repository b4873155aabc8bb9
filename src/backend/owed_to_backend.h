#pragma once

// Whether a record is still owed to the backend: never sent, or sent and changed here since
// (isSynced cleared: a line's quantity, a voided payment), which the upload pass sends as an
// update of what the backend holds.
template<class T> bool owesTheBackend(const T& record)
{
    if constexpr (requires { record.isSynced; })
        return !record.isUploaded || !record.isSynced;
    else
        return !record.isUploaded;
}
