#pragma once

#include "rules/shown_texts.h"

// What a cash-up should find in the till, worked out from the local records alone: the tenders a
// store or cashier cash-up covers, the expected and counted amount of each payment method, the cash
// breakdown into sales, tips and petty cash, and the counted cash. No widget and no box here: the
// callers hand the records in box order and a basket lookup, so the same rules serve the service,
// the screens, the report and the benchmarks.

#include "models/basket.h"
#include "models/cash_up.h"
#include "models/cash_up_line.h"
#include "models/tender.h"
#include "models/tender_type.h"
#include "store/box_key.h"

#include <QDateTime>
#include <QHash>
#include <QLoggingCategory>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcCashUp)

namespace cashup {

inline constexpr qint64 kStoreCashUp = 0;
inline constexpr qint64 kCashierCashUp = 1;
inline constexpr qint64 kStepCounting = 1;
inline constexpr qint64 kStepReviewing = 2;
inline constexpr qint64 kStepComplete = 3;
inline constexpr qint64 kBasketPettyCash = 6;

// The first stored basket of a guid, or null.
using BasketLookup = std::function<const Basket*(const QString& guid)>;

// The tenders that have a time, ordered by it, each with its box key: a period's tenders are found
// by two binary searches instead of a pass over every tender, and given back in box order. Kept up to
// date record by record as the box changes. Made from the stored times (fromStored), a tender is
// asked of `tenderOf` only once a lookup gives it.
class TenderTimeIndex
{
public:
    using TenderOf = std::function<std::shared_ptr<Tender>(const BoxKey&)>;
    // A tender's time as its stored bytes hold it, with the record when that is built already.
    struct StoredTime
    {
        BoxKey key;
        qint64 at;
        std::shared_ptr<Tender> tender;
    };

    TenderTimeIndex() = default;
    // From the times in ascending key order; `tenderOf` gives the record of a key whose `tender` is null.
    static TenderTimeIndex fromStored(std::vector<StoredTime> times, TenderOf tenderOf);
    // From the records in box order, with their keys.
    void add(const BoxKey& key, std::shared_ptr<Tender> tender);
    // The record stored under `key` now (null: none): its old place goes, its new one is taken.
    void update(const BoxKey& key, std::shared_ptr<Tender> tender);

    // The tenders whose time lies after `after` (from the first when it is invalid) up to and
    // including `before`, in box order.
    std::vector<std::shared_ptr<Tender>> between(const QDateTime& after, const QDateTime& before) const;
    // The keys of the same tenders, by time, without building a record.
    std::vector<BoxKey> keysBetween(const QDateTime& after, const QDateTime& before) const;
    // Whether any tender's time is later than `time`.
    bool anyAfter(const QDateTime& time) const;
    // The newest tender that `accepts`, walking back from the newest; null when none does.
    std::shared_ptr<Tender> newest(const std::function<bool(const Tender&)>& accepts) const;
    // Each tender whose time is later than `time` (every one when it is invalid), newest first,
    // until `visit` returns true; whether it did.
    bool anyNewerThan(const QDateTime& time, const std::function<bool(const Tender&)>& visit) const;
    // The same walk a part at a time: at most `count` tenders past the `walked` newest, `walked` moved
    // on; empty while the walk is not through. Between two parts the index must not change.
    std::optional<bool> anyNewerThanPart(const QDateTime& time, std::size_t& walked, std::size_t count,
        const std::function<bool(const Tender&)>& visit) const;
    std::size_t size() const { return m_entries.size(); }

private:
    struct Entry
    {
        qint64 at;
        BoxKey key;
        // Null until a lookup gives it, for an entry made from the stored time.
        mutable std::shared_ptr<Tender> tender;
    };
    const std::shared_ptr<Tender>& tenderOf(const Entry& entry) const;
    // The entries timed after `after` (any time when null) and not after `before`.
    std::pair<std::vector<Entry>::const_iterator, std::vector<Entry>::const_iterator> rangeOf(
        const QDateTime& after, const QDateTime& before) const;

