#pragma once

#include <QString>
#include <qcoro/qcorotask.h>

// Starts a task that nobody awaits. Whatever it throws is logged under `what` and goes no further:
// nothing may escape to the event loop.
void runDetached(QCoro::Task<void>&& task, const QString& what);
