/*
 * Runs the cash-ups of a till: it starts one, works out what each payment method should hold for
 * the period, keeps that as lines, and on completion stores the result before sending it to the
 * backend. The tenders of a long period are too many for one turn of the event loop, so a period
 * is read in timer slices: first the index of tenders by time and the sales by guid, then the
 * tenders within the bounds, then their list. One such period belongs to the cash-up being
 * counted, another to the one a screen shows, and the boxes' write signals keep both up to date.
 * Callers wait for the sliced period, or have the same figures worked out at once when it is not
 * there.
 */
#include "blocs/cash_up_bloc.h"

#include "backend/http_errors.h"
#include "backend/in_flight.h"
#include "backend/write_through.h"
#include "blocs/catalogue_write.h"
#include "blocs/current_records.h"
#include "models/basket.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/tender_type.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "platform/analytics.h"
#include "platform/halt_point.h"
#include "rules/payment_money.h"
#include "store/box.h"
#include "store/release_behind.h"
#include "store/store.h"
#include "store/store_value.h"
#include "store/turn_share.h"

#include <QPointer>
#include <QSet>
#include <QTimer>
#include <limits>
#include <qcoro/qcorotimer.h>

namespace {

// The clock is a static inside the function, so it is made at its first use and shared by every
// bloc. Replacing it through setClock changes the time for all of them.
std::function<QDateTime()>& clockSlot()
{
    static std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    return clock;
}

QString textOrNull(const std::optional<QString>& text)
{
    // A form field is text, so a value that is not there travels as the word "null". An empty text
    // is sent the same way as a missing one.
    return isEmptyText(text) ? QStringLiteral("null") : *text;
}

QString numberOrNull(const std::optional<double>& value)
{
    return value ? formValue(*value) : QStringLiteral("null");
}

QString integerOrNull(const std::optional<qint64>& value)
{
    return value ? formValue(*value) : QStringLiteral("null");
}

// A request that got no answer reaches the caller as an error.
void raiseWithoutAnswer(const WriteResult& result)
{
    // A refusal carries a status code and passes through here. Callers therefore meet three
    // results: true for accepted, false for refused, and an exception when nothing came back.
    if (!result.statusCode)
        throw HttpException(result.transportError.isEmpty() ? QStringLiteral("No answer") : result.transportError);
}

// Marks a record as being sent, so the upload pass leaves it alone until the answer.
class InFlight
{
public:
    // Holds a bare pointer, so the record must outlive this object. In completeCashUp the
    // coroutine's own shared pointers see to that.
    explicit InFlight(const Record* record)
        : m_record(record)
    {
        in_flight::mark(m_record, true);
    }
    ~InFlight() { in_flight::mark(m_record, false); }
    // A copy's destructor would lift the mark while the first object still stands for a request
    // under way.
    InFlight(const InFlight&) = delete;
    InFlight& operator=(const InFlight&) = delete;

private:
    const Record* m_record;
};

} // namespace

// The reading of one cash-up's period, from bare bounds to finished takings and list. It goes
// through advancePeriod a slice at a time, and counts as made when the takings exist, no key waits
// and the list is of the takings' present generation.
struct CashUpBloc::PeriodWork
{
    // Empty for the period read in advance for a store cash-up that has not been started.
    QString guid;
    cashup::PeriodBounds bounds;
    // Made once the tenders by time and the sales by guid are.
    std::optional<cashup::PeriodTakings> takings;
    // Keys still to be read, taken from the back. Batches of written tenders are appended without
    // a check, so a key can be in here twice.
    std::vector<BoxKey> toRead;
    // The covered tenders in box order, listed a part per turn once every tender is read; made
    // again whenever they change.
    std::shared_ptr<std::vector<std::shared_ptr<Tender>>> list;
    // Where the listing goes on. It is empty both before the first part and after the last, which
    // is why listDone is kept beside it.
    std::optional<BoxKey> listNext;
    bool listDone = false;
    quint64 listGeneration = 0;
    // The sales the period's tenders were found in, by key: a removed one is known by its key only.
    std::map<BoxKey, QString> saleOfKey;
    // Needs the takings to exist; made() checks them first for that reason.
    bool listed() const { return list && listDone && listGeneration == takings->generation(); }
    bool made() const { return takings && toRead.empty() && listed(); }
};

// Lookup 0 of each indexed box is the key function given here: cash-ups by guid, lines by the guid
// of their cash-up, sales by guid. The write handlers connected below keep the periods and the
// time index in step with the boxes.
CashUpBloc::CashUpBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
    , m_cashUps(bindBox(QStringLiteral("cashUpBox")), {[](const CashUp& c) { return c.guid; }})
    , m_lines(bindBox(QStringLiteral("cashUpLineBox")), {[](const CashUpLine& l) { return l.cashupGuid; }})
    , m_tenderBox(bindBox(QStringLiteral("tenderBox")))
    , m_tenderTypeBox(bindBox(QStringLiteral("tenderTypeBox")))
    , m_siteBox(bindBox(QStringLiteral("siteBox")))
    , m_basketBox(bindBox(QStringLiteral("basketBox")))
    , m_baskets(m_basketBox, std::vector<IndexedBox<Basket>::Lookup> {{"guid", [](const Basket& b) { return b.guid; }}})
{
    // The time index follows every write record by record; a large batch (a download) makes it
    // again, behind the screens once more when it was made there.
    connect(m_tenderBox, &Box::keysWritten, this, [this](const QList<BoxKey>& keys) {
        // The periods being read take each tender written as it stands now.
        tendersWritten(m_period.get(), keys);
        tendersWritten(m_shown.get(), keys);
        if (keys.size() > kIndexRebuildAbove && (m_timeWalk || m_tendersByTime)) {
            // A year of tenders' index takes longer to free than a turn may.
            if (m_tendersByTime)
                releaseBehind(std::move(*m_tendersByTime));
            // Moving the index out leaves the optional still holding a value, so it has to be
            // reset before other code may take "no value" to mean "not made".
            m_tendersByTime.reset();
            m_timeWalk.reset();
            if (m_madeBehind) {
                // Walked again from the start, a slice per turn: a download's next batch starts it over.
                m_timeWalk.emplace();
                scheduleTimeSlice();
            }
            // The keys need no update of their own: a new walk reads the box as it stands, whether
            // started here or by the next lookup.
            return;
        }
        // The walk may have passed these keys already. They are noted and applied to the index
        // once it is made.
        if (m_timeWalk)
            m_timeWalk->written.append(keys);
        if (!m_tendersByTime)
            return;
        for (const BoxKey& key : keys)
            m_tendersByTime->update(key, m_tenderBox->getAs<Tender>(key));
    });
    // The periods are passed as their owning pointers, because a large batch replaces the whole
    // period with a new one.
    connect(m_basketBox, &Box::keysWritten, this, [this](const QList<BoxKey>& keys) {
        basketsWritten(m_period, keys);
        basketsWritten(m_shown, keys);
    });
    // A payment method changed: whether a tender is cash may have.
    connect(m_tenderTypeBox, &Box::keysWritten, this, [this] {
        // The takings look up payment methods in a map copied when they were made, so a changed
        // method needs a new period. The guid and bounds are copied into startPeriod's parameters
        // before it lets go of the period they come from.
        if (m_period)
            startPeriod(m_period->guid, m_period->takings ? m_period->takings->bounds() : m_period->bounds);
        if (m_shown)
            restart(m_shown);
    });
    // The cash-ups around it bound the period: one completed or changed elsewhere may move it.
    connect(m_cashUps.box(), &Box::keysWritten, this, [this] {
        if (m_shown) {
            const auto shown = cashUpByGuid(m_shown->guid);
            if (!shown || !shown->createdAt.isValid())
                release(m_shown);
            else if (const auto bounds = cashup::periodBounds(*shown, cashUps(), now());
                     bounds != heldBounds(*m_shown)) {
                // The guid is taken before release(), which moves the period away and leaves
                // m_shown empty.
                QString guid = m_shown->guid;
                release(m_shown);
                m_shown = newPeriod(std::move(guid), bounds);
            }
        }
        // The next cash-up's period is checked when that cash-up starts.
        if (!m_period || m_period->guid.isEmpty())
            return;
        const auto cashUp = cashUpByGuid(m_period->guid);
        if (!cashUp || (cashUp->step != cashup::kStepCounting && cashUp->step != cashup::kStepReviewing)) {
            // A cash-up that was removed, or has left counting and review, needs no counted period
            // any more.
            dropPeriod();
            return;
        }
        // This keeps the period when its bounds still hold, reads on when only the end moved
        // later, and otherwise starts it again.
        preparePeriodBehind(cashUp);
    });
    // Started with the bloc, so that the index can be ready before the first cash-up asks for it.
    prepareTendersByTimeBehind();
    notify();
}