    std::vector<Entry> m_entries; // by time, then key
    std::vector<std::pair<BoxKey, qint64>> m_timeOfKey; // by key
    TenderOf m_tenderOf;
};

struct TakingsRecords
{
    std::span<const std::shared_ptr<CashUp>> cashUps; // box order
    std::span<const std::shared_ptr<Tender>> tenders; // box order; not read when `byTime` is given
    BasketLookup basket;
    // The same tenders by time: a period is then looked up, not searched for.
    const TenderTimeIndex* byTime = nullptr;
};

// A guid that is missing or empty.
bool isEmptyGuid(const std::optional<QString>& guid);

// Whether a payment method counts as cash: its category, an empty one read as cash. A category
// outside the known ones counts as not cash and sets `known` false.
bool isCashCategory(const TenderType& type, bool* known = nullptr);

// The start time of the cash-up that comes before `cashUp` in its chain (store cash-ups for a store
// cash-up; store cash-ups and the cashier's own for a cashier cash-up); invalid when there is none.
// Cash-ups with equal start times keep their box order, the later in the box counting as newer.
QDateTime previousStart(const CashUp& cashUp, std::span<const std::shared_ptr<CashUp>> cashUps);

// The tenders each cash-up covers, in box order. `now` ends the period of a cash-up without a start.
std::vector<std::shared_ptr<Tender>> storeTenders(
    const CashUp& cashUp, const TakingsRecords& records, const QDateTime& now);
std::vector<std::shared_ptr<Tender>> cashierTenders(
    const CashUp& cashUp, const TakingsRecords& records, const QDateTime& now);
// By the cash-up's type: cashier for 1, the store rules for anything else.
std::vector<std::shared_ptr<Tender>> coveredTenders(
    const CashUp& cashUp, const TakingsRecords& records, const QDateTime& now);

// One payment method's line as the population makes it.
struct ExpectedLine
{
    std::shared_ptr<TenderType> type;
    qint64 expectedCents = 0;
    qint64 declaredCents = 0;
    // The line that holds the counted cash: the first payment method of the cash category.
    bool countedCash = false;
};

struct ExpectedTakings
{
    std::vector<ExpectedLine> lines; // in the order of the payment methods
    // Payment methods whose category is not one the till knows (counted as not cash).
    QStringList unknownCategories;
    bool hasCashMethod = false;
};

// One line per payment method; the counted cash goes to the first one of the cash category, every
// other method is declared as expected.
ExpectedTakings expectedTakings(std::span<const std::shared_ptr<TenderType>> types,
    std::span<const std::shared_ptr<Tender>> covered, qint64 countedCashCents);
// The same from the covered tenders' cents by payment method guid.
ExpectedTakings expectedTakings(std::span<const std::shared_ptr<TenderType>> types,
    const QHash<QString, qint64>& centsByType, qint64 countedCashCents);

// Whether any payment method is of the cash category (a cash-up needs one to put the count in).
bool hasCashMethod(std::span<const std::shared_ptr<TenderType>> types);

// The line holding a cash-up's counted cash among its lines: the first whose payment method is of
// the cash category; null when there is none.
std::shared_ptr<CashUpLine> countedCashLine(std::span<const std::shared_ptr<CashUpLine>> lines,
    const std::function<std::shared_ptr<TenderType>(const QString& guid)>& typeOf);
// "Total Cash in Till": the declared amount of that line, in cents.
qint64 countedCashCents(std::span<const std::shared_ptr<CashUpLine>> lines,
    const std::function<std::shared_ptr<TenderType>(const QString& guid)>& typeOf);

// Declared minus calculated over the lines, in cents.
qint64 differenceCents(std::span<const std::shared_ptr<CashUpLine>> lines);

// The cash taken, split: sales (tips included), tips, petty cash. A tender counts when its payment
// method is of the cash category (change included) and its basket is stored with a status other than
// 0 and 1; petty-cash baskets (6) go to petty cash; each basket's tip counts once, taken back where
// its tenders in the period pay out (a void's reversals) and not at all where they net to nothing.
struct CashBreakdown
{
    qint64 salesCents = 0;
    qint64 tipsCents = 0;
    qint64 pettyCashCents = 0;
    qint64 totalCents = 0; // every tender of the period, whatever it was paid with
};
CashBreakdown cashBreakdown(std::span<const std::shared_ptr<Tender>> tenders, const BasketLookup& basket,
    const std::function<std::shared_ptr<TenderType>(const QString& guid)>& typeOf);

// Whether a tender was paid in cash: by its payment method's category, or by its own stored category
// when the method is no longer stored.
bool isCashTender(const Tender& tender, const std::function<std::shared_ptr<TenderType>(const QString& guid)>& typeOf);

// What bounds a cash-up's period: its tenders lie after `after` (from the first when it is
// kNoTime) up to and including `end`; a cashier cash-up takes its cashier's sales, a store cash-up
// after an earlier one leaves out what a completed cashier cash-up took.
struct PeriodBounds
{
    static constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();
    struct CashedUp
    {
        qint64 after; // kNoTime: open
        qint64 before;
        bool operator==(const CashedUp&) const = default;
    };
    qint64 after = kNoTime;
    qint64 end = 0;
    bool cashier = false;
    std::optional<QString> cashierGuid;
    bool leavesCashedUp = false;
    std::map<QString, std::vector<CashedUp>> cashedUp;
    bool operator==(const PeriodBounds&) const = default;
    // The same period but for a later end.
    bool sameButEnd(const PeriodBounds& other) const;
};
PeriodBounds periodBounds(const CashUp& cashUp, std::span<const std::shared_ptr<CashUp>> cashUps, const QDateTime& now);

// A cash-up's covered tenders, their sums by payment method and the cash breakdown, the same as
// coveredTenders, expectedTakings and cashBreakdown give, made a tender at a time (so a year of them
// can be read over many event-loop turns) and kept right as tenders and baskets are written: each
// tender handed in again is taken out with what it added before and counted as it stands now, so
// handing a tender in twice, or one that left the period, never counts it twice.
class PeriodTakings
{
public:
    using TenderOf = std::function<std::shared_ptr<Tender>(const BoxKey&)>;
    using TypeOf = std::function<std::shared_ptr<TenderType>(const QString& guid)>;

