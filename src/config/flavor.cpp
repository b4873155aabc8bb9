/*
 * Keeps the process-wide flavour in one file-local variable, production until setActiveFlavor() is
 * called, read and written without a lock.
 */
#include "config/flavor.h"

namespace {
Flavor s_activeFlavor = Flavor::production;
}

QString flavorText(Flavor flavor)
{
    switch (flavor) {
    case Flavor::production:
        return QStringLiteral("Flavor.production");
    case Flavor::qa:
        return QStringLiteral("Flavor.qa");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return {};
}

Flavor activeFlavor()
{
    return s_activeFlavor;
}

void setActiveFlavor(Flavor flavor)
{
    s_activeFlavor = flavor;
}
