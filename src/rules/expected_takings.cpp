/*
 * Works out which tenders a cash-up covers and what they add up to, per payment type and in cash.
 * A cash-up's period runs from the start of the one before it in its chain, exclusive, to its own
 * start, inclusive, or to now while it has none. storeTenders and cashierTenders select the
 * tenders, and expectedTakings and cashBreakdown sum them in whole cents. TenderTimeIndex finds
 * tenders by time without a full scan. PeriodTakings keeps the same selection and sums current as
 * single records are written, so a rule changed in the one-off functions must change there too.
 */
#include "rules/expected_takings.h"

#include "models/tender_type_enum.h"
#include "rules/payment_money.h"

#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <algorithm>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcCashUp, "tuvane.cashup")

namespace cashup {

namespace {

// The lowest qint64 stands for a missing time or an open bound. It has to be tested before it goes
// back into a QDateTime, where it would pass for a real instant.
constexpr qint64 kNoTime = std::numeric_limits<qint64>::min();

qint64 msecsOf(const QDateTime& time)
{
    return time.isValid() ? time.toMSecsSinceEpoch() : kNoTime;
}

// cashUp is borrowed from the caller's span, so a chain must not outlive the records it was built
// from.
struct ChainEntry
{
    qint64 start;
    std::size_t boxIndex;
    const CashUp* cashUp;
};

// The chain's members newest first; equal start times: the later in the box first.
std::vector<ChainEntry> chainOf(
    std::span<const std::shared_ptr<CashUp>> cashUps, const std::function<bool(const CashUp&)>& member)
{
    std::vector<ChainEntry> chain;
    for (std::size_t i = 0; i < cashUps.size(); ++i) {
        const CashUp& candidate = *cashUps[i];
        // A cash-up without a valid createdAt gets no place in the chain, so previousIn finds
        // nothing for it and answers kNoTime.
        if (candidate.createdAt.isValid() && member(candidate))
            chain.push_back({msecsOf(candidate.createdAt), i, &candidate});
    }
    // std::sort does not keep equal elements in order, so boxIndex settles ties: starts 100, 200,
    // 200 at indexes 0, 1, 2 come out as 2, 1, 0.
    std::sort(chain.begin(), chain.end(), [](const ChainEntry& a, const ChainEntry& b) {
        return a.start != b.start ? a.start > b.start : a.boxIndex > b.boxIndex;
    });
    return chain;
}

qint64 previousIn(const std::vector<ChainEntry>& chain, const CashUp& cashUp)
{
    if (!cashUp.guid)
        return kNoTime;
    for (std::size_t i = 0; i < chain.size(); ++i) {
        // Compared by guid, not by address, so a copy of the cash-up finds its place too. The
        // chain runs newest first, which makes the next entry the previous cash-up; the oldest has
        // none.
        if (chain[i].cashUp->guid == cashUp.guid)
            return i + 1 < chain.size() ? chain[i + 1].start : kNoTime;
    }
    return kNoTime;
}

bool isStoreType(const CashUp& c)
{
    return c.cashupType == kStoreCashUp;
}

// Store cash-ups belong to every cashier's chain, so a store cash-up also closes the cashier's
// period: after one at 18:00, the cashier's next cash-up starts counting from 18:00. The guid is
// captured by value because the returned function outlives this call.
std::function<bool(const CashUp&)> cashierChainMember(const std::optional<QString>& cashier)
{
    return [cashier](const CashUp& c) {
        return c.cashupType == kStoreCashUp || (c.cashupType == kCashierCashUp && c.userGuid == cashier);
    };
}

qint64 endOf(const CashUp& cashUp, const QDateTime& now)
{
    return cashUp.createdAt.isValid() ? msecsOf(cashUp.createdAt) : msecsOf(now);
}

// The periods of the completed cashier cash-ups, by cashier.
struct Period
{
    qint64 after; // kNoTime: open
    // The cash-up's own start, itself still inside the period.
    qint64 before;
};

// Only completed cash-ups give a period, but the chain also holds unfinished ones, so an
// unfinished cash-up can still set where a period begins.
QHash<QString, std::vector<Period>> cashierPeriods(std::span<const std::shared_ptr<CashUp>> cashUps)
{
    QHash<QString, std::vector<Period>> periods;
    QHash<QString, std::vector<ChainEntry>> chains;
    for (const auto& c : cashUps) {
        if (c->step != kStepComplete || c->cashupType != kCashierCashUp || isEmptyGuid(c->userGuid)
            || !c->createdAt.isValid())
            continue;
        // chainOf filters and sorts the whole list, so each cashier's chain is built once and
        // reused for that cashier's other cash-ups.
        auto chain = chains.find(*c->userGuid);
        if (chain == chains.end())
            chain = chains.insert(*c->userGuid, chainOf(cashUps, cashierChainMember(c->userGuid)));
        periods[*c->userGuid].push_back({previousIn(*chain, *c), msecsOf(c->createdAt)});
    }
    return periods;
}

// The tenders with a time after `previous` (kNoTime: from the first) up to and including `end`, in
// box order. A tender stamped in the very millisecond a cash-up starts was taken before it: with
// both bounds strict it would fall in neither that cash-up nor the next.
std::vector<std::shared_ptr<Tender>> inPeriod(const TakingsRecords& records, qint64 previous, qint64 end)
{
    // A void tender (a card approval given back, a payment stopped half way) took no money.
    if (records.byTime) {
        // kNoTime must become an invalid QDateTime here, which the index reads as an open start.
        auto found
            = records.byTime->between(previous == kNoTime ? QDateTime() : QDateTime::fromMSecsSinceEpoch(previous),
                QDateTime::fromMSecsSinceEpoch(end));
        // The index leaves out tenders by updatedAt alone and still holds the deleted ones.
        std::erase_if(found, [](const auto& tender) { return tender->deletedAt.isValid(); });
        return found;
    }
    std::vector<std::shared_ptr<Tender>> found;
    for (const auto& tender : records.tenders) {
        if (!tender->updatedAt.isValid() || tender->deletedAt.isValid())
            continue;
        const qint64 at = msecsOf(tender->updatedAt);
        // With previous 1000 and end 2000, a tender at 1000 is out while 1001 and 2000 are in, the
        // same bounds the index applies.
        if (at <= end && (previous == kNoTime || at > previous))
            found.push_back(tender);
    }
    return found;
}

} // namespace

// The times must come in ascending key order with no key twice; this is not checked, and update's
// binary search over m_timeOfKey depends on it. The stable sort then leaves equal times in key
// order, the order m_entries needs.
TenderTimeIndex TenderTimeIndex::fromStored(std::vector<StoredTime> times, TenderOf tenderOf)
{
    TenderTimeIndex index;
    index.m_tenderOf = std::move(tenderOf);
    index.m_timeOfKey.reserve(times.size());
    index.m_entries.reserve(times.size());
    for (StoredTime& time : times) {
        index.m_timeOfKey.emplace_back(time.key, time.at);
        index.m_entries.push_back(Entry {time.at, time.key, std::move(time.tender)});
    }
    // Ascending keys already; by time, then key, the entries.
    std::stable_sort(
        index.m_entries.begin(), index.m_entries.end(), [](const Entry& a, const Entry& b) { return a.at < b.at; });
    return index;
}

// Loads the tender on first use and keeps it in the entry, so even const methods write to the
// index. A null answer is not remembered and is asked for again. The reference points into the
// entry and lasts until the entries change.
const std::shared_ptr<Tender>& TenderTimeIndex::tenderOf(const Entry& entry) const
{
    if (!entry.tender && m_tenderOf)
        entry.tender = m_tenderOf(entry.key);
    return entry.tender;
}

// A key already held is replaced, not doubled.
void TenderTimeIndex::add(const BoxKey& key, std::shared_ptr<Tender> tender)
{
    update(key, std::move(tender));
}

// Takes the old entry out and puts the new one in. A null tender, or one without a valid
// updatedAt, just removes the key.
void TenderTimeIndex::update(const BoxKey& key, std::shared_ptr<Tender> tender)
{
    // The order of m_entries: by time, then by key. Each insert and search here must use the same
    // one.
    const auto byKey = [](const Entry& entry, const std::pair<qint64, const BoxKey*>& place) {
        return entry.at != place.first ? entry.at < place.first : entry.key < *place.second;
    };
    const auto keyBefore
        = [](const std::pair<BoxKey, qint64>& held, const BoxKey& wanted) { return held.first < wanted; };
    auto old = std::lower_bound(m_timeOfKey.begin(), m_timeOfKey.end(), key, keyBefore);
    if (old != m_timeOfKey.end() && old->first == key) {
        // The entry sits under its old time, which m_timeOfKey remembers; the new record can no
        // longer tell it.
        const auto at = std::lower_bound(m_entries.begin(), m_entries.end(), std::pair(old->second, &key), byKey);
        if (at != m_entries.end() && at->key == key)
            m_entries.erase(at);
        // Whether the key was found or not, old now marks the place where it belongs, and the
        // insert at the end uses it.
        old = m_timeOfKey.erase(old);
    }
    if (!tender || !tender->updatedAt.isValid())
        return;
    const qint64 time = msecsOf(tender->updatedAt);
    // Records arrive mostly in time order: the end is the usual place.
    auto place = m_entries.end();
    // The search runs only when the last entry does not come before the new one: 600 after a last
    // time of 500 is simply appended.
    if (!m_entries.empty() && byKey(m_entries.back(), std::pair(time, &key)) == false)
        place = std::lower_bound(m_entries.begin(), m_entries.end(), std::pair(time, &key), byKey);
    m_entries.insert(place, Entry {time, key, std::move(tender)});
    m_timeOfKey.insert(old, {key, time});
}

std::pair<std::vector<TenderTimeIndex::Entry>::const_iterator, std::vector<TenderTimeIndex::Entry>::const_iterator>
TenderTimeIndex::rangeOf(const QDateTime& after, const QDateTime& before) const
{
    // Both ends use upper_bound, which leaves out after and takes in before: times 10, 20, 20, 30
    // with bounds 10 and 20 give both 20s. The second search starts at first, so bounds in the
    // wrong order give an empty range and not a reversed one.
    const qint64 from = msecsOf(after);
    const qint64 to = msecsOf(before);
    const auto later = [](qint64 t, const Entry& e) { return t < e.at; };
    auto first = m_entries.cbegin();
    if (from != kNoTime)
        first = std::upper_bound(m_entries.cbegin(), m_entries.cend(), from, later);
    return {first, std::upper_bound(first, m_entries.cend(), to, later)};
}

std::vector<std::shared_ptr<Tender>> TenderTimeIndex::between(const QDateTime& after, const QDateTime& before) const
{
    const auto [first, last] = rangeOf(after, before);
    // Sorted by key afterwards to give box order, as the scan without an index does. The pointers
    // lead into m_entries, so the loader behind tenderOf must not change the index meanwhile.
    std::vector<const Entry*> inRange;
    inRange.reserve(std::size_t(last - first));
    for (auto it = first; it != last; ++it)
        inRange.push_back(&*it);
    std::sort(inRange.begin(), inRange.end(), [](const Entry* a, const Entry* b) { return a->key < b->key; });
    std::vector<std::shared_ptr<Tender>> out;
    out.reserve(inRange.size());
    for (const Entry* entry : inRange) {
        // An entry whose tender cannot be loaded is left out.
        if (const auto& tender = tenderOf(*entry))
            out.push_back(tender);
    }
    return out;
}

// Gives the keys in time order, unlike between, and loads no tender.
std::vector<BoxKey> TenderTimeIndex::keysBetween(const QDateTime& after, const QDateTime& before) const
{
    const auto [first, last] = rangeOf(after, before);
    std::vector<BoxKey> keys;
    keys.reserve(std::size_t(last - first));
    for (auto it = first; it != last; ++it)
        keys.push_back(it->key);
    return keys;
}

// Walks back from the latest entry and loads tenders one at a time until one is accepted. Among
// equal times the highest key is asked first.
std::shared_ptr<Tender> TenderTimeIndex::newest(const std::function<bool(const Tender&)>& accepts) const
{
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        if (const auto& tender = tenderOf(*it); tender && accepts(*tender))
            return tender;
    }
    return nullptr;
}