// Once the takings exist, theirs are the bounds in force: a refresh moves their end through
// extendTo and leaves work.bounds as it was.
const cashup::PeriodBounds& CashUpBloc::heldBounds(const PeriodWork& work)
{
    return work.takings ? work.takings->bounds() : work.bounds;
}

// Without takings there is nothing to correct: their keys will come from the time index, which
// takes in these writes as well. With them, a small batch is read here and a large one joins
// toRead.
void CashUpBloc::tendersWritten(PeriodWork* work, const QList<BoxKey>& keys)
{
    if (!work || !work->takings)
        return;
    // A large batch is read a share per turn.
    if (keys.size() > kPeriodKeysAtOnce) {
        work->toRead.insert(work->toRead.end(), keys.begin(), keys.end());
        schedulePeriodSlice();
        return;
    }
    for (const BoxKey& key : keys)
        work->takings->tenderWritten(key);
    // A tender just read can change the takings' generation, which makes the list out of date. A
    // slice then lists the tenders again.
    if (!work->made())
        schedulePeriodSlice();
}

void CashUpBloc::basketsWritten(std::unique_ptr<PeriodWork>& work, const QList<BoxKey>& keys)
{
    if (!work || !work->takings)
        return;
    if (keys.size() > kPeriodKeysAtOnce) {
        // A download's batch of sales: read again from the start, behind the screens.
        restart(work);
        return;
    }
    // A sale is looked for under the guid it was found by and under the one it has now. The set
    // keeps a sale from being read twice when the two are the same.
    QSet<QString> sales;
    for (const BoxKey& key : keys) {
        if (const auto it = work->saleOfKey.find(key); it != work->saleOfKey.end())
            sales.insert(it->second);
        if (const auto sale = m_basketBox->getAs<Basket>(key); sale && sale->guid)
            sales.insert(*sale->guid);
    }
    for (const QString& guid : sales) {
        // Sales that no tender of the period led to have no part in the takings and are passed
        // over.
        if (work->takings->holdsBasket(guid))
            work->takings->basketWritten(guid);
    }
    if (!work->made())
        schedulePeriodSlice();
}

// The slice scheduled here runs in a later turn, by when the caller has put the returned work into
// m_period or m_shown, where periodSlice looks for it.
std::unique_ptr<CashUpBloc::PeriodWork> CashUpBloc::newPeriod(QString guid, cashup::PeriodBounds bounds)
{
    auto work = std::make_unique<PeriodWork>();
    work->guid = std::move(guid);
    work->bounds = std::move(bounds);
    prepareTendersByTimeBehind();
    schedulePeriodSlice();
    return work;
}

// Guid and bounds are copied first, since release() empties the pointer they are read through.
void CashUpBloc::restart(std::unique_ptr<PeriodWork>& work)
{
    QString guid = work->guid;
    cashup::PeriodBounds bounds = heldBounds(*work);
    release(work);
    work = newPeriod(std::move(guid), std::move(bounds));
}

// Sees to it that m_period is, or will become, the period of this cash-up. True means it is made
// or on its way, so a caller may wait for it; false means it cannot be read, because a guid, a
// start time or a known type is missing or a box has failed.
bool CashUpBloc::preparePeriodBehind(const std::shared_ptr<CashUp>& cashUp)
{
    if (!cashUp || !cashUp->guid || !cashUp->createdAt.isValid() || m_tenderBox->hasFailed()
        || m_basketBox->hasFailed())
        return false;
    if (cashUp->cashupType != cashup::kStoreCashUp && cashUp->cashupType != cashup::kCashierCashUp)
        return false;
    const auto cashUpsNow = cashUps();
    const cashup::PeriodBounds bounds = cashup::periodBounds(*cashUp, cashUpsNow, now());
    // A period made for the next store cash-up (no guid yet) is this one's when it is the same.
    if (m_period && (m_period->guid == *cashUp->guid || m_period->guid.isEmpty())) {
        const cashup::PeriodBounds& held = m_period->takings ? m_period->takings->bounds() : m_period->bounds;
        if (held == bounds) {
            // This gives a period read in advance its cash-up's guid, after which dropNextPeriod
            // leaves it alone.
            m_period->guid = *cashUp->guid;
            return true;
        }
        // The same period with a later end: held to 10:00 and wanted to 12:00, it lacks just the
        // tenders of those two hours. An earlier end or another start does not come here and is
        // read anew.
        if (held.sameButEnd(bounds) && bounds.end > held.end) {
            m_period->guid = *cashUp->guid;
            if (!m_period->takings) {
                m_period->bounds = bounds;
                return true;
            }
            // The later tenders are found through the time index. While that is being made again,
            // the code falls through and starts the period over.
            if (m_tendersByTime) {
                // A refresh: only the tenders after the old end are read.
                const qint64 oldEnd = held.end;
                // The old end was copied beforehand, as this call moves the end of the takings'
                // bounds.
                m_period->takings->extendTo(bounds.end);
                const auto later = m_tendersByTime->keysBetween(
                    QDateTime::fromMSecsSinceEpoch(oldEnd), QDateTime::fromMSecsSinceEpoch(bounds.end));
                m_period->toRead.insert(m_period->toRead.end(), later.begin(), later.end());
                schedulePeriodSlice();
                return true;
            }
        }
    }
    startPeriod(*cashUp->guid, bounds);
    return true;
}

// Reads ahead for a store cash-up that may be started soon. It does nothing while a period is
// held, a cash-up is in progress or a box has failed.
void CashUpBloc::prepareNextStorePeriodBehind()
{
    if (m_period || m_tenderBox->hasFailed() || m_basketBox->hasFailed() || inProgress())
        return;
    // As a store cash-up started now would be bounded: the newest store cash-up before it.
    auto next
        = std::make_shared<CashUp>(CashUpFields {.guid = QStringLiteral("next"), .cashupType = cashup::kStoreCashUp});
    // This cash-up serves the calculation of the bounds and goes into the local list below, not
    // into the box.
    next->createdAt = now();
    auto cashUpsNow = cashUps();
    cashUpsNow.push_back(next);
    startPeriod(QString(), cashup::periodBounds(*next, cashUpsNow, now()));
}

// Lets go of a period that no cash-up has taken over; one with a guid stays.
void CashUpBloc::dropNextPeriod()
{
    if (m_period && m_period->guid.isEmpty())
        dropPeriod();
}

