/*
 * Lists a Device's fields in a table built on the first call and returned by reference after that.
 * No entry names an input key or conversion.
 */
#include "models/device.h"

const FieldTable<Device>& Device::fields()
{
    using F = FieldTable<Device>;
    // Unlike most records, toJson writes the sync flags.
    static const F table(QStringLiteral("Device"),
        {
            F::field<&Device::guid>(0, "guid"),
            F::field<&Device::createdAt>(1, "createdAt"),
            F::field<&Device::updatedAt>(2, "updatedAt"),
            F::field<&Device::deletedAt>(3, "deletedAt"),
            F::field<&Device::isUploaded>(4, "isUploaded"),
            F::field<&Device::isSynced>(5, "isSynced"),
        });
    return table;
}