bool TenderTimeIndex::anyNewerThan(const QDateTime& time, const std::function<bool(const Tender&)>& visit) const
{
    const qint64 from = msecsOf(time);
    for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
        // Entries are in time order, so the first one at or before the limit ends the search. An
        // invalid time sets no limit.
        if (from != kNoTime && it->at <= from)
            return false;
        if (const auto& tender = tenderOf(*it); tender && visit(*tender))
            return true;
    }
    return false;
}

std::optional<bool> TenderTimeIndex::anyNewerThanPart(const QDateTime& time, std::size_t& walked, std::size_t count,
    const std::function<bool(const Tender&)>& visit) const
{
    const qint64 from = msecsOf(time);
    // Does the work of anyNewerThan in slices of count entries. No value means the slice is used
    // up and the caller goes on with the same walked; false means nothing newer is left.
    for (std::size_t seen = 0; seen < count; ++seen, ++walked) {
        if (walked >= m_entries.size())
            return false;
        // walked counts from the newest end: with 5 entries and 2 walked, this is index 2. The
        // position holds only while the index does not change between slices.
        const Entry& entry = m_entries[m_entries.size() - 1 - walked];
        if (from != kNoTime && entry.at <= from)
            return false;
        if (const auto& tender = tenderOf(entry); tender && visit(*tender))
            return true;
    }
    return std::nullopt;
}