void CashUpBloc::startPeriod(QString guid, cashup::PeriodBounds bounds)
{
    dropPeriod();
    m_period = newPeriod(std::move(guid), std::move(bounds));
}

void CashUpBloc::dropPeriod()
{
    release(m_period);
}

// Takes the period out of use at once and leaves its freeing to later turns. The pointer passed in
// is empty afterwards, so the caller can put a new period there straight away.
void CashUpBloc::release(std::unique_ptr<PeriodWork>& work)
{
    if (!work)
        return;
    // The records are the box's: their list is only a year of counts to drop, on the releasing thread.
    if (work->list)
        releaseBehind(std::move(work->list));
    // A year of tenders takes longer to let go of than a turn may; on a thread of its own, their
    // freeing would hold up every allocation of the screens meanwhile.
    m_released.push_back(std::move(work));
    // The timer starts when the queue goes from empty to one. With more in it a slice is already
    // due, and releaseSlice sets its own next one.
    if (m_released.size() == 1)
        QTimer::singleShot(0, this, &CashUpBloc::releaseSlice);
}

void CashUpBloc::releaseSlice()
{
    constexpr std::size_t kAtOnce = 2000;
    // A slice returns true when nothing is left to do. runSlices gets that answer together with
    // the share of the turn it may use.
    TurnShare::runSlices(
        [&] {
            if (m_released.empty())
                return true;
            PeriodWork& work = *m_released.front();
            // The takings go first, in parts; the map of sales is touched when they are done. With
            // 5000 sales it empties in three passes of 2000, 2000 and 1000, and the last pass
            // removes the work from the queue.
            bool done = !work.takings || work.takings->releasePart(kAtOnce);
            for (std::size_t i = 0; done && i < kAtOnce && !work.saleOfKey.empty(); ++i)
                work.saleOfKey.erase(work.saleOfKey.begin());
            if (done && work.saleOfKey.empty())
                m_released.erase(m_released.begin());
            return m_released.empty();
        },
        kPeriodShareOfTurn);
    if (!m_released.empty())
        QTimer::singleShot(0, this, &CashUpBloc::releaseSlice);
}

void CashUpBloc::schedulePeriodSlice(int delayMs)
{
    // One timer serves both periods. A request made while it is pending is dropped, since the
    // slice to come looks at both anyway.
    if (m_periodSliceScheduled)
        return;
    m_periodSliceScheduled = true;
    QTimer::singleShot(delayMs, this, [this] {
        // Cleared before the slice runs, because the slice may schedule the next one.
        m_periodSliceScheduled = false;
        periodSlice();
    });
}

void CashUpBloc::periodSlice()
{
    // Noted before advancing, so that periodReady is sent once when the period becomes made and
    // not again by later slices that work on the shown period.
    const bool counting = m_period && !m_period->made();
    const PeriodStep counted = counting ? advancePeriod(*m_period) : PeriodStep::made;
    const PeriodStep shown = m_shown && !m_shown->made() ? advancePeriod(*m_shown) : PeriodStep::made;
    // Work that can go on asks for the next turn. If both are only waiting for an index, looking
    // again after 5 ms is enough. A failed box schedules nothing.
    if (counted == PeriodStep::more || shown == PeriodStep::more)
        schedulePeriodSlice();
    else if (counted == PeriodStep::waiting || shown == PeriodStep::waiting)
        schedulePeriodSlice(5);
    // Queued, so that the receivers run after this slice and not in the middle of it. The shown
    // period has no such signal; completedPeriod looks for it itself.
    if (counting && counted == PeriodStep::made)
        QMetaObject::invokeMethod(this, &CashUpBloc::periodReady, Qt::QueuedConnection);
}

// Takes one period a step further: it makes the takings once both indexes are there, then reads
// keys and lists tenders for a share of the turn. The answer tells periodSlice whether to go on at
// once, later or not at all.
CashUpBloc::PeriodStep CashUpBloc::advancePeriod(PeriodWork& work)
{
    if (!work.takings) {
        if (m_tenderBox->hasFailed() || m_basketBox->hasFailed())
            return PeriodStep::failed;
        // Its tenders are found by time and its sales by guid: both are made behind the screens first.
        if (!m_tendersByTime || !m_baskets.isSeeded(0))
            return PeriodStep::waiting;
        // The address stays good while the period is moved between m_period, m_shown and
        // m_released, because the owning pointer moves and the object does not.
        PeriodWork* held = &work;
        Box* tenders = m_tenderBox;
        work.takings.emplace(
            work.bounds, [tenders](const BoxKey& key) { return tenders->getAs<Tender>(key); },
            [this, held](const QString& guid) -> const Basket* {
                const auto& sale = m_baskets.first(0, guid);
                // Finding a sale also notes its guid under its box key. basketsWritten needs that
                // for a removed sale, which can no longer be asked for its guid.
                if (sale && sale->key())
                    held->saleOfKey.insert_or_assign(*sale->key(), guid);
                return sale.get();
            },
            tenderTypeLookup());
        const cashup::PeriodBounds& bounds = work.bounds;
        // A period without an earlier cash-up has no start time; an invalid time is passed for the
        // lower end.
        work.toRead = m_tendersByTime->keysBetween(
            bounds.after == cashup::PeriodBounds::kNoTime ? QDateTime() : QDateTime::fromMSecsSinceEpoch(bounds.after),
            QDateTime::fromMSecsSinceEpoch(bounds.end));
    }
    TurnShare::runSlices(
        [&] {
            auto& keys = work.toRead;
            if (!keys.empty()) {
                for (qsizetype i = 0; i < kPeriodKeysAtOnce && !keys.empty(); ++i) {
                    // Taken from the back, where a vector gives up an element without moving the
                    // others.
                    work.takings->tenderWritten(keys.back());
                    keys.pop_back();
                }
                // The listing waits for the next slice, even if this one read the last key.
                return false;
            }
            // The list a review shows; a list handed out is never changed, a new one is made.
            if (!work.list || work.listGeneration != work.takings->generation()) {
                if (work.list)
                    releaseBehind(std::move(work.list));
                work.list = std::make_shared<std::vector<std::shared_ptr<Tender>>>();
                work.listNext.reset();
                work.listDone = false;
                work.listGeneration = work.takings->generation();
            }
            // Gives the place to go on from, or nothing after the last part. A period without
            // tenders is thus done after one call, with an empty list.
            work.listNext = work.takings->tendersPart(*work.list, work.listNext, 4 * kPeriodKeysAtOnce);
            work.listDone = !work.listNext;
            return work.made();
        },
        kPeriodShareOfTurn);
    return work.made() ? PeriodStep::made : PeriodStep::more;
}

// The bounds are worked out again at each call, so a finished period does not count if the
// cash-up's own time or another cash-up has since moved them. A cash-up without a guid does not
// match, as a text and an empty optional are unequal.
bool CashUpBloc::periodIsMade(const CashUp& cashUp) const
{
    if (!m_period || !m_period->made() || m_period->guid != cashUp.guid || !cashUp.createdAt.isValid())
        return false;
    const auto cashUpsNow = cashUps();
    return m_period->takings->bounds() == cashup::periodBounds(cashUp, cashUpsNow, now());
}

// Waits for the counted period by looking every 4 ms. Each round calls preparePeriodBehind again,
// so a period dropped or moved meanwhile is set going once more.
QCoro::Task<bool> CashUpBloc::periodMade(std::shared_ptr<CashUp> cashUp)
{
    // The bloc can be destroyed while the coroutine sleeps. The guarded pointer is checked before
    // members are used again.
    QPointer<CashUpBloc> self(this);
    while (self && cashUp) {
        if (periodIsMade(*cashUp))
            co_return true;
        if (!preparePeriodBehind(cashUp))
            co_return false;
        co_await QCoro::sleepFor(std::chrono::milliseconds(4));
    }
    co_return false;
}

