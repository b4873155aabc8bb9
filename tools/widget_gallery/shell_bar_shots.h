#pragma once

#include <QString>

// Renders the navigation bar, its user menu, the narrow bar with the tab bar and the pending-uploads
// screen for a signed-in user on a throw-away store, as PNG files into `folder`. Returns the exit code.
int grabShellBarShots(const QString& folder);