bool TenderTimeIndex::anyAfter(const QDateTime& time) const
{
    // The last entry has the latest time, so one look is enough and no tender is loaded. An
    // invalid time answers false here, not "no limit".
    return time.isValid() && !m_entries.empty() && m_entries.back().at > msecsOf(time);
}

bool isCashCategory(const TenderType& type, bool* known)
{
    if (known)
        *known = true;
    try {
        // A missing category is read as 0. An exception from fromValue means the number is not in
        // the enum; known then tells "unknown" apart from "not cash".
        return TenderTypeEnumExtension::fromValue(type.category.value_or(0)) == TenderTypeEnum::cash;
    } catch (const std::exception&) {
        if (known)
            *known = false;
        return false;
    }
}

QDateTime previousStart(const CashUp& cashUp, std::span<const std::shared_ptr<CashUp>> cashUps)
{
    // Any type other than the cashier one is placed in the store chain.
    const auto chain = cashUp.cashupType == kCashierCashUp ? chainOf(cashUps, cashierChainMember(cashUp.userGuid))
                                                           : chainOf(cashUps, isStoreType);
    const qint64 previous = previousIn(chain, cashUp);
    return previous == kNoTime ? QDateTime() : QDateTime::fromMSecsSinceEpoch(previous);
}

std::vector<std::shared_ptr<Tender>> storeTenders(
    const CashUp& cashUp, const TakingsRecords& records, const QDateTime& now)
{
    const qint64 end = endOf(cashUp, now);
    const qint64 previous = previousIn(chainOf(records.cashUps, isStoreType), cashUp);
    qCDebug(lcCashUp).noquote() << QStringLiteral("Previous cashup date found: %1")
                                       .arg(previous == kNoTime
                                               ? QStringLiteral("null")
                                               : QDateTime::fromMSecsSinceEpoch(previous).toString(Qt::ISODateWithMs));
    // The first store cash-up takes everything up to its end, including tenders without a basket
    // and those a cashier has already cashed up.
    if (previous == kNoTime)
        return inPeriod(records, kNoTime, end);
    const auto periods = cashierPeriods(records.cashUps);
    std::vector<std::shared_ptr<Tender>> covered;
    for (const auto& tender : inPeriod(records, previous, end)) {
        const qint64 at = msecsOf(tender->updatedAt);
        const Basket* basket = tender->basketGuid ? records.basket(*tender->basketGuid) : nullptr;
        // From the second store cash-up on, a tender whose basket cannot be found is left out,
        // since its cashier is unknown.
        if (!basket)
            continue;
        bool cashedUp = false;
        // A basket without a cashier cannot be in a cashier's cash-up, so its tenders stay with
        // the store.
        if (!isEmptyGuid(basket->cashierGuid)) {
            const auto found = periods.constFind(*basket->cashierGuid);
            if (found != periods.cend()) {
                for (const Period& period : *found) {
                    // If a cashier's completed period runs from 9:00 to 17:00, a tender at 17:00
                    // is left out here and one at 17:01 is kept.
                    if (at <= period.before && (period.after == kNoTime || at > period.after)) {
                        cashedUp = true;
                        break;
                    }
                }
            }
        }
        if (!cashedUp)
            covered.push_back(tender);
    }
    return covered;
}

