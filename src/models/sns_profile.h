#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters; `cguid` and `sguid` are assigned afterwards.
struct SNSProfileFields
{
    std::optional<qint64> id {};
    std::optional<QString> guid {};
    // The device's push-messaging id.
    std::optional<QString> fcmGuid {};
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

    std::optional<QString> cguid;
    std::optional<QString> sguid;

    static const FieldTable<SNSProfile>& fields();
};

TUVANE_RECORD_ADAPTER(SNSProfile, 16)
