#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class Store;

// The boxes the wipe before another company's sign-in (or a sign-up) empties, in that order.
// General settings, card-terminal advices, promotions, promotion products and devices stay.
const QStringList& wipedBoxNames();

// Records in those boxes that the backend has not accepted yet (isUploaded false).
int countNotUploaded(Store& store);

class WipeError : public std::runtime_error
{
public:
    explicit WipeError(const QString& message)
        : std::runtime_error(message.toStdString())
    { }
    QString message() const { return QString::fromUtf8(what()); }
};

// Copies the files of the wiped boxes into "recovery/<yyyyMMdd-HHmmss>-wipe/" of the store folder
// and returns that folder. Fails with WipeError when a file cannot be copied.
QString backupWipedBoxes(Store& store);

// The wipe: the upload pass first (awaited; a failure is logged and the wipe goes on, since the
// backup keeps what it could not send), then the backup, then each box emptied in order. A failed
// backup empties nothing; a box that cannot be emptied stops the wipe there. Both fail with
// WipeError, and so does a second wipe while one runs. The built-in tax types are put back at the
// end. Returns the backup folder.
QCoro::Task<QString> clearStoredData(Store& store, std::function<QCoro::Task<void>()> uploadPass);