std::vector<std::shared_ptr<Tender>> cashierTenders(
    const CashUp& cashUp, const TakingsRecords& records, const QDateTime& now)
{
    const qint64 end = endOf(cashUp, now);
    const qint64 previous = previousIn(chainOf(records.cashUps, cashierChainMember(cashUp.userGuid)), cashUp);
    qCDebug(lcCashUp).noquote() << QStringLiteral("Previous cashup date found: %1")
                                       .arg(previous == kNoTime
                                               ? QStringLiteral("null")
                                               : QDateTime::fromMSecsSinceEpoch(previous).toString(Qt::ISODateWithMs));
    std::vector<std::shared_ptr<Tender>> covered;
    for (const auto& tender : inPeriod(records, previous, end)) {
        const Basket* basket = tender->basketGuid ? records.basket(*tender->basketGuid) : nullptr;
        // The basket's cashier decides, so a tender without a basket belongs to no cashier
        // cash-up.
        if (basket && basket->cashierGuid == cashUp.userGuid)
            covered.push_back(tender);
    }
    return covered;
}

std::vector<std::shared_ptr<Tender>> coveredTenders(
    const CashUp& cashUp, const TakingsRecords& records, const QDateTime& now)
{
    return cashUp.cashupType == kCashierCashUp ? cashierTenders(cashUp, records, now)
                                               : storeTenders(cashUp, records, now);
}

