#pragma once

#include "backend/form_encoding.h"
#include "blocs/bloc.h"

#include <QPointer>
#include <QTimer>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class Advise;
class Box;
class GeneralSettingBloc;
class PerformanceHttpClient;

// What a report to "/advises" says.
enum class SafAction { add, remove, sync };
// "SafAction.add", "SafAction.remove", "SafAction.sync".
QString safActionText(SafAction action);

// What one pass did, for its callers and the benchmark.
struct SafPassResult
{
    bool ran = false; // false: the box was empty, the settings were missing, or a pass was running
    int sent = 0;
    int delivered = 0;
    int failed = 0;
};

// The store-and-forward queue of card-terminal advices. Each advice is an Advise record of
// "adviseBox" until the card service acknowledges it (its `deletedAt` is then set, and it stays in
// the box). One periodic task per process delivers what waits; every advice and its delivery are
// reported to the backend's "/advises".
//
// Passes never overlap: a tick while a pass runs is skipped, and each pass has its own connection.
// A pass holds the event loop only briefly: it yields between advices once it has run for a few
// milliseconds, writes deliveries in batches, and the backend's acknowledgements of their reports
// are written together a moment later rather than one write each.
// A stored advice is sent only when it is an advice envelope for the configured merchant and
// terminal, and a reply counts only when it is an advice reply for the advice's own RRN.
class VUVEZSafBlock : public Bloc
{
    Q_OBJECT

public:
    explicit VUVEZSafBlock(QObject* parent = nullptr);
    ~VUVEZSafBlock() override;

    static Box* adviseBox();

    // Stores a new advice, then reports it with `add` and waits for the report. The advice is in the
    // box before the report goes out; a report that cannot reach the backend fails the call then.
    QCoro::Task<std::shared_ptr<Advise>> addToSaf(QString xml, QString mid, QString tid);

    // Held advices. Before an authorisation goes out, its Reverse is stored as held (its `status`
    // is kHeldStatus, a value only this till gives) and the store is synced: whatever becomes of
    // the till, the card service learns about every approval. A held advice is neither delivered
    // nor reported. Once the authorisation is answered it is dropped (a decline) or kept with the
    // approval's numbers; the payment then releases it as its Final or its Reverse, in one write
    // of the same record, and the start-up sweep releases what is still held.
    static constexpr qint64 kHeldStatus = -1;
    static bool isHeld(const Advise& advice);
    // Raises what the store raises; then nothing is held.
    static std::shared_ptr<Advise> hold(QString xml, QString mid, QString tid);
    static void updateHeld(const std::shared_ptr<Advise>& held, QString xml);
    static void dropHeld(const std::shared_ptr<Advise>& held);
    // The advice is to be delivered from now on, with that message; its `add` report goes out on
    // its own. Raises what the store raises. Released only in the store it was held in: when that
    // store has closed meanwhile, the advice stays held there (on the disk) for its next opening,
    // unless the store open now is that one opened again.
    static void release(const std::shared_ptr<Advise>& held, QString xml);
    static std::vector<std::shared_ptr<Advise>> heldAdvices();
    // Every advice of the box, held or not, whose message names that RRN.
    static std::vector<std::shared_ptr<Advise>> advicesFor(const QString& rrn);
    // Makes the lookups behind those two a slice per event-loop turn (a year's advices cost the
    // first card payment and the start-up's settlement nothing).
    static void seedLookupsBehind();
    // Syncs the store to disk (nothing without a store open); raises StoreError when that failed.
    static void syncStore();

    // Starts the periodic task unless one runs in this process already.
    void startSafTask(GeneralSettingBloc* settings = nullptr);
    // Cancels the periodic task when there is one.
    void stopPrintingMap();
    void dispose();
    static bool isSafTaskActive();
    // The period of the task; tests shorten it.
    static void setSafPeriodMs(int periodMs);
    static int safPeriodMs();

    // One pass now; skipped (ran false) while another pass runs.
    QCoro::Task<SafPassResult> sendSaf();
    static bool isPassRunning();

    static FormFields safForm(const Advise& advice, SafAction action);
    // Reports to "/advises"; a status up to 299 marks the advice synchronised, unless it was
    // delivered or its message changed while the report was out (it then waits for the upload
    // pass, which reports its whole state). A transport failure reaches the caller.
    QCoro::Task<void> toSafConveyan(std::shared_ptr<Advise> advice, SafAction action);
    QCoro::Task<void> updateAdviseSync(std::shared_ptr<Advise> advice, SafAction action);
    // An advice of the backend this till has not got. One that is not delivered yet is stored as
    // its next send, a repeat: the till that queued it may have sent it already.
    QCoro::Task<void> createAdviseFromDB(std::shared_ptr<Advise> advice);
    // The backend's delivery of an advice this till holds with a change not reported yet: it is
    // sent no more from here; the change still goes to the backend with the upload pass.
    QCoro::Task<void> takeDeliveryFromDB(std::shared_ptr<Advise> advice, QDateTime deliveredAt);
    // The backend's copy of a stored advice. A delivery the backend knows of (`deliveredAt`, its
    // `deletedAt`) is taken over, so that only one till goes on sending an advice.
    QCoro::Task<void> updateAdviseFromDB(std::shared_ptr<Advise> advice, std::optional<QString> mid,
        std::optional<qint64> status, std::optional<QString> tid, QString xml, QDateTime deliveredAt = {});

    // "2026-12-17 09:30:00.120": the delivery time as the backend takes it.
    static QString deletedAtText(const QDateTime& at);

private:
    QCoro::Task<SafPassResult> runPass();
    // Reports a batch of deliveries a few at a time, letting the event loop turn in between.
    QCoro::Task<void> reportDeliveries(std::vector<std::shared_ptr<Advise>> advices);
    // Reports one delivery; its acknowledgement is written with the others of the moment.
    QCoro::Task<void> reportDelivery(std::shared_ptr<Advise> advice);
    // Writes at most `most` of them now, the rest in the next event-loop turns.
    void writeAcknowledged(std::size_t most);

    std::unique_ptr<PerformanceHttpClient> m_httpClient;
    QPointer<GeneralSettingBloc> m_settings;
    // Delivery reports the backend acknowledged, marked in memory and waiting for one write.
    std::vector<std::shared_ptr<Advise>> m_acknowledged;
    // Not a child: the periodic task's timer is the block's only child timer.
    QTimer m_acknowledgedWrite;
};