// Without a made period the tenders are read within this call, which can take long for a year of
// them.
CashUpBloc::Period CashUpBloc::periodOf(const CashUp& cashUp) const
{
    if (periodIsMade(cashUp))
        return {m_period->list, m_period->takings->breakdown()};
    auto tenders = std::make_shared<std::vector<std::shared_ptr<Tender>>>(getCashUpTenders(cashUp));
    return {tenders, breakdownOf(*tenders)};
}

// Sets up the period for a screen, beside the counted one. There is one shown period at a time:
// asking for another cash-up, or for the same one with other bounds, replaces it.
bool CashUpBloc::prepareShownPeriod(const std::shared_ptr<CashUp>& cashUp, QObject* wantedBy)
{
    if (!cashUp || isEmptyText(cashUp->guid) || !cashUp->createdAt.isValid() || m_tenderBox->hasFailed()
        || m_basketBox->hasFailed())
        return false;
    if (m_shownFor != wantedBy) {
        m_shownFor = wantedBy;
        // The period is let go of with the screen that showed it.
        connect(wantedBy, &QObject::destroyed, this, [this](QObject* gone) {
            // Another screen may have taken over since. The end of the earlier one must then leave
            // the new one's period alone.
            if (m_shownFor == gone) {
                m_shownFor = nullptr;
                release(m_shown);
            }
        });
    }
    const cashup::PeriodBounds bounds = cashup::periodBounds(*cashUp, cashUps(), now());
    if (m_shown && m_shown->guid == *cashUp->guid && heldBounds(*m_shown) == bounds)
        return true;
    release(m_shown);
    m_shown = newPeriod(*cashUp->guid, bounds);
    return true;
}

bool CashUpBloc::shownPeriodIsMade(const CashUp& cashUp) const
{
    if (!m_shown || !m_shown->made() || m_shown->guid != cashUp.guid || !cashUp.createdAt.isValid())
        return false;
    return m_shown->takings->bounds() == cashup::periodBounds(cashUp, cashUps(), now());
}

// Waits for the period of a cash-up on a screen, taking the shown or the counted period, whichever
// is made. If none can be prepared the tenders are read at once. When the bloc or the screen is
// gone the result is an empty Period.
QCoro::Task<CashUpBloc::Period> CashUpBloc::completedPeriod(std::shared_ptr<CashUp> cashUp, QPointer<QObject> wantedBy)
{
    QPointer<CashUpBloc> self(this);
    while (self && cashUp && wantedBy) {
        if (shownPeriodIsMade(*cashUp))
            co_return Period {m_shown->list, m_shown->takings->breakdown()};
        // The cash-up still being counted has its period read already.
        if (periodIsMade(*cashUp))
            co_return periodOf(*cashUp);
        if (!prepareShownPeriod(cashUp, wantedBy))
            co_return periodOf(*cashUp);
        co_await QCoro::sleepFor(std::chrono::milliseconds(4));
    }
    co_return Period {};
}

// Collects the update times of up to count tenders, looking at stored values so that most records
// need not be built, and makes the index after the last one. It is const because lookups come
// through here too; the walk and the index count as a cache.
void CashUpBloc::walkTenderTimes(qsizetype count) const
{
    TimeWalk& walk = *m_timeWalk;
    std::vector<BoxKey> unknown;
    const auto updatedAt = quint8(Tender::fields().storedNumberOf("updatedAt"));
    walk.next = m_tenderBox->peekStoredValueSlice(
        updatedAt, walk.next, count, [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
            // A tender already built is asked directly and goes into the index with its object.
            // One that is only stored goes in with a null pointer. A tender without a valid time
            // is left out in both cases.
            if (built) {
                const auto* tender = dynamic_cast<const Tender*>(built);
                if (tender && tender->updatedAt.isValid())
                    walk.times.push_back({key, tender->updatedAt.toMSecsSinceEpoch(), m_tenderBox->getAs<Tender>(key)});
                return;
            }
            if (stored && stored->kind() == ValueKind::DateTime) {
                if (stored->toDateTime().isValid())
                    walk.times.push_back({key, stored->toDateTime().toMSecsSinceEpoch(), nullptr});
            } else if (!stored || stored->kind() != ValueKind::Null) {
                // A stored null means there is no time. Another kind of value, or none to look at,
                // is settled below by building the record.
                unknown.push_back(key);
            }
        });
    // Bytes that do not say: the record does (placed in key order).
    for (const BoxKey& key : unknown) {
        const auto tender = m_tenderBox->getAs<Tender>(key);
        if (!tender || !tender->updatedAt.isValid())
            continue;
        // The insertion point is found by key, which needs walk.times to be in key order and
        // leaves it so.
        const auto at = std::lower_bound(walk.times.begin(), walk.times.end(), key,
            [](const cashup::TenderTimeIndex::StoredTime& time, const BoxKey& wanted) { return time.key < wanted; });
        walk.times.insert(at, {key, tender->updatedAt.toMSecsSinceEpoch(), tender});
    }
    if (walk.next)
        return;
    Box* box = m_tenderBox;
    m_tendersByTime = cashup::TenderTimeIndex::fromStored(
        std::move(walk.times), [box](const BoxKey& key) { return box->getAs<Tender>(key); });
    // What was written while the walk went on, wherever it was: each key as the box holds it now.
    const QList<BoxKey> written = std::move(walk.written);
    // The noted keys were moved out first, as this destroys the walk. From here on a missing walk
    // tells the others that the index is complete.
    m_timeWalk.reset();
    for (const BoxKey& key : written)
        m_tendersByTime->update(key, m_tenderBox->containsKey(key) ? m_tenderBox->getAs<Tender>(key) : nullptr);
    // Told at the next turn, whoever asked: a lookup is not interrupted by the screens it wakes.
    QMetaObject::invokeMethod(const_cast<CashUpBloc*>(this), &CashUpBloc::tendersByTimeMade, Qt::QueuedConnection);
}

void CashUpBloc::prepareTendersByTimeBehind()
{
    // From now on a large batch of tenders starts a new walk by itself instead of waiting for the
    // next lookup.
    m_madeBehind = true;
    // The review's takings look up each tender's sale: a year of sales by guid, made beside the count.
    m_baskets.seedBehind(0, std::chrono::nanoseconds(kTimeShareOfTurn));
    if (m_tendersByTime || m_timeWalk || m_tenderBox->hasFailed())
        return;
    if (m_tenderBox->isOpening()) {
        // The flag keeps repeated calls from connecting again while the box opens. The connection
        // serves once and then starts this method over.
        if (!m_waitingForTenders) {
            m_waitingForTenders = true;
            connect(
                m_tenderBox, &Box::opened, this,
                [this] {
                    m_waitingForTenders = false;
                    prepareTendersByTimeBehind();
                },
                Qt::SingleShotConnection);
        }
        return;
    }
    // A few tenders are read at once; a year of them, built or not, costs a walk of its own.
    if (m_tenderBox->length() <= kTimeSliceKeys) {
        // Called for its effect: it makes the index and keeps it.
        tendersByTime();
        return;
    }
    m_timeWalk.emplace();
    scheduleTimeSlice();
}

