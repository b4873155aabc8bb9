/*
 * Counts live holds in one process-wide counter and queues callbacks until the last Scope ends or
 * the limit, measured from the first of them, runs out. Both events empty the queue through
 * resumeWaiting(), and each callback then runs from a zero timer, so never inside the call that
 * released it.
 */
#include "blocs/foreground_hold.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <utility>
#include <vector>

namespace ForegroundHold {

namespace {

struct Waiting
{
    QPointer<QObject> context;
    std::function<void()> resume;
};

int g_holds = 0;
QElapsedTimer g_since;
std::vector<Waiting> g_waiting;

void resumeWaiting()
{
    // The queue is emptied before anything is posted, so a second release finds nothing to run
    // twice.
    std::vector<Waiting> waiting = std::exchange(g_waiting, {});
    for (Waiting& one : waiting) {
        if (one.context)
            QTimer::singleShot(0, one.context, std::move(one.resume));
    }
}

} // namespace

Scope::Scope()
{
    if (g_holds++ == 0) {
        g_since.start();
        // The longest a hold lasts; an earlier hold's deadline finds this one still held.
        if (QCoreApplication* app = QCoreApplication::instance()) {
            QTimer::singleShot(kLongest, app, [] {
                if (!isHeld())
                    resumeWaiting();
            });
        }
    }
}

Scope::~Scope()
{
    if (--g_holds == 0)
        resumeWaiting();
}

bool isHeld()
{
    // Past the limit this says free even while Scopes live; nested ones do not restart the clock.
    return g_holds > 0 && g_since.isValid() && g_since.elapsed() < kLongest.count();
}

void whenFree(QObject* context, std::function<void()> resume)
{
    if (!context)
        return;
    if (!isHeld()) {
        QTimer::singleShot(0, context, std::move(resume));
        return;
    }
    g_waiting.push_back({context, std::move(resume)});
}

} // namespace ForegroundHold
