#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct VImageFields
{
    Maybe<qint64> id {};
    // guid of the owner record; downloads match images by it.
    Maybe<QString> guid {};
    Maybe<QString> cguid {};
    Maybe<QString> url {};
    // As the backend reports it, kept unchanged.
    Maybe<QString> size {};
    // The backend's live code, kept unchanged.
    Maybe<qint64> live {};
    // Kind of owner: "Product", "User", "Community" or "Site".
    Maybe<QString> type {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// The backend's record of an uploaded image; never created on the till.
class VImage : public StoreObject, public VImageFields, public RecordJson<VImage>
{
public:
    explicit VImage(VImageFields fields = {})
        : VImageFields(std::move(fields))
    { }

    static const FieldTable<VImage>& fields();
};

TUVANE_RECORD_ADAPTER(VImage, 38)
