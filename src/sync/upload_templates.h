#pragma once

// The uploader template of the upload pass. A family turns one spec per record type into a row:
//
//   tables.uploads.push_back(uploadRow<Brand>({
//       .uploader = "uploadBrandData", .order = 8, .box = storeBox("brandBox"),
//       .selects = [](const Brand& b) { return !b.isUploaded; },
//       .insert = [](auto b) { return service<BrandBloc>().insertBrandConveyan(b); },
//       .update = [](auto b) { return service<BrandBloc>().updateBrandConveyan(b); },
//       .fallbackLine = "Something when attempting to sync brandValues"}));
//
// The insert and update calls are the owning service's write-through: they complete once the
// reply has been handled (the service's success hook sets the sync flags and saves). The engine:
// - starts the write of every selected record without waiting (awaitsEach: one after another) and
//   waits for them all before the pass ends;
// - never starts a record whose request is still in flight (from this pass or another);
// - catches and logs the failure of one record and goes on with the next;
// - takes a copy of the record's stored fields (all but the sync flags and the dates the success
//   hook stamps) before the request and compares it after the reply: when the record changed
//   meanwhile, the success hook's flags are taken back (isUploaded and isSynced false, saved), so
//   the edit goes up with the next pass instead of being counted as sent.

#include "backend/in_flight.h"
#include "backend/owner_guard.h"
#include "backend/pending_uploads.h"
#include "backend/record_fingerprint.h"
#include "backend/sync_log.h"
#include "blocs/screen_context.h"
#include "store/box.h"
#include "store/store_value.h"
#include "sync/sync_rows.h"

#include <QElapsedTimer>
#include <QSet>
#include <algorithm>
#include <chrono>
#include <iterator>
#include <qcoro/qcorotimer.h>

enum class UploadWrite { insert, update, none };

template<class T> struct UploadSpec
{
    QString uploader;
    double order = 0;
    std::function<Box*()> box;
    // Asked of records not uploaded yet (a pass looks at those alone), and of uploaded ones whose
    // edit cleared only isSynced as if they were not uploaded: those go as updates only.
    std::function<bool(const T&)> selects;
    // Records it would send that wait for now (open in an editor, or belonging to a product that
    // is): the pass counts them as held back, so that nothing takes it as having nothing to send.
    std::function<bool(const T&)> heldBack;
    // By default: insert when createdAt is empty, update when it is set, nothing once isSynced.
    std::function<UploadWrite(const T&)> write;
    std::function<QCoro::Task<void>(std::shared_ptr<T>)> insert;
    std::function<QCoro::Task<void>(std::shared_ptr<T>)> update;
    QString fallbackLine;
    // Wait for each record's write before the next (products).
    bool awaitsEach = false;
    // Wait for the writes the pass has started so far before choosing: a sale's lines and tenders
    // go once the backend knows the sale, in the same pass.
    bool afterEarlierWrites = false;
    bool cardTerminalAdvice = false;
};

// One run of uploaders: the writes it started, waited for at its end.
class UploadPass
{
public:
    UploadPass() = default;
    UploadPass(const UploadPass&) = delete;
    UploadPass& operator=(const UploadPass&) = delete;

    // Starts a write now; waited for by finish().
    void start(QCoro::Task<void>&& write);
    QCoro::Task<void> finish();
    int started() const { return m_started; }
    // Records the pass would have sent but left for later (held in an editor, or in flight).
    void noteHeldBack() { ++m_heldBack; }
    int heldBack() const { return m_heldBack; }

    // Process-wide: records whose request has not been answered yet.
    static bool isInFlight(const Record* record) { return in_flight::isOut(record); }
    static int inFlightCount() { return in_flight::count(); }
    static void setInFlight(const Record* record, bool inFlight) { in_flight::mark(record, inFlight); }

private:
    std::vector<QCoro::Task<void>> m_writes;
    int m_started = 0;
    int m_heldBack = 0;
};

