#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Record;
class ScreenContext;

// The boxes each flow empties, in the order it empties them.
QStringList signOutBoxes();
QStringList storeSwitchBoxes();

// Empties the box except the records that are not uploaded yet: a till never drops a sale,
// tender or cash-up the backend has not got. Returns how many records stayed. A year of records
// is judged and deleted a slice per event-loop turn; a kill midway loses no unsent record.
QCoro::Task<int> emptyBoxKeepingUnsent(QString boxName);

struct SiteDataCleared
{
    // Records kept because they are not uploaded yet.
    int kept = 0;
    // What they are, by kind, in the order the boxes were cleared: "1 sale", "2 sale lines".
    QStringList keptKinds;
};

// How many trading and catalogue records the backend does not have yet (the ones sign-out keeps).
int unsentRecordCount();
// The same records, each with the name of its box.
void forEachUnsentRecord(const std::function<void(const QString& boxName, const std::shared_ptr<Record>&)>& visit);

// The notice when unsent records stay on the till.
QString keptRecordsMessage(int kept);
// The same, naming what is kept: "1 record is not uploaded yet (1 sale). It stays ...".
QString keptRecordsMessage(int kept, const QStringList& kinds);
// Signing out, where nothing is sent until someone signs in again: "11 records are not sent yet
// (...). They are sent at the next sign-in."
QString signOutKeptMessage(int kept, const QStringList& kinds);
// "1 sale", "3 payments": the records of a box as the sign-out names them.
QString keptKindText(const QString& boxName, int count);
// The customers whose balance change this till still owes the backend (its last write of it in
// doubt or guarded included) and that no person is asked to check: they live beside the boxes and
// stay through a sign-out, and a later pass settles each of them once its hold is over.
int balancesStillOwed();

// The shared start of both flows: the upload pass (bounded), then the boxes in order. Tells the
// screen how many unsent records stay.
QCoro::Task<SiteDataCleared> clearTradingData(std::shared_ptr<ScreenContext> context, QStringList boxes,
    std::chrono::milliseconds uploadBound, bool signingOut = false);

// Sign-out: trading data, user permissions, every user (signed in and technician flags), the
// signed-in site and its checksum's site half. The caller then returns to sign-in.
QCoro::Task<SiteDataCleared> signOutData(std::shared_ptr<ScreenContext> context, std::chrono::milliseconds uploadBound);
// Store switching: trading data and the catalogue, the signed-in site and its checksum's site
// half; the user and the user permissions stay.
QCoro::Task<SiteDataCleared> switchStoreData(
    std::shared_ptr<ScreenContext> context, std::chrono::milliseconds uploadBound);
