#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of Advise. Callers always give guid, cguid, sguid, xml, mid and tid.
struct AdviseFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    // "0000" when no company or site is signed in.
    Maybe<QString> cguid {};
    Maybe<QString> sguid {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    // When the card-payment service approved the advice; empty while it is still pending.
    QDateTime deletedAt {};
    // The whole advice request message, exactly as it is sent to the card-payment service.
    QString xml {};
    Maybe<qint64> status {};
    Maybe<QString> mid {};
    Maybe<QString> tid {};
};

// A card-terminal advice waiting in the store-and-forward queue. Unlike the other records its JSON
// is camelCase both ways, its dates ISO 8601 both ways, and it reads its sync flags from JSON.
class Advise : public StoreObject, public AdviseFields, public RecordJson<Advise>
{
public:
    explicit Advise(AdviseFields fields = {})
        : AdviseFields(std::move(fields))
    { }

    bool isSynced = false;
    bool isUploaded = false;

    static const FieldTable<Advise>& fields();
};

TUVANE_RECORD_ADAPTER(Advise, 44)