void CashUpBloc::scheduleTimeSlice()
{
    if (m_timeSliceScheduled)
        return;
    m_timeSliceScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_timeSliceScheduled = false;
        // A lookup may have finished the walk since the timer was set. In that case, or with the
        // box closed, the chain of slices ends here.
        if (!m_timeWalk || !m_tenderBox->isOpen())
            return;
        // A small share of each turn: the cash-up tab being drawn meanwhile takes the rest.
        TurnShare::runSlices(
            [&] {
                walkTenderTimes(kTimeSliceKeys);
                return !m_timeWalk;
            },
            kTimeShareOfTurn);
        if (m_timeWalk)
            scheduleTimeSlice();
    });
}

const cashup::TenderTimeIndex& CashUpBloc::tendersByTime() const
{
    // From the stored times: only the tenders a lookup gives are built. A walk behind the screens
    // not through yet does the rest now.
    if (!m_tendersByTime) {
        if (!m_timeWalk)
            m_timeWalk.emplace();
        // Ends because walkTenderTimes drops the walk after the last key. Keys a walk has already
        // gone through are not read again.
        while (m_timeWalk)
            walkTenderTimes(std::numeric_limits<qsizetype>::max());
    }
    return *m_tendersByTime;
}

bool CashUpBloc::anyTenderAfter(const QDateTime& time) const
{
    return tendersByTime().anyAfter(time);
}

CashUpBloc::~CashUpBloc() = default;

void CashUpBloc::setClock(std::function<QDateTime()> clock)
{
    // An empty function brings the system clock back.
    clockSlot() = clock ? std::move(clock) : [] { return QDateTime::currentDateTime(); };
}

QDateTime CashUpBloc::now()
{
    return clockSlot()();
}

std::vector<std::shared_ptr<CashUp>> CashUpBloc::cashUps() const
{
    return cashUpBox()->valuesAs<CashUp>();
}

std::shared_ptr<CashUp> CashUpBloc::cashUpByGuid(const std::optional<QString>& guid) const
{
    return m_cashUps.first(0, guid);
}

std::vector<std::shared_ptr<CashUpLine>> CashUpBloc::linesOf(const std::optional<QString>& cashUpGuid) const
{
    // A line that has no cash-up guid itself is not meant by a cash-up without one. The lines come
    // back as a vector of their own, so a caller may remove them from the box while going through
    // it.
    if (!cashUpGuid)
        return {};
    return m_lines.group(0, *cashUpGuid);
}

// The first cash-up in counting or review, in box order. createCashUpBoilerplate asks this first
// and so keeps to one at a time.
std::shared_ptr<CashUp> CashUpBloc::inProgress() const
{
    for (const auto& c : cashUps()) {
        if (c->step == cashup::kStepCounting || c->step == cashup::kStepReviewing)
            return c;
    }
    return nullptr;
}

std::shared_ptr<CashUp> CashUpBloc::firstAtStep(qint64 step) const
{
    for (const auto& c : cashUps()) {
        if (c->step == step)
            return c;
    }
    return nullptr;
}

std::vector<std::shared_ptr<CashUp>> CashUpBloc::completedNewestFirst() const
{
    std::vector<std::shared_ptr<CashUp>> done;
    for (const auto& c : cashUps()) {
        if (c->step == cashup::kStepComplete)
            done.push_back(c);
    }
    // Without a start time a cash-up goes last; equal times keep the later stored one first.
    std::vector<std::pair<qint64, std::size_t>> order;
    // Sorting pairs of time and position spares the records. Times 100, 200, 100 at positions 0,
    // 1, 2 come out as positions 1, 2, 0.
    order.reserve(done.size());
    for (std::size_t i = 0; i < done.size(); ++i)
        order.push_back(
            {done[i]->createdAt.isValid() ? done[i]->createdAt.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(),
                i});
    std::sort(order.begin(), order.end(),
        [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second > b.second; });
    std::vector<std::shared_ptr<CashUp>> sorted;
    sorted.reserve(done.size());
    for (const auto& [time, index] : order)
        sorted.push_back(done[index]);
    return sorted;
}

std::shared_ptr<User> CashUpBloc::userByGuid(const std::optional<QString>& guid) const
{
    // Two missing guids compare equal. Without this check a cash-up without a user could be given
    // a user stored without a guid.
    if (isEmptyText(guid))
        return nullptr;
    for (const auto& user : localStore().box(QStringLiteral("userBox"))->valuesAs<User>()) {
        if (user->guid == guid)
            return user;
    }
    return nullptr;
}

// Starts a cash-up, or hands back the one in progress whatever user and type were asked for. What
// stands in the way, such as no known user or no cash method, is told in the outcome; the cash-up
// is null unless it was started or resumed.
QCoro::Task<CashUpStart> CashUpBloc::createCashUpBoilerplate(QString userGuid, qint64 cashupType)
{
    CashUpStart start;
    try {
        if (auto running = inProgress()) {
            start.outcome = CashUpStartOutcome::resumed;
            start.cashUp = running;
            preparePeriodBehind(running);
            co_return start;
        }
        const auto site = firstSignedIn<Site>(*m_siteBox);
        // Caught by the handler below, which logs it and turns it into an outcome.
        if (!site)
            throw NoCurrentRecord("No signed-in site.");
        if (userGuid.isEmpty() || !userByGuid(userGuid)) {
            start.outcome = CashUpStartOutcome::noUser;
            co_return start;
        }
        if (!hasCashTenderType()) {
            start.outcome = CashUpStartOutcome::noCashMethod;
            co_return start;
        }
        auto cashUp = std::make_shared<CashUp>(CashUpFields {.guid = newGuid(),
            .sguid = guidOr0000(site->guid),
            .userGuid = userGuid,
            .cashupType = cashupType,
            .checked = 0,
            .deviceName = QStringLiteral("0000"),
            .deviceGuid = QStringLiteral("0000")});
        // The start time of the cash-up is the end of the period it covers.
        cashUp->createdAt = now();
        cashUp->updatedAt = now();
        // Set before the record goes into the box, since the write handler looks at the step to
        // decide whether a period is still needed.
        cashUp->step = cashup::kStepCounting;
        m_cashUps.add(cashUp);
        preparePeriodBehind(cashUp);
        AnalyticsService::logEvent(QStringLiteral("cashUpBox_created"));
        start.outcome = CashUpStartOutcome::started;
        start.cashUp = cashUp;
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error creating cashUpBox: "), std::current_exception());
        // The site is looked up again to tell a missing sign-in from other failures.
        start.outcome
            = firstSignedIn<Site>(*m_siteBox) ? CashUpStartOutcome::failed : CashUpStartOutcome::noSignedInSite;
        start.cashUp = nullptr;
    }
    co_return start;
}

// Adds one line for a payment method. Without a counted amount the line declares what was
// expected, so it shows no difference. The cash-up and the method must not be null; a failure to
// store is logged and gives a null line.
QCoro::Task<std::shared_ptr<CashUpLine>> CashUpBloc::createCashUpLine(std::shared_ptr<CashUp> cashUp,
    std::shared_ptr<TenderType> tenderType, double expected, std::optional<double> declaredCash)
{
    try {
        auto line = std::make_shared<CashUpLine>(CashUpLineFields {.guid = newGuid(),
            .cashupGuid = cashUp->guid,
            .tenderTypeGuid = tenderType->guid,
            .tenderName = tenderType->name,
            .declared = declaredCash.value_or(expected),
            .calculated = expected,
            .index = tenderType->index});
        line->updatedAt = now();
        m_lines.add(line);
        notify();
        co_return line;
    } catch (...) {
        logBlocError(declaredCash ? QStringLiteral("Error creating cash cash up line: ")
                                  : QStringLiteral("Error creating other cash up line: "),
            std::current_exception());
    }
    co_return std::shared_ptr<CashUpLine>();
}

