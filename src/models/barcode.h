#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct BarcodeFields
{
    Maybe<QString> guid {};
    Maybe<QString> cguid {};
    Maybe<QString> sguid {};
    Maybe<QString> productGuid {};
    // Exactly as scanned or typed; empty until the user enters it.
    Maybe<QString> barcode {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// One code under which a product can be scanned.
class Barcode : public StoreObject, public BarcodeFields, public RecordJson<Barcode>
{
public:
    explicit Barcode(BarcodeFields fields = {})
        : BarcodeFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<Barcode>& fields();
};

TUVANE_RECORD_ADAPTER(Barcode, 42)
