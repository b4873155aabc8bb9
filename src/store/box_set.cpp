/*
 * Opens a group of boxes together and, if that fails, sets their files aside and tries once more.
 * The first attempt's error only triggers the recovery; the second attempt's error reaches the
 * caller. The name lists are taken by value because a coroutine may outlive its caller's
 * arguments.
 */
#include "store/box_set.h"

#include "store/box.h"
#include "store/store.h"
#include "store/store_error.h"
#include "store/store_log.h"

#include <QDateTime>
#include <QDir>
#include <optional>
#include <vector>

QCoro::Task<void> openBoxes(Store& store, QStringList names)
{
    // Each task starts running when it is made, so all openings are under way before the first is
    // awaited.
    std::vector<QCoro::Task<Box*>> openings;
    openings.reserve(names.size());
    for (const QString& name : names)
        openings.push_back(store.openBox(name));

    std::optional<StoreError> firstFailure;
    for (std::size_t i = 0; i < openings.size(); ++i) {
        // Catching here keeps the loop waiting for the remaining boxes. The error kept is the
        // first in the order of `names`, not in time.
        try {
            co_await openings[i];
        } catch (const StoreError& e) {
            qCWarning(lcStore).noquote() << "Box" << names[qsizetype(i)] << "failed to open:" << e.message();
            if (!firstFailure)
                firstFailure = e;
        }
    }
    if (firstFailure) {
        qCWarning(lcStore).noquote() << "Initialising the local store failed:" << firstFailure->message();
        throw *firstFailure;
    }
}

QString moveBoxesToRecovery(Store& store, const QStringList& names)
{
    // The milliseconds keep two recoveries within one second from sharing a folder.
    const QString folder = QDir(store.folder())
                               .filePath(QStringLiteral("recovery/")
                                   + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
    const QStringList failures = store.moveBoxFiles(names, folder);
    for (const QString& failure : failures)
        qCWarning(lcStore).noquote() << "Failed to clear box" << failure;
    if (failures.size() < names.size())
        qCWarning(lcStore).noquote() << "The box files were moved to" << folder;
    return folder;
}

QCoro::Task<void> recoverBoxes(Store& store, QStringList names)
{
    qCWarning(lcStore) << "Initialising the local store failed; attempting recovery";
    moveBoxesToRecovery(store, names);
    try {
        co_await openBoxes(store, names);
    } catch (const StoreError& e) {
        qCWarning(lcStore).noquote() << "Initialising the local store failed again after recovery:" << e.message();
        throw;
    }
}

QCoro::Task<void> openBoxesWithRecovery(Store& store, QStringList names)
{
    try {
        co_await openBoxes(store, names);
        co_return;
    } catch (const StoreError&) { }
    // Stands outside the handler because `co_await` is not allowed inside a catch block.
    co_await recoverBoxes(store, std::move(names));
}
