#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct GeneralSettingFields
{
    Maybe<QString> guid {};
    Maybe<QString> cguid {};
    Maybe<QString> sguid {};
    // The setting's key, such as "auto_print_receipts".
    Maybe<QString> setting {};
    // "1" is on for a switch.
    Maybe<QString> value {};
    // 1 while in force; 0 once removed, when `value` is the empty text.
    Maybe<qint64> active {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// One named setting of a company and site. A switch is on when its record exists, is active and holds "1".
class GeneralSetting : public StoreObject, public GeneralSettingFields, public RecordJson<GeneralSetting>
{
public:
    explicit GeneralSetting(GeneralSettingFields fields = {})
        : GeneralSettingFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<GeneralSetting>& fields();
};

TUVANE_RECORD_ADAPTER(GeneralSetting, 43)
