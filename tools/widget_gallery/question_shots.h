#pragma once

#include <QString>

// Renders the kit's question dialog over the Support and Software Updates sections (the share,
// update, install and discard questions) and the toast of a link the machine would not open,
// light and dark, wide and narrow, as PNG files into `folder`. Returns the exit code.
int grabQuestionShots(const QString& folder);