ExpectedTakings expectedTakings(std::span<const std::shared_ptr<TenderType>> types,
    std::span<const std::shared_ptr<Tender>> covered, qint64 countedCashCents)
{
    QHash<QString, qint64> byType;
    for (const auto& tender : covered) {
        // A tender without a type guid reaches no line, nor does one whose type is missing from
        // types.
        if (tender->tenderTypeGuid)
            byType[*tender->tenderTypeGuid] += money::cents(tender->amount);
    }
    return expectedTakings(types, byType, countedCashCents);
}

ExpectedTakings expectedTakings(
    std::span<const std::shared_ptr<TenderType>> types, const QHash<QString, qint64>& byType, qint64 countedCashCents)
{
    ExpectedTakings takings;
    takings.lines.reserve(types.size());
    for (const auto& type : types) {
        bool known = true;
        const bool cash = isCashCategory(*type, &known);
        if (!known) {
            takings.unknownCategories << type->name.value_or(QString());
            qCDebug(lcCashUp).noquote() << QStringLiteral(
                "Payment method %1 has an unknown category %2; counted as not cash")
                                               .arg(type->name.value_or(QString()))
                                               .arg(type->category.value_or(0));
        }
        ExpectedLine line;
        line.type = type;
        line.expectedCents = type->guid ? byType.value(*type->guid) : 0;
        // Other methods are declared as expected, so a difference can arise only on the counted
        // cash line.
        line.declaredCents = line.expectedCents;
        // The counted cash goes to the first cash method alone, or it would be declared twice.
        // With 10000 expected and 9950 counted, that line is 50 cents short; a second cash method
        // keeps its expected sum.
        if (cash && !takings.hasCashMethod) {
            takings.hasCashMethod = true;
            line.countedCash = true;
            line.declaredCents = countedCashCents;
        }
        takings.lines.push_back(std::move(line));
    }
    return takings;
}

bool hasCashMethod(std::span<const std::shared_ptr<TenderType>> types)
{
    return std::any_of(types.begin(), types.end(), [](const auto& type) { return isCashCategory(*type); });
}

std::shared_ptr<CashUpLine> countedCashLine(std::span<const std::shared_ptr<CashUpLine>> lines,
    const std::function<std::shared_ptr<TenderType>(const QString& guid)>& typeOf)
{
    // The first line whose type is found and is cash wins, so the order of the lines matters when
    // there are several.
    for (const auto& line : lines) {
        if (!line->tenderTypeGuid)
            continue;
        const auto type = typeOf(*line->tenderTypeGuid);
        if (type && isCashCategory(*type))
            return line;
    }
    return nullptr;
}

qint64 countedCashCents(std::span<const std::shared_ptr<CashUpLine>> lines,
    const std::function<std::shared_ptr<TenderType>(const QString& guid)>& typeOf)
{
    const auto line = countedCashLine(lines, typeOf);
    // 0 stands for both no cash line and nothing counted; countedCashLine tells them apart.
    return line ? money::cents(line->declared) : 0;
}

qint64 differenceCents(std::span<const std::shared_ptr<CashUpLine>> lines)
{
    qint64 sum = 0;
    for (const auto& line : lines)
        sum += money::cents(line->declared) - money::cents(line->calculated);
    return sum;
}

