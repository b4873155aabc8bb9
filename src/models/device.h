/*
 * Splits a device record into a plain aggregate of guid and dates, which the constructor takes
 * whole, and two sync flags, which start false and are set separately.
 */
#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct DeviceFields
{
    Maybe<QString> guid {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
};

// A device's guid and dates. Never read from JSON.
class Device : public StoreObject, public DeviceFields, public RecordJsonOut<Device>
{
public:
    explicit Device(DeviceFields fields = {})
        : DeviceFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<Device>& fields();
};

TUVANE_RECORD_ADAPTER(Device, 48)
