#pragma once

#include "platform/open_outcome.h"

class QWidget;

// What the user reads when the machine would not open an address or a saved file.
QString openFailureTitle(const OpenFailure& failure);
QString openFailureMessage(const OpenFailure& failure);

// Shows every open failure as a toast over the active window, or else over `root`'s window. The
// root stack installs it for the application, and removes its root as it goes.
void installOpenFailureToasts(QWidget* root);
void removeOpenFailureToasts(QWidget* root);