bool CashUpBloc::isPopulating(const std::optional<QString>& cashUpGuid) const
{
    return cashUpGuid && m_populating.contains(*cashUpGuid);
}

void CashUpBloc::noteAmountsCorrected(const std::optional<QString>& cashUpGuid)
{
    if (!cashUpGuid)
        return;
    // Noted in memory first, so the notice is still owed in this run if saving the mark fails.
    m_corrected.insert(*cashUpGuid);
    // Kept with the cash-up, so that a till started again before Complete still owes the notice.
    const auto cashUp = cashUpByGuid(cashUpGuid);
    if (!cashUp || cashUp->amountsCorrected.value_or(false) || !cashUp->isInBox())
        return;
    try {
        cashUp->amountsCorrected = true;
        m_cashUps.save(cashUp);
    } catch (...) {
        logBlocError(QStringLiteral("Error noting a corrected cash up: "), std::current_exception());
    }
}

bool CashUpBloc::amountsCorrected(const std::optional<QString>& cashUpGuid) const
{
    if (!cashUpGuid)
        return false;
    if (m_corrected.contains(*cashUpGuid))
        return true;
    const auto cashUp = cashUpByGuid(cashUpGuid);
    return cashUp && cashUp->amountsCorrected.value_or(false);
}

// Works out the expected amounts and brings the cash-up's lines into line with them. False means
// it did not start or the bloc went away while waiting. True means it ran to its end, which
// includes an error that was caught and logged.
QCoro::Task<bool> CashUpBloc::populateCashUpValues(std::shared_ptr<CashUp> cashUp, double countedCash)
{
    if (!cashUp || !cashUp->guid || m_populating.contains(*cashUp->guid))
        co_return false;
    if (cashUp->cashupType != cashup::kStoreCashUp && cashUp->cashupType != cashup::kCashierCashUp)
        co_return false;
    const QString guid = *cashUp->guid;
    // A second call for the same cash-up while this one waits would plan the same lines again. It
    // is turned away until the guid is taken out at the end.
    m_populating.insert(guid);
    QPointer<CashUpBloc> self(this);
    // A year of tenders is read behind the screens: the count waits for it, the screen running.
    const bool made = co_await periodMade(cashUp);
    // The bloc was destroyed during the wait, so its members may not be touched, not even to take
    // the guid out.
    if (!self)
        co_return false;
    try {
        const auto types = tenderTypes();
        const qint64 counted = money::cents(countedCash);
        // The period read behind the screens has its sums by type ready. If it is not there for
        // these bounds, the tenders are read now.
        const auto takings = made && periodIsMade(*cashUp)
            ? cashup::expectedTakings(types, m_period->takings->centsByType(), counted)
            : cashup::expectedTakings(types, getCashUpTenders(*cashUp), counted);
        // The lines change in place, one line per payment method kept with its guid, in one write:
        // a till that stops here has the old lines or the new ones, never a review missing some.
        QHash<QString, std::shared_ptr<CashUpLine>> byType;
        std::vector<std::shared_ptr<CashUpLine>> leftOver;
        // The first line of a payment method is kept for it, and a further line of the same method
        // goes to leftOver.
        for (const auto& old : linesOf(guid)) {
            const QString type = old->tenderTypeGuid.value_or(QString());
            if (byType.contains(type))
                leftOver.push_back(old);
            else
                byType.insert(type, old);
        }
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> changed;
        std::vector<std::shared_ptr<CashUpLine>> added;
        const QDateTime at = now();
        for (const cashup::ExpectedLine& planned : takings.lines) {
            const double expected = money::amount(planned.expectedCents);
            // With 120.50 expected and 120.00 counted, the cash line gets declared 120.00 and
            // calculated 120.50. Methods that are not counted declare the expected amount.
            const double declared = planned.countedCash ? money::amount(planned.declaredCents) : expected;
            // Taking the line out of the map means that what stays behind belongs to methods no
            // longer planned.
            std::shared_ptr<CashUpLine> line = byType.take(planned.type->guid.value_or(QString()));
            if (!line || !line->key()) {
                added.push_back(std::make_shared<CashUpLine>(CashUpLineFields {.guid = newGuid(),
                    .cashupGuid = cashUp->guid,
                    .tenderTypeGuid = planned.type->guid,
                    .tenderName = planned.type->name,
                    .declared = declared,
                    .calculated = expected,
                    .index = planned.type->index}));
                added.back()->updatedAt = at;
                continue;
            }
            line->tenderName = planned.type->name;
            line->declared = declared;
            line->calculated = expected;
            line->index = planned.type->index;
            line->updatedAt = at;
            // The amounts are new, so the line has to be sent again. Its createdAt is left alone:
            // completeCashUp goes by it to patch a line the backend has already taken.
            line->isUploaded = false;
            line->isSynced = false;
            changed.emplace_back(*line->key(), line);
        }
        m_lines.addAll(added);
        m_lines.box()->putAll(changed);
        halt_point::pass("cashup lines refreshed");
        for (const auto& stale : byType)
            leftOver.push_back(stale);
        // Removed after the new lines are stored. A stop before this leaves a line too many, not
        // one too few.
        for (const auto& stale : leftOver)
            m_lines.remove(stale);
    } catch (...) {
        logBlocError(cashUp->cashupType == cashup::kCashierCashUp
                ? QStringLiteral("Error populating cashier cash-up values: ")
                : QStringLiteral("Error populating cash-up values: "),
            std::current_exception());
    }
    if (self) {
        m_populating.remove(guid);
        notify();
    }
    co_return true;
}

// Moves the end of the period to now and works the lines out again. The cash already counted is
// read from the old lines first and passed back in, because the lines are rewritten on the way.
QCoro::Task<void> CashUpBloc::refreshCashUp(std::shared_ptr<CashUp> cashUp)
{
    if (!cashUp)
        co_return;
    // The period ends now; the cash-up keeps its old end on the disk until its lines are of the
    // new one, so a stop in between shows the new sales still to be taken in, never lines short of
    // the period.
    const qint64 counted = countedCashCents(*cashUp);
    cashUp->createdAt = now();
    QPointer<CashUpBloc> self(this);
    co_await populateCashUpValues(cashUp, money::amount(counted));
    if (!self)
        co_return;
    try {
        // The cash-up may have been removed from the box while the tenders were read.
        if (cashUp->isInBox())
            m_cashUps.save(cashUp);
        halt_point::pass("cashup refreshed");
    } catch (...) {
        logBlocError(QStringLiteral("Error saving the refreshed cash up: "), std::current_exception());
    }
}

cashup::BasketLookup CashUpBloc::basketLookup() const
{
    // Gives a plain pointer with no share in the sale. It is for use during a calculation, not for
    // keeping.
    return [this](const QString& guid) -> const Basket* { return m_baskets.first(0, guid).get(); };
}

// The map is a copy of the methods as they are now and does not follow later changes. Copies of
// the returned function share it.
std::function<std::shared_ptr<TenderType>(const QString&)> CashUpBloc::tenderTypeLookup() const
{
    auto types = std::make_shared<QHash<QString, std::shared_ptr<TenderType>>>();
    for (const auto& type : tenderTypes()) {
        // With two methods of the same guid the first in the box counts.
        if (type->guid && !types->contains(*type->guid))
            types->insert(*type->guid, type);
    }
    // An unknown guid gives a null pointer.
    return [types](const QString& guid) { return types->value(guid); };
}

