#include "sync/upload_templates.h"

namespace sync_detail {

namespace {

QCoro::Task<void> sendOne(
    std::shared_ptr<const UploadType> type, UploadWrite write, std::shared_ptr<StoreObject> record)
{
    UploadPass::setInFlight(record.get(), true);
    const std::vector<StoreValue> before = type->fingerprint(*record);
    try {
        co_await type->send(write, record);
    } catch (...) {
        logUploadFailure(type->uploader, type->guid(*record), std::current_exception());
    }
    UploadPass::setInFlight(record.get(), false);
    if (type->fingerprint(*record) != before && type->sentFlagsSet(*record)) {
        qCDebug(lcSync).noquote()
            << QStringLiteral("Changed while uploading, sent again next time: %1").arg(type->guid(*record));
        type->clearSentFlags(*record);
        if (record->isInBox()) {
            try {
                record->save();
            } catch (...) {
                logUploadFailure(type->uploader, type->guid(*record), std::current_exception());
            }
        }
    }
}

} // namespace

QCoro::Task<void> runUploader(std::shared_ptr<const UploadType> type, UploadPass& pass)
{
    const UploadType& spec = *type;
    // The till can close while the uploader waits (a restart, a sign-out). The records it chose
    // are of a store that has gone: sent through the services of the next start, their answers
    // would mark nothing there, and that start would insert them a second time.
    const OwnerGuard services = OwnerGuard::ofServices();
    if (spec.afterEarlierWrites)
        co_await pass.finish();
    if (!services)
        co_return;
    // A box still being read behind the sign-in screen is waited for, never blocked on.
    Box* box = co_await openedBox(spec.box());
    if (!services)
        co_return;
    QElapsedTimer chosenIn;
    chosenIn.start();
    std::vector<std::shared_ptr<StoreObject>> selected;
    const auto consider = [&](std::shared_ptr<StoreObject> record) {
        PendingUploads::countExamined();
        if (!spec.selected(*record))
            return;
        if (UploadPass::isInFlight(record.get()) || spec.heldBack(*record)) {
            pass.noteHeldBack();
            return;
        }
        selected.push_back(std::move(record));
    };
    if (const int flag = spec.uploadedFlag(); flag >= 0) {
        // A year's sales are read a slice per turn, the first time a pass asks.
        PendingUploads& pending = *co_await PendingUploads::whenSeeded(box, quint8(flag), spec.unsent());
        if (!services)
            co_return;
        std::vector<BoxKey> keys = pending.keys();
        // Uploaded records edited since with only isSynced cleared owe the backend their update.
        if (const int synced = spec.syncedFlag(); synced >= 0) {
            PendingUploads& edited = *co_await PendingUploads::whenSeeded(box, quint8(synced), spec.editedSince());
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
            if (auto record = spec.heldAt(*box, key))
                consider(std::move(record));
        }
    } else {
        for (std::shared_ptr<StoreObject>& record : spec.held(*box))
            consider(std::move(record));
    }
    qCDebug(lcSync).noquote() << QStringLiteral("%1: %2 to send, chosen in %3 ms")
                                     .arg(spec.uploader)
                                     .arg(selected.size())
                                     .arg(double(chosenIn.nsecsElapsed()) / 1e6, 0, 'f', 1);
    // A day offline is thousands of records: the event loop gets a turn every few milliseconds.
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    for (std::shared_ptr<StoreObject>& record : selected) {
        bool waited = false;
        if (sinceTurn.elapsed() >= kUploadSliceMs) {
            co_await QCoro::sleepFor(std::chrono::milliseconds(0));
            waited = true;
        }
        // Requests queued behind the few connections to the backend would run out their timeout
        // before they are even sent: a pass keeps a bounded number out at once.
        while (!spec.awaitsEach && UploadPass::inFlightCount() >= kMaxUploadsInFlight) {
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
            if (!spec.selected(*record))
                continue;
        }
        const UploadWrite write = spec.write(*record);
        if (write == UploadWrite::none || !spec.sends(write)) {
            qCDebug(lcSync).noquote() << spec.fallbackLine;
            continue;
        }
        if (UploadPass::isInFlight(record.get()) || spec.heldBack(*record)) {
            pass.noteHeldBack();
            continue;
        }
        if (spec.awaitsEach)
            co_await sendOne(type, write, record);
        else
            pass.start(sendOne(type, write, record));
    }
}

} // namespace sync_detail
