#pragma once

// A write's success marks only the version it sent. Every service that writes a record through
// takes the record's version before the request and asks it again when the answer comes: a
// record changed meanwhile (a customer's balance moved by a payment while an editor's PATCH was
// out) is on the backend, but not as it is now, and keeps owing its update to the upload pass.
//
//   const SentVersion<Brand> sent(*brand);
//   const WriteResult result = co_await writeThrough(...);
//   if (self && result.succeeded) {
//       const bool changed = sent.changedSince(*brand);
//       co_await updateBrandSync(brand);   // both flags, createdAt
//       sent.keepOwedIf(changed, *brand);
//   }

#include "backend/record_fingerprint.h"

#include <vector>

template<class T> class SentVersion
{
public:
    explicit SentVersion(const T& record)
        : m_sent(sync_detail::uploadFingerprint(record))
    { }

    // Whether the record holds other values than those sent (flags and upload stamps aside).
    bool changedSince(const T& record) const { return sync_detail::uploadFingerprint(record) != m_sent; }

    // After the success marks are set: a changed record keeps owing its update. A save that
    // fails is left to the caller's own handling of the store.
    void keepOwedIf(bool changed, T& record) const
    {
        if (!changed || !record.isInBox())
            return;
        record.isSynced = false;
        record.save();
    }

private:
    std::vector<StoreValue> m_sent;
};
