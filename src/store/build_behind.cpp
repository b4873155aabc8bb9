#include "store/build_behind.h"

#include "store/box.h"

#include <QElapsedTimer>
#include <optional>
#include <qcoro/qcorotimer.h>

QCoro::Task<void> buildBehind(QPointer<Box> box, std::chrono::milliseconds turn)
{
    // Records built per call: a few milliseconds of work, so a turn ends close to its budget.
    constexpr qsizetype recordsPerCall = 200;
    if (!box)
        co_return;
    try {
        co_await box->whenOpen();
    } catch (const std::exception&) {
        co_return; // the opening's failure is reported where the box is used
    }
    std::optional<BoxKey> next;
    while (box && box->unbuiltCount() > 0) {
        QElapsedTimer spent;
        spent.start();
        do {
            next = box->buildSlice(next, recordsPerCall);
        } while (next && spent.elapsed() < turn.count());
        // Records written meanwhile are built as they are stored: one walk to the end builds all.
        if (!next)
            co_return;
        co_await QCoro::sleepFor(std::chrono::milliseconds(0));
    }
}
