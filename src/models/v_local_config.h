#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The single record of this installation. Never read from JSON.
class VLocalConfig : public StoreObject, public RecordJsonOut<VLocalConfig>
{
public:
    // A fresh version-4 UUID and online; a stored record's values replace both when it is read.
    VLocalConfig();

    QString guid;
    // True while the last health check reached the backend.
    bool isOnline = true;

    static const FieldTable<VLocalConfig>& fields();
};

TUVANE_RECORD_ADAPTER(VLocalConfig, 39)
