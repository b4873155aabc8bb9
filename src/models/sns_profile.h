#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters; `cguid` and `sguid` are assigned afterwards.
struct SNSProfileFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    // The device's push-messaging id.
    Maybe<QString> fcmGuid {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// A push-messaging profile. A plain value: its box holds it, but it knows neither box nor key.
class SNSProfile : public Record, public SNSProfileFields, public RecordJsonOut<SNSProfile>
{
public:
    explicit SNSProfile(SNSProfileFields fields = {})
        : SNSProfileFields(std::move(fields))
    { }

    Maybe<QString> cguid;
    Maybe<QString> sguid;

    static const FieldTable<SNSProfile>& fields();
};

TUVANE_RECORD_ADAPTER(SNSProfile, 16)
