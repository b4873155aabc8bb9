#pragma once

#include "backend/form_encoding.h"
#include "backend/http_client.h"
#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/basket.h"
#include "models/cash_up.h"
#include "models/cash_up_line.h"
#include "rules/expected_takings.h"

#include <QPointer>
#include <QSet>
#include <memory>
#include <qcoro/qcorotask.h>

class Tender;
class TenderType;
class User;

// What starting a cash-up came to.
enum class CashUpStartOutcome {
    started,
    // A cash-up is already being counted or reviewed: that one is handed back, none is made.
    resumed,
    noSignedInSite,
    // No payment method of the cash category: there is no line to put the count in.
    noCashMethod,
    // The user is not a stored user (the placeholder of an empty user box).
    noUser,
    failed,
};

struct CashUpStart
{
    CashUpStartOutcome outcome = CashUpStartOutcome::failed;
    std::shared_ptr<CashUp> cashUp;
};

// What a completion reached at the backend; the cash-up is complete locally in every case, and what
// was not accepted is sent again by the upload pass.
struct CashUpCompletion
{
    bool cashUpAccepted = false;
    int linesAccepted = 0;
    int lines = 0;
    // The backend's refusal or the transport error, for the user.
    QString problem;
    bool fullyAccepted() const { return cashUpAccepted && linesAccepted == lines; }
};

// One person to tell about a corrected or cancelled cash-up, and what the notice says.
struct CashUpNotice
{
    QString guid;
    QString email;
    QString name;
    QString cashierName;
    QString siteName;
};

// The cash-ups ("cashUpBox") and their payment-method lines ("cashUpLineBox"): starting, the
// expected takings, the write-through to "/cashups" and "/cashuplines" and the writers of
// downloaded records. Tenders, payment methods, sites and baskets are only read.
class CashUpBloc : public Bloc
{
    Q_OBJECT

public:
    // The permission that subscribes a user to cash-up notices.
    static constexpr const char* kNoticePermissionGuid = "ab182833-b87e-11ef-b247-0a48a77827bb";

    explicit CashUpBloc(QObject* parent = nullptr);
    ~CashUpBloc() override;

    Box* cashUpBox() const { return m_cashUps.box(); }
    Box* cashUpLineBox() const { return m_lines.box(); }

    std::vector<std::shared_ptr<CashUp>> cashUps() const;
    std::shared_ptr<CashUp> cashUpByGuid(const std::optional<QString>& guid) const;
    // The lines of a cash-up, in box order.
    std::vector<std::shared_ptr<CashUpLine>> linesOf(const std::optional<QString>& cashUpGuid) const;
    // The first cash-up at step 1 or 2, or at exactly that step.
    std::shared_ptr<CashUp> inProgress() const;
    std::shared_ptr<CashUp> firstAtStep(qint64 step) const;
    // Completed cash-ups, newest first.
    std::vector<std::shared_ptr<CashUp>> completedNewestFirst() const;

    QCoro::Task<CashUpStart> createCashUpBoilerplate(QString userGuid, qint64 cashupType);
    QCoro::Task<std::shared_ptr<CashUpLine>> createCashUpLine(std::shared_ptr<CashUp> cashUp,
        std::shared_ptr<TenderType> tenderType, double expected, std::optional<double> declaredCash = std::nullopt);
    // Makes the cash-up's lines afresh (the old ones go first); a second call for the same cash-up
    // while one runs does nothing and returns false.
    QCoro::Task<bool> populateCashUpValues(std::shared_ptr<CashUp> cashUp, double countedCash);
    // "Refresh" of a review: the period ends now and the lines are worked out again, the count kept.
    QCoro::Task<void> refreshCashUp(std::shared_ptr<CashUp> cashUp);
    bool isPopulating(const std::optional<QString>& cashUpGuid) const;
    // A counted amount of the cash-up was corrected in its review: Complete owes the difference
    // notice, however often the review is made again before it (another tab, a resize).
    void noteAmountsCorrected(const std::optional<QString>& cashUpGuid);
    bool amountsCorrected(const std::optional<QString>& cashUpGuid) const;

