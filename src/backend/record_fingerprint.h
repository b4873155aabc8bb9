#pragma once

// What a write sent, told apart from what the write itself stamps: the services compare a record
// before and after a request with it, and the upload pass does the same.

#include "store/store_value.h"

#include <cstddef>
#include <vector>

namespace sync_detail {

// The fields the backend's answer or the upload stamps (the sync flags, createdAt, updatedAt).
bool isStampedByUpload(const char* fieldName);

// The stored fields an edit may change: everything but the sync flags and the upload's stamps.
template<class T> std::vector<StoreValue> uploadFingerprint(const T& record)
{
    const auto& table = T::fields();
    std::vector<StoreValue> values;
    values.reserve(std::size_t(table.storedCount()));
    for (int i = 0; i < table.storedCount(); ++i) {
        const auto& field = table.stored(i);
        if (!isStampedByUpload(field.name))
            values.push_back(field.get(record));
    }
    return values;
}

} // namespace sync_detail
