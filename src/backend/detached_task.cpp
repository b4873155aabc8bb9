#include "backend/detached_task.h"

#include "backend/backend_log.h"

namespace {

QCoro::Task<void> guarded(QCoro::Task<void> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception& e) {
        qCWarning(lcBackend).noquote() << what + QStringLiteral(": ") + QString::fromUtf8(e.what());
    } catch (...) {
        qCWarning(lcBackend).noquote() << what + QStringLiteral(": unknown error");
    }
}

} // namespace

void runDetached(QCoro::Task<void>&& task, const QString& what)
{
    // The returned task is dropped at once; QCoro keeps its frame alive until it finishes.
    guarded(std::move(task), what);
}