    std::vector<std::shared_ptr<Tender>> getCashUpTenders(const CashUp& cashUp) const;
    std::vector<std::shared_ptr<Tender>> getCashUpTendersStore(const CashUp& cashUp) const;
    std::vector<std::shared_ptr<Tender>> getCashUpTendersCashier(const CashUp& cashUp) const;
    QCoro::Task<std::shared_ptr<CashUp>> getInProgressCashUp();
    // The tenders by time (made at the first use, then kept up to date), and whether any tender is
    // later than `time` (a sale since a cash-up started).
    const cashup::TenderTimeIndex& tendersByTime() const;
    // Makes the tenders by time from their stored times, and the sales by guid the review reads, a
    // slice per event-loop turn once their boxes are open, so that the cash-up's screens find them made.
    void prepareTendersByTimeBehind();
    bool tendersByTimeAreMade() const { return m_tendersByTime.has_value(); }
    bool anyTenderAfter(const QDateTime& time) const;

    // The period of the cash-up being counted: its tenders, their sums by payment method and its
    // breakdown, made a share per turn behind the screens from the moment it starts and kept right
    // as tenders and sales are written meanwhile. False when it cannot be made so (no start time,
    // a box that failed): it is then worked out when asked.
    bool preparePeriodBehind(const std::shared_ptr<CashUp>& cashUp);
    // The same for a store cash-up that would start now, while the type is chosen: the cash-up
    // started next takes it over when its period is the same (to a later end). Let go of with
    // dropNextPeriod when none starts.
    void prepareNextStorePeriodBehind();
    void dropNextPeriod();
    bool periodIsMade(const CashUp& cashUp) const;
    // Waits, the event loop running, until the period is made behind the screens; false when it
    // cannot be (or the service went), and the caller works it out itself.
    QCoro::Task<bool> periodMade(std::shared_ptr<CashUp> cashUp);
    struct Period
    {
        // Box order; shared, as a year of them is not copied for each review.
        std::shared_ptr<const std::vector<std::shared_ptr<Tender>>> tenders;
        cashup::CashBreakdown breakdown;
    };
    // As made behind the screens, or worked out now when it is not.
    Period periodOf(const CashUp& cashUp) const;
    // The period of a cash-up shown after its count (its detail and report): read a share per turn
    // behind the screens as the counted one is, kept right as tenders, sales and cash-ups are
    // written meanwhile, and let go of when `wantedBy` goes. Worked out at once when it cannot be
    // read so (no guid or start time, a box that failed); no tenders at all when `wantedBy` went first.
    QCoro::Task<Period> completedPeriod(std::shared_ptr<CashUp> cashUp, QPointer<QObject> wantedBy);
    bool shownPeriodIsMade(const CashUp& cashUp) const;

    // The records the expected takings read, as the pure functions take them.
    cashup::BasketLookup basketLookup() const;
    std::function<std::shared_ptr<TenderType>(const QString&)> tenderTypeLookup() const;
    std::vector<std::shared_ptr<TenderType>> tenderTypes() const;
    bool hasCashTenderType() const;
    // "Total Cash in Till" of a cash-up's lines (by category) and their difference, in cents.
    qint64 countedCashCents(const CashUp& cashUp) const;
    qint64 differenceCents(const CashUp& cashUp) const;
    cashup::CashBreakdown breakdownOf(std::span<const std::shared_ptr<Tender>> tenders) const;

    static FormFields cashUpForm(const CashUp& cashUp);
    static FormFields cashUpLineForm(const CashUpLine& line);
    // Each raises when the request got no answer; a refused status is logged and returns false.
    QCoro::Task<bool> insertCashUpConveyan(std::shared_ptr<CashUp> cashUp);
    QCoro::Task<void> updateCashUpSync(std::shared_ptr<CashUp> cashUp);
    QCoro::Task<bool> insertCashUpLineConveyan(std::shared_ptr<CashUpLine> line);
    QCoro::Task<bool> updateCashUpLineConveyan(std::shared_ptr<CashUpLine> line);
    QCoro::Task<void> updateCashUpLineSync(std::shared_ptr<CashUpLine> line);
    // True on 200.
    QCoro::Task<bool> deleteCashupConveyan(std::shared_ptr<CashUp> cashUp);

