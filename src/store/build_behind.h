#pragma once

#include <QPointer>
#include <chrono>
#include <qcoro/qcorotask.h>

class Box;

// Builds every record of a box not built yet, a slice per event-loop turn with at most `turn` of
// work in each, so that a large box's records are ready before a screen needs them all without
// freezing it meanwhile. Ends early, without error, when the box is closed or failed to open.
QCoro::Task<void> buildBehind(QPointer<Box> box, std::chrono::milliseconds turn = std::chrono::milliseconds(8));