bool isCashTender(const Tender& tender, const std::function<std::shared_ptr<TenderType>(const QString& guid)>& typeOf)
{
    if (tender.tenderTypeGuid) {
        // A type that can be found has the last word. The category text on the tender is the
        // fallback for a missing or unknown type, and text that is no number means not cash.
        if (const auto type = typeOf(*tender.tenderTypeGuid))
            return isCashCategory(*type);
    }
    if (!tender.category || tender.category->isEmpty())
        return false;
    bool ok = false;
    const int category = tender.category->toInt(&ok);
    return ok && category == TenderTypeEnumExtension::value(TenderTypeEnum::cash);
}

CashBreakdown cashBreakdown(std::span<const std::shared_ptr<Tender>> tenders, const BasketLookup& basket,
    const std::function<std::shared_ptr<TenderType>(const QString& guid)>& typeOf)
{
    CashBreakdown breakdown;
    // What each basket's tenders in the period add up to: a sale's are paid in (above 0), a
    // refund's or a void's reversals paid out (below 0), and a sale voided in the same period
    // nets to nothing. Its tip follows that direction, so a voided sale's tip is taken back.
    QHash<QString, qint64> netOf;
    // A pass of its own, because a tip's direction needs the basket's complete net. Both the total
    // and the net take in every tender, not just cash.
    for (const auto& tender : tenders) {
        const qint64 cents = money::cents(tender->amount);
        breakdown.totalCents += cents;
        if (tender->basketGuid)
            netOf[*tender->basketGuid] += cents;
    }
    QSet<QString> tipped;
    for (const auto& tender : tenders) {
        if (!tender->basketGuid || !isCashTender(*tender, typeOf))
            continue;
        const Basket* sale = basket(*tender->basketGuid);
        if (!sale || sale->status == BasketStatus::none || sale->status == BasketStatus::open)
            continue;
        if (sale->status == kBasketPettyCash)
            breakdown.pettyCashCents += money::cents(tender->amount);
        else
            breakdown.salesCents += money::cents(tender->amount);
        // A basket paid with two cash tenders still has one tip.
        if (!tipped.contains(*tender->basketGuid)) {
            tipped.insert(*tender->basketGuid);
            const qint64 tip = std::abs(money::cents(sale->tip));
            const qint64 net = netOf.value(*tender->basketGuid);
            // The sign comes from the net and not from the stored tip: for a tip of 300, a net of
            // 2500 adds 300, -2500 takes off 300 and 0 adds nothing.
            breakdown.tipsCents += net > 0 ? tip : net < 0 ? -tip : 0;
        }
    }
    return breakdown;
}

bool isEmptyGuid(const std::optional<QString>& guid)
{
    return !guid || guid->isEmpty();
}

bool PeriodBounds::sameButEnd(const PeriodBounds& other) const
{
    // A field added to the bounds has to be compared here too, or takings gathered under other
    // rules would pass as the same period. A difference in end alone can be met with extendTo if
    // it moves forward.
    return after == other.after && cashier == other.cashier && cashierGuid == other.cashierGuid
        && leavesCashedUp == other.leavesCashedUp && cashedUp == other.cashedUp;
}

// Puts the choices of storeTenders and cashierTenders into plain data, so that covers can judge
// one tender without the list of cash-ups.
PeriodBounds periodBounds(const CashUp& cashUp, std::span<const std::shared_ptr<CashUp>> cashUps, const QDateTime& now)
{
    PeriodBounds bounds;
    bounds.end = endOf(cashUp, now);
    if (cashUp.cashupType == kCashierCashUp) {
        bounds.cashier = true;
        if (cashUp.userGuid)
            bounds.cashierGuid = *cashUp.userGuid;
        bounds.after = previousIn(chainOf(cashUps, cashierChainMember(cashUp.userGuid)), cashUp);
        return bounds;
    }
    bounds.after = previousIn(chainOf(cashUps, isStoreType), cashUp);
    // leavesCashedUp stays false for the first store cash-up, and covers then accepts each tender
    // in the period.
    if (bounds.after == kNoTime)
        return bounds;
    bounds.leavesCashedUp = true;
    const auto periods = cashierPeriods(cashUps);
    for (auto it = periods.cbegin(); it != periods.cend(); ++it) {
        auto& held = bounds.cashedUp[it.key()];
        for (const Period& period : it.value())
            held.push_back({period.after, period.before});
    }
    return bounds;
}

