/*
 * Turns an advice kind into its qualified text; a value outside the enum gives an empty string.
 */
#include "models/adv_type.h"

QString advTypeText(AdvType type)
{
    switch (type) {
    case AdvType::finalise:
        return QStringLiteral("AdvType.finalise");
    case AdvType::reverse:
        return QStringLiteral("AdvType.reverse");
    }
    return {};
}
