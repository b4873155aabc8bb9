#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

class Store;

// Opens every named box at once and waits for all of them; fails with the first failure once
// every opening has finished.
QCoro::Task<void> openBoxes(Store& store, QStringList names);

// Opens the boxes; when that fails, moves their files into recovery/<date-time>/ in the store
// folder (never deleting them) and opens them again, once. Fails when the second opening fails.
QCoro::Task<void> openBoxesWithRecovery(Store& store, QStringList names);

// The recovery alone, after an opening of the boxes failed: moves their files aside and opens
// them again, once (every opening must have ended).
QCoro::Task<void> recoverBoxes(Store& store, QStringList names);

// Closes the boxes and moves their files aside; returns the folder they went to.
QString moveBoxesToRecovery(Store& store, const QStringList& names);