// Starts empty: the sums grow as tenderWritten is called for each key. The callbacks are kept and
// used on later writes, so what they refer to must live as long as this object.
PeriodTakings::PeriodTakings(PeriodBounds bounds, TenderOf tenderOf, BasketLookup basket, TypeOf typeOf)
    : m_bounds(std::move(bounds))
    , m_tenderOf(std::move(tenderOf))
    , m_basket(std::move(basket))
    , m_typeOf(std::move(typeOf))
{ }

bool PeriodTakings::covers(qint64 at, const Basket* basket) const
{
    // As cashierTenders and storeTenders choose.
    if (m_bounds.cashier)
        return basket && basket->cashierGuid == m_bounds.cashierGuid;
    if (!m_bounds.leavesCashedUp)
        return true;
    if (!basket)
        return false;
    if (isEmptyGuid(basket->cashierGuid))
        return true;
    const auto found = m_bounds.cashedUp.find(*basket->cashierGuid);
    if (found == m_bounds.cashedUp.end())
        return true;
    for (const PeriodBounds::CashedUp& period : found->second) {
        if (at <= period.before && (period.after == kNoTime || at > period.after))
            return false;
    }
    return true;
}

// Takes back what the tender added before and then adds it anew from the current record, so it
// serves for new, changed and removed tenders alike. A tender rewritten from 500 to 700 cents
// first lowers the total by 500.
void PeriodTakings::tenderWritten(const BoxKey& key)
{
    std::optional<QString> oldBasket;
    if (const auto old = m_held.find(key); old != m_held.end()) {
        // The remembered values are used for the subtraction, since the record itself has already
        // changed.
        const Held& held = old->second;
        if (held.covered) {
            ++m_generation;
            m_sum.totalCents -= held.cents;
            if (held.type)
                m_byType[*held.type] -= held.cents;
        }
        if (held.basket) {
            // Copied before the erase below, which ends the life of held.
            oldBasket = held.basket;
            auto keys = m_keysOf.find(*held.basket);
            if (keys != m_keysOf.end()) {
                std::erase(*keys, key);
                if (keys->empty())
                    m_keysOf.erase(keys);
            }
        }
        m_held.erase(old);
    }
    const auto tender = m_tenderOf(key);
    // A void tender (a card approval given back, a payment stopped half way) took no money.
    if (tender && tender->updatedAt.isValid() && !tender->deletedAt.isValid()) {
        const qint64 at = msecsOf(tender->updatedAt);
        // A tender outside the bounds is not held at all, so a later basket write cannot bring it
        // in.
        if (at <= m_bounds.end && (m_bounds.after == kNoTime || at > m_bounds.after)) {
            Held held;
            held.at = at;
            held.cents = money::cents(tender->amount);
            if (tender->tenderTypeGuid)
                held.type = *tender->tenderTypeGuid;
            if (tender->basketGuid)
                held.basket = *tender->basketGuid;
            held.cash = isCashTender(*tender, m_typeOf);
            held.covered = covers(at, held.basket ? m_basket(*held.basket) : nullptr);
            held.tender = tender;
            if (held.covered) {
                ++m_generation;
                m_sum.totalCents += held.cents;
                if (held.type)
                    m_byType[*held.type] += held.cents;
            }
            // Listed under its basket even when not covered, so that basketWritten can take it in
            // once the basket turns up or changes cashier.
            if (held.basket)
                m_keysOf[*held.basket].push_back(key);
            const std::optional<QString> basket = held.basket;
            m_held.emplace(key, std::move(held));
            // Runs after the emplace, because countBasket looks the tender up in m_held. If the
            // basket is unchanged, the call below does the one recount needed.
            if (basket && basket != oldBasket)
                countBasket(*basket);
        }
    }
    // A tender moved from one basket to another changes both, and the old one may have no tenders
    // left.
    if (oldBasket)
        countBasket(*oldBasket);
}

void PeriodTakings::basketWritten(const QString& guid)
{
    const auto keys = m_keysOf.constFind(guid);
    if (keys == m_keysOf.cend())
        return;
    const Basket* basket = m_basket(guid);
    for (const BoxKey& key : *keys) {
        Held& held = m_held.at(key);
        const bool covered = covers(held.at, basket);
        if (covered == held.covered)
            continue;
        ++m_generation;
        // A changed cashier can move a tender in or out of the period; its remembered cents are
        // added or taken off to match.
        const qint64 sign = covered ? 1 : -1;
        m_sum.totalCents += sign * held.cents;
        if (held.type)
            m_byType[*held.type] += sign * held.cents;
        held.covered = covered;
    }
    // Needed even when no coverage changed, since the basket's status or tip may have.
    countBasket(guid);
}

