#pragma once

#include <QByteArray>

// The printer card's test slip: both headings, rules of 42 and 48 columns and the printable ASCII
// set in bold and in normal weight.
QByteArray buildPrintTest();
