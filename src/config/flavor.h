#pragma once

#include <QString>

// Which backend the process talks to, and whether analytics are sent.
enum class Flavor { production, qa };

// "Flavor.production", "Flavor.qa".
QString flavorText(Flavor flavor);

// The flavour of the running process; `main` sets it once at start.
Flavor activeFlavor();
void setActiveFlavor(Flavor flavor);
