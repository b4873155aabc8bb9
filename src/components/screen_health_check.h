#pragma once

#include <qcoro/qcorotask.h>

class QWidget;

// The health check started from a screen of the kit (a list's refresh): the application's view of
// the connection for that screen, defined where the application is.
QCoro::Task<void> screenHealthCheck(QWidget* screen);