namespace sync_detail {

// How long an uploader starts writes before it lets the event loop run.
constexpr qint64 kUploadSliceMs = 8;
// How many writes of the upload passes are out at once, at most: the connections Qt opens to one
// host. A request beyond those would wait in Qt's queue with its transfer timeout already running.
constexpr int kMaxUploadsInFlight = 6;

void logUploadFailure(const QString& uploader, const QString& guid, std::exception_ptr error);

// The guid named in the pass's lines; records without one (product-tag joins) are named by nothing.
template<class T> QString uploadGuid(const T& record)
{
    if constexpr (requires { record.guid; })
        return record.guid.value_or(QString());
    else
        return QString();
}

// The stored field number of the record's isUploaded flag; -1 for a type without one.
template<class T> int uploadedFlagNumber()
{
    if constexpr (requires(const T& record) { record.isUploaded; }) {
        static const int number = T::fields().storedNumberOf("isUploaded");
        return number;
    } else {
        return -1;
    }
}

// An uploaded record whose edit cleared only isSynced: the backend holds an older version of it.
template<class T> bool owesOnlyAnUpdate(const T& record)
{
    if constexpr (requires {
                      record.isUploaded;
                      record.isSynced;
                  })
        return record.isUploaded && !record.isSynced;
    else
        return false;
}

// The stored field number of the record's isSynced flag; -1 for a type without one.
template<class T> int syncedFlagNumber()
{
    if constexpr (requires(const T& record) {
                      record.isSynced;
                      record.isUploaded;
                  }) {
        static const int number = T::fields().storedNumberOf("isSynced");
        return number;
    } else {
        return -1;
    }
}

// Whether the row selects the record as it would once not uploaded: its other rules (live, status,
// parent) still hold for an uploaded record whose edit cleared only isSynced.
template<class T> bool selectedForUpload(const UploadSpec<T>& spec, T& record)
{
    if (!owesOnlyAnUpdate(record))
        return spec.selects(record);
    record.isUploaded = false;
    const bool selected = spec.selects(record);
    record.isUploaded = true;
    return selected;
}

template<class T> UploadWrite defaultUploadWrite(const T& record)
{
    if (record.isSynced)
        return UploadWrite::none;
    if constexpr (requires { record.createdAt; })
        return record.createdAt.isValid() ? UploadWrite::update : UploadWrite::insert;
    else
        return UploadWrite::insert;
}

template<class T>
QCoro::Task<void> sendOne(
    std::function<QCoro::Task<void>(std::shared_ptr<T>)> send, std::shared_ptr<T> record, QString uploader)
{
    UploadPass::setInFlight(record.get(), true);
    const std::vector<StoreValue> before = uploadFingerprint(*record);
    try {
        co_await send(record);
    } catch (...) {
        logUploadFailure(uploader, uploadGuid(*record), std::current_exception());
    }
    UploadPass::setInFlight(record.get(), false);
    if (uploadFingerprint(*record) != before && (record->isUploaded || record->isSynced)) {
        qCDebug(lcSync).noquote()
            << QStringLiteral("Changed while uploading, sent again next time: %1").arg(uploadGuid(*record));
        record->isUploaded = false;
        record->isSynced = false;
        if (record->isInBox()) {
            try {
                record->save();
            } catch (...) {
                logUploadFailure(uploader, uploadGuid(*record), std::current_exception());
            }
        }
    }
}

template<class T> QCoro::Task<void> runUploader(std::shared_ptr<const UploadSpec<T>> spec, UploadPass& pass)
{
    // The till can close while the uploader waits (a restart, a sign-out). The records it chose
    // are of a store that has gone: sent through the services of the next start, their answers
    // would mark nothing there, and that start would insert them a second time.
    const OwnerGuard services = OwnerGuard::ofServices();
    if (spec->afterEarlierWrites)
        co_await pass.finish();
    if (!services)
        co_return;
    // A box still being read behind the sign-in screen is waited for, never blocked on.
    Box* box = co_await openedBox(spec->box());
    if (!services)
        co_return;
    QElapsedTimer chosenIn;
    chosenIn.start();
    std::vector<std::shared_ptr<T>> selected;
    const auto consider = [&](std::shared_ptr<T> record) {
        PendingUploads::countExamined();
        if (!selectedForUpload(*spec, *record))
            return;
        if (UploadPass::isInFlight(record.get()) || (spec->heldBack && spec->heldBack(*record))) {
            pass.noteHeldBack();
            return;
        }
        selected.push_back(std::move(record));
    };
    if (const int flag = uploadedFlagNumber<T>(); flag >= 0) {
        // A year's sales are read a slice per turn, the first time a pass asks.
        PendingUploads& pending = *co_await PendingUploads::whenSeeded(box, quint8(flag), [](const Record& record) {
            const auto* typed = dynamic_cast<const T*>(&record);
            return typed && !typed->isUploaded;
        });
        if (!services)
            co_return;
        std::vector<BoxKey> keys = pending.keys();
        // Uploaded records edited since with only isSynced cleared owe the backend their update.
        if (const int synced = syncedFlagNumber<T>(); synced >= 0) {
            PendingUploads& edited
                = *co_await PendingUploads::whenSeeded(box, quint8(synced), [](const Record& record) {
                      const auto* typed = dynamic_cast<const T*>(&record);
                      return typed && typed->isUploaded && !typed->isSynced;
                  });
            if (!services)
                co_return;
            // The first index has followed the writes made while the second was read.
            keys = pending.keys();
            std::vector<BoxKey> merged;
            const std::vector<BoxKey> more = edited.keys();
            std::set_union(keys.begin(), keys.end(), more.begin(), more.end(), std::back_inserter(merged));
            keys = std::move(merged);
        }
        // A day offline is thousands of records to build and ask: the event loop gets its turns
        // while they are chosen too.
        QElapsedTimer sinceTurn;
        sinceTurn.start();
        for (const BoxKey& key : keys) {
            if (sinceTurn.elapsed() >= kUploadSliceMs) {
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
                if (!services)
                    co_return;
                sinceTurn.restart();
            }
            if (auto record = box->getAs<T>(key))
                consider(std::move(record));
        }
    } else {
        for (std::shared_ptr<T>& record : box->valuesAs<T>())
            consider(std::move(record));
    }
    qCDebug(lcSync).noquote() << QStringLiteral("%1: %2 to send, chosen in %3 ms")
                                     .arg(spec->uploader)
                                     .arg(selected.size())
                                     .arg(double(chosenIn.nsecsElapsed()) / 1e6, 0, 'f', 1);
    // A day offline is thousands of records: the event loop gets a turn every few milliseconds.
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    for (std::shared_ptr<T>& record : selected) {
        bool waited = false;
        if (sinceTurn.elapsed() >= kUploadSliceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            waited = true;
        }
        // Requests queued behind the few connections to the backend would run out their timeout
        // before they are even sent: a pass keeps a bounded number out at once.
        while (!spec->awaitsEach && UploadPass::inFlightCount() >= kMaxUploadsInFlight) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(2));
            waited = true;
        }
        if (!services)
            co_return;
        // Chosen turns ago: its box may have let it go since (deleted, or the store closed).
        if (!record->isInBox())
            continue;
        if (waited) {
            sinceTurn.restart();
            // Another pass, or the record's owner, may have settled it meanwhile.
            if (!selectedForUpload(*spec, *record))
                continue;
        }
        UploadWrite write = spec->write ? spec->write(*record) : defaultUploadWrite(*record);
        // The backend holds the record: never a second insert of it.
        if (owesOnlyAnUpdate(*record) && write == UploadWrite::insert)
            write = UploadWrite::none;
        const auto& send = write == UploadWrite::insert ? spec->insert : spec->update;
        if (write == UploadWrite::none || !send) {
            qCDebug(lcSync).noquote() << spec->fallbackLine;
            continue;
        }
        if (UploadPass::isInFlight(record.get()) || (spec->heldBack && spec->heldBack(*record))) {
            pass.noteHeldBack();
            continue;
        }
        if (spec->awaitsEach)
            co_await sendOne<T>(send, record, spec->uploader);
        else
            pass.start(sendOne<T>(send, record, spec->uploader));
    }
}

} // namespace sync_detail

template<class T> UploadRow uploadRow(UploadSpec<T> spec)
{
    auto shared = std::make_shared<const UploadSpec<T>>(std::move(spec));
    return UploadRow {shared->uploader, shared->order, shared->cardTerminalAdvice,
        [shared](ScreenContext&, UploadPass& pass) { return sync_detail::runUploader<T>(shared, pass); }};
}
