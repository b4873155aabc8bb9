#pragma once

#include <QByteArray>

// The drawer kick as a slip of its own: initialise, then pulse connector pin 2 (100 ms on, 100 ms off).
QByteArray openCashDrawer();