std::vector<std::shared_ptr<TenderType>> CashUpBloc::tenderTypes() const
{
    return m_tenderTypeBox->valuesAs<TenderType>();
}

bool CashUpBloc::hasCashTenderType() const
{
    const auto types = tenderTypes();
    return cashup::hasCashMethod(types);
}

// Reads the period within the call, without the sliced one. If the time index is not complete,
// tendersByTime finishes it first.
std::vector<std::shared_ptr<Tender>> CashUpBloc::getCashUpTenders(const CashUp& cashUp) const
{
    const auto cashUpsNow = cashUps();
    return cashup::coveredTenders(cashUp, {cashUpsNow, {}, basketLookup(), &tendersByTime()}, now());
}

std::vector<std::shared_ptr<Tender>> CashUpBloc::getCashUpTendersStore(const CashUp& cashUp) const
{
    const auto cashUpsNow = cashUps();
    return cashup::storeTenders(cashUp, {cashUpsNow, {}, basketLookup(), &tendersByTime()}, now());
}

std::vector<std::shared_ptr<Tender>> CashUpBloc::getCashUpTendersCashier(const CashUp& cashUp) const
{
    const auto cashUpsNow = cashUps();
    return cashup::cashierTenders(cashUp, {cashUpsNow, {}, basketLookup(), &tendersByTime()}, now());
}

QCoro::Task<std::shared_ptr<CashUp>> CashUpBloc::getInProgressCashUp()
{
    co_return inProgress();
}

qint64 CashUpBloc::countedCashCents(const CashUp& cashUp) const
{
    if (!cashUp.guid)
        return 0;
    const auto lines = linesOf(cashUp.guid);
    return cashup::countedCashCents(lines, tenderTypeLookup());
}

qint64 CashUpBloc::differenceCents(const CashUp& cashUp) const
{
    const auto lines = linesOf(cashUp.guid);
    return cashup::differenceCents(lines);
}

cashup::CashBreakdown CashUpBloc::breakdownOf(std::span<const std::shared_ptr<Tender>> tenders) const
{
    return cashup::cashBreakdown(tenders, basketLookup(), tenderTypeLookup());
}

// Missing guids go out as empty text and other missing values as the word "null": a cash-up
// without user and note sends an empty user_id and the note "null".
FormFields CashUpBloc::cashUpForm(const CashUp& c)
{
    FormFields form;
    form.add(QStringLiteral("guid"), c.guid.value_or(QString()))
        .add(QStringLiteral("sguid"), c.sguid.value_or(QString()))
        .add(QStringLiteral("user_id"), c.userGuid.value_or(QString()))
        .add(QStringLiteral("cashup_type"), integerOrNull(c.cashupType))
        .add(QStringLiteral("difference"), numberOrNull(c.difference))
        .add(QStringLiteral("total"), numberOrNull(c.total))
        .add(QStringLiteral("checked"), integerOrNull(c.checked))
        .add(QStringLiteral("devicename"), textOrNull(c.deviceName))
        .add(QStringLiteral("deviceguid"), textOrNull(c.deviceGuid))
        .add(QStringLiteral("note"), textOrNull(c.note))
        .add(QStringLiteral("step"), formValue(c.step));
    return form;
}

FormFields CashUpBloc::cashUpLineForm(const CashUpLine& l)
{
    FormFields form;
    form.add(QStringLiteral("guid"), l.guid.value_or(QString()))
        .add(QStringLiteral("cashup_guid"), l.cashupGuid.value_or(QString()))
        .add(QStringLiteral("tender_type_guid"), l.tenderTypeGuid.value_or(QString()))
        .add(QStringLiteral("tender_name"), l.tenderName.value_or(QString()))
        .add(QStringLiteral("declared"), numberOrNull(l.declared))
        .add(QStringLiteral("calculated"), numberOrNull(l.calculated))
        .add(QStringLiteral("index"), integerOrNull(l.index));
    return form;
}

QCoro::Task<bool> CashUpBloc::insertCashUpConveyan(std::shared_ptr<CashUp> cashUp)
{
    QPointer<CashUpBloc> self(this);
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb::post, QStringLiteral("/cashups"), cashUpForm(*cashUp));
    raiseWithoutAnswer(result);
    if (!result.succeeded)
        co_return false;
    // Without the bloc there is no box left to note the answer in, yet the caller still learns
    // that the cash-up was accepted.
    if (self)
        co_await updateCashUpSync(cashUp);
    co_return true;
}

// An error in here is logged and goes no further, so trouble with the local record does not make
// an accepted cash-up look refused.
QCoro::Task<void> CashUpBloc::updateCashUpSync(std::shared_ptr<CashUp> cashUp)
{
    try {
        cashUp->isUploaded = true;
        cashUp->isSynced = true;
        // Saving is for a record still in the box; it can have been deleted while the request was
        // out.
        if (cashUp->isInBox())
            m_cashUps.save(cashUp);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating cashup after cloud sync: "), std::current_exception());
    }
    co_return;
}

// The one way for lines to the backend, for a new line as for a changed one; the verb makes the
// difference.
QCoro::Task<bool> CashUpBloc::sendLine(int verb, std::shared_ptr<CashUpLine> line)
{
    QPointer<CashUpBloc> self(this);
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb(verb), QStringLiteral("/cashuplines"), cashUpLineForm(*line));
    raiseWithoutAnswer(result);
    if (!result.succeeded)
        co_return false;
    if (self)
        co_await updateCashUpLineSync(line);
    co_return true;
}

QCoro::Task<bool> CashUpBloc::insertCashUpLineConveyan(std::shared_ptr<CashUpLine> line)
{
    return sendLine(int(WriteVerb::post), std::move(line));
}

QCoro::Task<bool> CashUpBloc::updateCashUpLineConveyan(std::shared_ptr<CashUpLine> line)
{
    return sendLine(int(WriteVerb::patch), std::move(line));
}

QCoro::Task<void> CashUpBloc::updateCashUpLineSync(std::shared_ptr<CashUpLine> line)
{
    try {
        line->isUploaded = true;
        line->isSynced = true;
        // A valid createdAt marks a line the backend has taken. If the line changes later,
        // completeCashUp sends it with patch and not with post.
        line->createdAt = now();
        if (line->isInBox())
            m_lines.save(line);
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error updating cashupLine after cloud sync: "), std::current_exception());
    }
    co_return;
}

// Deletes at the backend alone, by guid, and accepts nothing but status 200. The local records are
// the business of deleteLocally.
QCoro::Task<bool> CashUpBloc::deleteCashupConveyan(std::shared_ptr<CashUp> cashUp)
{
    WriteOptions options;
    options.success = WriteSuccess::exactly200;
    options.failureLine = QStringLiteral("Error deleting cashup in database");
    FormFields form;
    form.add(QStringLiteral("guid"), cashUp->guid.value_or(QString()));
    const WriteResult result = co_await sendDelete(QStringLiteral("/cashups"), std::move(form), options);
    raiseWithoutAnswer(result);
    co_return result.succeeded;
}

