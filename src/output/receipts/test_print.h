#pragma once

#include <QByteArray>

// The printer card's test slip: both headings, rules of 42 and 48 columns and the printable ASCII
// set in bold and in normal weight.
QByteArray buildPrintTest();
// The same for a printer of `lineWidth` columns: only the rules that fit its paper, so a 42-column
// printer does not wrap the 48-column rule onto a second line.
QByteArray buildPrintTest(int lineWidth);
