/*
 * Gives the installation's record its starting guid and its field table.
 */
#include "models/v_local_config.h"

#include <QUuid>

VLocalConfig::VLocalConfig()
    : guid(QUuid::createUuid().toString(QUuid::WithoutBraces))
{ }

const FieldTable<VLocalConfig>& VLocalConfig::fields()
{
    using F = FieldTable<VLocalConfig>;
    // No entry names a JSON key, as this record has no JSON input.
    static const F table(QStringLiteral("VLocalConfig"),
        {
            F::field<&VLocalConfig::guid>(0, "guid"),
            F::field<&VLocalConfig::isOnline>(1, "isOnline"),
        });
    return table;
}