void PeriodTakings::countBasket(const QString& guid)
{
    // As cashBreakdown counts a basket: its covered tenders' net gives its tip's direction.
    const Part old = m_parts.take(guid);
    m_sum.salesCents -= old.sales;
    m_sum.pettyCashCents -= old.petty;
    m_sum.tipsCents -= old.tips;
    const auto keys = m_keysOf.constFind(guid);
    if (keys == m_keysOf.cend())
        return;
    const Basket* sale = m_basket(guid);
    qint64 net = 0;
    Part part;
    bool tipped = false;
    const bool counted = sale && !(sale->status == BasketStatus::none) && !(sale->status == BasketStatus::open);
    for (const BoxKey& key : *keys) {
        const Held& held = m_held.at(key);
        if (!held.covered)
            continue;
        // The net takes in covered tenders of every type, so it comes before the cash test; a card
        // refund can turn the direction of the tip.
        net += held.cents;
        if (!counted || !held.cash)
            continue;
        tipped = true;
        if (sale->status == kBasketPettyCash)
            part.petty += held.cents;
        else
            part.sales += held.cents;
    }
    if (tipped) {
        const qint64 tip = std::abs(money::cents(sale->tip));
        part.tips = net > 0 ? tip : net < 0 ? -tip : 0;
    }
    m_sum.salesCents += part.sales;
    m_sum.pettyCashCents += part.petty;
    m_sum.tipsCents += part.tips;
    // Kept so that the next recount can take off exactly what was added here.
    m_parts.insert(guid, part);
}

void PeriodTakings::extendTo(qint64 end)
{
    // Moves forward only, as held tenders are not checked against the end again. Tenders passed
    // over earlier as too late must go through tenderWritten once more to be counted.
    m_bounds.end = std::max(m_bounds.end, end);
}

std::vector<std::shared_ptr<Tender>> PeriodTakings::tenders() const
{
    std::vector<std::shared_ptr<Tender>> out;
    out.reserve(m_held.size());
    // m_held is ordered by key, which gives box order, as between does.
    for (const auto& [key, held] : m_held) {
        if (held.covered)
            out.push_back(held.tender);
    }
    return out;
}

std::optional<BoxKey> PeriodTakings::tendersPart(
    std::vector<std::shared_ptr<Tender>>& out, const std::optional<BoxKey>& from, std::size_t count) const
{
    // Goes on from a key and not an iterator, so a tender removed between slices does no harm:
    // lower_bound lands on the next one.
    auto it = from ? m_held.lower_bound(*from) : m_held.begin();
    // count limits the tenders looked at, covered or not, so a slice may add fewer than count. The
    // returned key is where the next slice starts; none means the end.
    for (std::size_t seen = 0; it != m_held.end() && seen < count; ++it, ++seen) {
        if (it->second.covered)
            out.push_back(it->second.tender);
    }
    return it == m_held.end() ? std::nullopt : std::optional<BoxKey>(it->first);
}

bool PeriodTakings::releasePart(std::size_t count)
{
    // Raised first, so that a caller comparing generations sees that the held tenders are going.
    ++m_generation;
    // All the containers share one count. With 30 tenders, 20 baskets and 20 parts, a count of 50
    // empties the first two, and a second call clears the parts and the type sums and returns
    // true. m_sum keeps its last values.
    for (; count > 0 && !m_held.empty(); --count)
        m_held.erase(m_held.begin());
    for (auto it = m_keysOf.begin(); count > 0 && it != m_keysOf.end(); --count)
        it = m_keysOf.erase(it);
    for (auto it = m_parts.begin(); count > 0 && it != m_parts.end(); --count)
        it = m_parts.erase(it);
    if (count > 0)
        m_byType.clear();
    return m_held.empty() && m_keysOf.isEmpty() && m_parts.isEmpty() && m_byType.isEmpty();
}

CashBreakdown PeriodTakings::breakdown() const
{
    // The sums are kept current on each write, so reading them needs no walk over the tenders.
    return m_sum;
}

} // namespace cashup