    // Completion: difference, counted cash, step 3 and the time stored first (flushed), then the
    // cash-up and each line written through once. Never raises.
    QCoro::Task<CashUpCompletion> completeCashUp(std::shared_ptr<CashUp> cashUp);
    // Back to counting: the lines go, step 1.
    void returnToCounting(const std::shared_ptr<CashUp>& cashUp);
    // Removes the cash-up and its lines locally.
    void deleteLocally(const std::shared_ptr<CashUp>& cashUp);

    // One notice per subscribed permission record whose user is stored.
    std::vector<CashUpNotice> noticesFor(const CashUp& cashUp) const;

    QCoro::Task<void> createCashUpFromDB(std::shared_ptr<CashUp> cashUp);
    QCoro::Task<void> updateCashupFromDB(std::shared_ptr<CashUp> held, const CashUp& downloaded);
    QCoro::Task<void> createCashUpLineFromDB(std::shared_ptr<CashUpLine> line);
    QCoro::Task<void> updateCashupLineFromDB(std::shared_ptr<CashUpLine> held, const CashUpLine& downloaded);

    // The clock of start times; tests move it.
    static void setClock(std::function<QDateTime()> clock);
    static QDateTime now();

Q_SIGNALS:
    // The tenders by time were made behind the screens.
    void tendersByTimeMade();
    // The period of the cash-up being counted was made behind the screens.
    void periodReady();

private:
    QCoro::Task<bool> sendLine(int verb, std::shared_ptr<CashUpLine> line);
    std::shared_ptr<User> userByGuid(const std::optional<QString>& guid) const;

    std::unique_ptr<PerformanceHttpClient> m_client;
    IndexedBox<CashUp> m_cashUps; // guid
    IndexedBox<CashUpLine> m_lines; // cashupGuid
    Box* m_tenderBox;
    Box* m_tenderTypeBox;
    Box* m_siteBox;
    Box* m_basketBox;
    IndexedBox<Basket> m_baskets; // guid
    mutable std::optional<cashup::TenderTimeIndex> m_tendersByTime;
    // The stored times read so far, while the index is made; the keys written meanwhile.
    struct TimeWalk
    {
        std::vector<cashup::TenderTimeIndex::StoredTime> times;
        std::optional<BoxKey> next;
        QList<BoxKey> written;
    };
    mutable std::optional<TimeWalk> m_timeWalk;
    static constexpr qsizetype kTimeSliceKeys = 1000;
    static constexpr qint64 kTimeShareOfTurn = 2'000'000;
    void walkTenderTimes(qsizetype count) const;
    void scheduleTimeSlice();
    bool m_madeBehind = false;
    bool m_waitingForTenders = false;
    bool m_timeSliceScheduled = false;
    static constexpr qsizetype kIndexRebuildAbove = 2000;
    struct PeriodWork;
    std::unique_ptr<PeriodWork> m_period;
    // Periods no longer wanted, let go of a part per turn.
    std::vector<std::unique_ptr<PeriodWork>> m_released;
    void releaseSlice();
    bool m_periodSliceScheduled = false;
    static constexpr qsizetype kPeriodKeysAtOnce = 200;
    static constexpr qint64 kPeriodShareOfTurn = 6'000'000;
    void startPeriod(QString guid, cashup::PeriodBounds bounds);
    void dropPeriod();
    void schedulePeriodSlice(int delayMs = 0);
    void periodSlice();
    enum class PeriodStep { made, more, waiting, failed };
    PeriodStep advancePeriod(PeriodWork& work);
    std::unique_ptr<PeriodWork> newPeriod(QString guid, cashup::PeriodBounds bounds);
    void restart(std::unique_ptr<PeriodWork>& work);
    void release(std::unique_ptr<PeriodWork>& work);
    static const cashup::PeriodBounds& heldBounds(const PeriodWork& work);
    void tendersWritten(PeriodWork* work, const QList<BoxKey>& keys);
    void basketsWritten(std::unique_ptr<PeriodWork>& work, const QList<BoxKey>& keys);
    // The completed cash-up on show and the screen that shows it (compared, never read).
    std::unique_ptr<PeriodWork> m_shown;
    const QObject* m_shownFor = nullptr;
    bool prepareShownPeriod(const std::shared_ptr<CashUp>& cashUp, QObject* wantedBy);
    QSet<QString> m_populating;
    QSet<QString> m_corrected;
};