    PeriodTakings(PeriodBounds bounds, TenderOf tenderOf, BasketLookup basket, TypeOf typeOf);
    const PeriodBounds& bounds() const { return m_bounds; }
    // The tender stored under `key` now (none: it went) is read and counted as it stands.
    void tenderWritten(const BoxKey& key);
    // The basket of `guid` was stored, changed or removed: its tenders are counted again.
    void basketWritten(const QString& guid);
    // The same period to a later end; the tenders after the old end are the caller's to hand in.
    void extendTo(qint64 end);

    // In box order.
    std::vector<std::shared_ptr<Tender>> tenders() const;
    // The same a part at a time: up to `count` from the key `from` on (from the first when empty)
    // added to `out`; the key to go on from, empty once through. Between two parts the covered
    // tenders must not change (generation() tells).
    std::optional<BoxKey> tendersPart(
        std::vector<std::shared_ptr<Tender>>& out, const std::optional<BoxKey>& from, std::size_t count) const;
    // Lets go of up to `count` of what it holds, for a period no longer wanted: a year of tenders
    // freed at once takes longer than a turn may. True once it holds nothing.
    bool releasePart(std::size_t count);
    // Moves on whenever the covered tenders or their records change.
    quint64 generation() const { return m_generation; }
    CashBreakdown breakdown() const;
    const QHash<QString, qint64>& centsByType() const { return m_byType; }
    bool holdsBasket(const QString& guid) const { return m_keysOf.contains(guid); }

private:
    struct Held
    {
        qint64 at = 0;
        qint64 cents = 0;
        std::optional<QString> type;
        std::optional<QString> basket;
        bool cash = false;
        bool covered = false;
        std::shared_ptr<Tender> tender;
    };
    struct Part
    {
        qint64 sales = 0;
        qint64 petty = 0;
        qint64 tips = 0;
    };
    bool covers(qint64 at, const Basket* basket) const;
    void countBasket(const QString& guid);

    PeriodBounds m_bounds;
    TenderOf m_tenderOf;
    BasketLookup m_basket;
    TypeOf m_typeOf;
    std::map<BoxKey, Held> m_held; // in the period's time and not void, covered or not
    QHash<QString, std::vector<BoxKey>> m_keysOf; // by basket guid
    QHash<QString, Part> m_parts;
    QHash<QString, qint64> m_byType;
    CashBreakdown m_sum;
    quint64 m_generation = 0;
};

using ::dateAtText;

} // namespace cashup