// Completes the cash-up on the till first and sends it afterwards, followed by its lines one by
// one. A refusal or a missing answer leaves it complete here and is reported in the result, where
// the first problem is the one kept.
QCoro::Task<CashUpCompletion> CashUpBloc::completeCashUp(std::shared_ptr<CashUp> cashUp)
{
    CashUpCompletion completion;
    QPointer<CashUpBloc> self(this);
    const auto lines = linesOf(cashUp->guid);
    completion.lines = int(lines.size());
    std::vector<std::unique_ptr<InFlight>> sending;
    // The order matters: the cash-up comes first and then the lines as in lines, so the front mark
    // belongs to the record being sent.
    sending.push_back(std::make_unique<InFlight>(cashUp.get()));
    for (const auto& line : lines)
        sending.push_back(std::make_unique<InFlight>(line.get()));
    try {
        cashUp->difference = money::amount(differenceCents(*cashUp));
        cashUp->total = money::amount(countedCashCents(*cashUp));
        cashUp->step = cashup::kStepComplete;
        cashUp->updatedAt = now();
        // Stored before a request goes out, so a stop during the sending finds it completed.
        m_cashUps.save(cashUp);
        halt_point::pass("cashup completed stored");
        notify();
    } catch (...) {
        logBlocError(QStringLiteral("Error completing cashup: "), std::current_exception());
        completion.problem = errorText(std::current_exception());
        // Leaving here destroys the marks, which gives all the records back to the upload pass.
        co_return completion;
    }
    // A cash-up the backend has taken already is not posted a second time.
    if (cashUp->isSynced) {
        completion.cashUpAccepted = true;
    } else {
        try {
            completion.cashUpAccepted = co_await insertCashUpConveyan(cashUp);
            if (!completion.cashUpAccepted)
                completion.problem = QStringLiteral("The backend refused the cash up.");
        } catch (...) {
            logBlocError(QStringLiteral("Error creating cashup in cloud: "), std::current_exception());
            completion.problem = errorText(std::current_exception());
        }
    }
    halt_point::pass("cashup sent");
    // The cash-up's mark is lifted once its answer is in. With lines A and B the marks go from
    // cash-up, A, B to A, B, and each turn of the loop below takes one more from the front.
    sending.erase(sending.begin());
    if (!self)
        co_return completion;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        try {
            // (No co_await inside a conditional expression: GCC 12 miscompiles it.)
            bool accepted = line->isSynced;
            // A line with a createdAt is known to the backend and is patched; one without is
            // posted. A synced line is counted as accepted without a request.
            if (!accepted && line->createdAt.isValid())
                accepted = co_await updateCashUpLineConveyan(line);
            else if (!accepted)
                accepted = co_await insertCashUpLineConveyan(line);
            completion.linesAccepted += accepted ? 1 : 0;
            // A later refusal does not replace an earlier problem, such as that of the cash-up
            // itself.
            if (!accepted && completion.problem.isEmpty())
                completion.problem = QStringLiteral("The backend refused a cash up line.");
        } catch (...) {
            logBlocError(QStringLiteral("Error creating cashupLine in cloud: "), std::current_exception());
            if (completion.problem.isEmpty())
                completion.problem = errorText(std::current_exception());
        }
        halt_point::pass("cashup line sent");
        sending.front().reset();
        sending.erase(sending.begin());
        // Without the bloc the other lines are not sent. Their marks end with the coroutine, and
        // the result counts the lines accepted so far.
        if (!self)
            co_return completion;
    }
    co_return completion;
}

// Goes back from review to counting. The lines are removed, and the counted cash with them, so the
// next count makes new ones.
void CashUpBloc::returnToCounting(const std::shared_ptr<CashUp>& cashUp)
{
    try {
        for (const auto& line : linesOf(cashUp->guid))
            m_lines.remove(line);
        cashUp->step = cashup::kStepCounting;
        if (cashUp->isInBox())
            m_cashUps.save(cashUp);
    } catch (...) {
        logBlocError(QStringLiteral("Error returning cashup to counting: "), std::current_exception());
    }
    // Outside the try block, so the screens are told after a failure as well, when part of the
    // work may have been done.
    notify();
}

void CashUpBloc::deleteLocally(const std::shared_ptr<CashUp>& cashUp)
{
    try {
        // The lines are found by the cash-up's guid and go before the cash-up itself, so a stop in
        // between leaves no lines without one.
        for (const auto& line : linesOf(cashUp->guid))
            m_lines.remove(line);
        if (cashUp->isInBox())
            m_cashUps.remove(cashUp);
        if (cashUp->guid)
            m_corrected.remove(*cashUp->guid);
    } catch (...) {
        logBlocError(QStringLiteral("Error deleting cashup: "), std::current_exception());
    }
    notify();
}

// Makes a notice for each grant of the notice permission whose user is found. A user holding two
// such grants gets two.
std::vector<CashUpNotice> CashUpBloc::noticesFor(const CashUp& cashUp) const
{
    std::vector<CashUpNotice> notices;
    const auto cashier = userByGuid(cashUp.userGuid);
    QString cashierName;
    if (cashier)
        cashierName
            = (cashier->fname.value_or(QString()) + QLatin1Char(' ') + cashier->sname.value_or(QString())).trimmed();
    const auto site = firstSignedIn<Site>(*m_siteBox);
    const QString siteName = site ? site->name.value_or(QString()) : QString();
    // Settled before the loop: if the cash-up has no guid, the notices still share the same new
    // one.
    const QString guid = cashUp.guid.value_or(newGuid());
    for (const auto& grant : localStore().box(QStringLiteral("userPermissionBox"))->valuesAs<UserPermission>()) {
        if (grant->permissionGuid != QLatin1String(kNoticePermissionGuid))
            continue;
        const auto user = userByGuid(grant->userGuid);
        if (!user)
            continue;
        notices.push_back(CashUpNotice {
            guid, user->email.value_or(QString()), user->fname.value_or(QString()), cashierName, siteName});
    }
    return notices;
}

QCoro::Task<void> CashUpBloc::createCashUpFromDB(std::shared_ptr<CashUp> cashUp)
{
    try {
        // Adding sets off the box's write handler, so a cash-up taken in here can move the bounds
        // of a period being read. An error is logged and not passed on.
        m_cashUps.add(std::move(cashUp));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating cashUp from DB: "), std::current_exception());
    }
    co_return;
}

// Takes over what the backend may change and leaves the guids, the times and the upload marks of
// the held record as they are. The fields are copied without a suspension in between, so d need
// not outlive the call.
QCoro::Task<void> CashUpBloc::updateCashupFromDB(std::shared_ptr<CashUp> held, const CashUp& d)
{
    try {
        held->cashupType = d.cashupType;
        held->checked = d.checked;
        held->deviceGuid = d.deviceGuid;
        held->deviceName = d.deviceName;
        held->difference = d.difference;
        held->note = d.note;
        held->step = d.step;
        held->total = d.total;
        held->userGuid = d.userGuid;
        // The write handler sees the new step: a cash-up completed elsewhere loses its counted
        // period here.
        m_cashUps.save(held);
    } catch (...) {
        logBlocError(QStringLiteral("Error updating cashup from DB: "), std::current_exception());
    }
    co_return;
}

QCoro::Task<void> CashUpBloc::createCashUpLineFromDB(std::shared_ptr<CashUpLine> line)
{
    try {
        m_lines.add(std::move(line));
    } catch (...) {
        logBlocError(QStringLiteral("Error creating cash up line from DB: "), std::current_exception());
    }
    co_return;
}

// The line's createdAt and upload marks stay untouched, so the choice between post and patch in
// completeCashUp is not affected.
QCoro::Task<void> CashUpBloc::updateCashupLineFromDB(std::shared_ptr<CashUpLine> held, const CashUpLine& d)
{
    try {
        held->cashupGuid = d.cashupGuid;
        held->tenderTypeGuid = d.tenderTypeGuid;
        held->tenderName = d.tenderName;
        held->declared = d.declared;
        held->calculated = d.calculated;
        held->index = d.index;
        m_lines.save(held);
    } catch (...) {
        logBlocError(QStringLiteral("Error updating cashup line from DB: "), std::current_exception());
    }
    co_return;
}
