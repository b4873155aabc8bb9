// The rules of what a cash-up covers and expects, over a small fixed world of baskets, tenders and
// earlier cash-ups, and the same rules against a plain reference over random worlds.

#include "rules/expected_takings.h"
#include "rules/payment_money.h"

#include <QRandomGenerator>
#include <QtTest>
#include <random>

using namespace cashup;

namespace {

// Every minute number in these tests counts from this fixed start, so no result depends on the
// clock of the machine: minute 100 is 09:40 and minute 400 is 14:40 on the same day.
const QDateTime kBase(QDate(2026, 3, 5), QTime(8, 0));

QDateTime at(int minute)
{
    return kBase.addSecs(qint64(minute) * 60);
}

// The order of these vectors is part of the test data. It stands for box order: a cash-up's
// position decides which of two equal start times is older, and the tenders' positions give the
// order in which covered tenders are expected back.
struct World
{
    std::vector<std::shared_ptr<CashUp>> cashUps;
    std::vector<std::shared_ptr<Tender>> tenders;
    std::vector<std::shared_ptr<Basket>> baskets;
    std::vector<std::shared_ptr<TenderType>> types;

    // Gives a pointer that the world still owns, or null for a guid that is not stored. The tests
    // use that null on purpose, for tenders whose basket is missing.
    const Basket* basket(const QString& guid) const
    {
        for (const auto& b : baskets) {
            if (b->guid == guid)
                return b.get();
        }
        return nullptr;
    }
    TakingsRecords records() const
    {
        // The basket lookup captures this world by pointer, so the world has to stay alive and in
        // place for as long as the records are used.
        return {cashUps, tenders, [this](const QString& guid) { return basket(guid); }};
    }
    // The same records with the tenders looked up by time instead of walked.
    TakingsRecords indexedRecords(TenderTimeIndex& index) const
    {
        // Starting from an empty index lets a caller pass in one that was used before. Each key is
        // the tender's position in the vector, so box order can still be told from the keys
        // although the loop adds the last tender first.
        index = TenderTimeIndex();
        // Added out of time order, as a box holds them.
        for (std::size_t i = tenders.size(); i-- > 0;)
            index.add(BoxKey(int(i)), tenders[i]);
        // The tender list is left empty on purpose: the tenders can then come only from the index,
        // and a result that matches the walked one shows that the lookup by time works. The
        // records hold the index's address, so it must outlive them.
        return {cashUps, {}, [this](const QString& guid) { return basket(guid); }, &index};
    }
    // Null stands for a payment method that is no longer stored, which is how "gone" reaches the
    // breakdown rules.
    std::shared_ptr<TenderType> type(const QString& guid) const
    {
        for (const auto& t : types) {
            if (t->guid == guid)
                return t;
        }
        return nullptr;
    }
    // The tests dereference the result without a check, so a guid named in a data row must exist
    // in the world of that test.
    std::shared_ptr<CashUp> cashUp(const QString& guid) const
    {
        for (const auto& c : cashUps) {
            if (c->guid == guid)
                return c;
        }
        return nullptr;
    }
    // Without a minute, createdAt stays invalid, which the rules read as a cash-up with no start.
    // Type 0 is a store cash-up and type 1 a cashier's; step 3 means complete, and the reference
    // lets only completed cashier cash-ups take tenders away from the store.
    void addCashUp(const QString& guid, qint64 type, const QString& user, std::optional<int> minute, qint64 step)
    {
        auto c = std::make_shared<CashUp>(CashUpFields {.guid = guid, .userGuid = user, .cashupType = type});
        if (minute)
            c->createdAt = at(*minute);
        c->step = step;
        cashUps.push_back(c);
    }
    // Without a minute, updatedAt stays invalid and no period may cover the tender. deletedAt is
    // never set here; a test that needs a void tender sets it on tenders.back() straight after
    // this call.
    void addTender(
        const QString& guid, const QString& basket, const QString& type, double amount, std::optional<int> minute)
    {
        auto t = std::make_shared<Tender>(
            TenderFields {.guid = guid, .basketGuid = basket, .tenderTypeGuid = type, .amount = amount});
        if (minute)
            t->updatedAt = at(*minute);
        tenders.push_back(t);
    }
    // The default status 3 is an ordinary finished sale for the breakdown. The reference leaves
    // out statuses 0 and 1 and books status 6 as petty cash.
    void addBasket(const QString& guid, const QString& cashier, qint64 status = 3, double tip = 0)
    {
        baskets.push_back(std::make_shared<Basket>(
            BasketFields {.guid = guid, .status = status, .cashierGuid = cashier, .tip = tip}));
    }
};

// Store cash-ups S1 (100), S2 (200), S3 (300, counting); Ann's cashier cash-ups C1 (150, complete)
// and C3 (280, counting); Bob's C2 (250, reviewing); a type-2 cash-up at 210; one with no start.
World fixedWorld()
{
    World w;
    // "b-missing" is never added, so t2 and t10 point to a basket that cannot be found. They are
    // covered only where the rules do not ask for the basket.
    w.addBasket("b-ann-1", "ann");
    w.addBasket("b-ann-2", "ann");
    w.addBasket("b-bob-1", "bob");
    w.addBasket("b-bob-2", "bob");
    w.addCashUp("S1", 0, "ann", 100, 3);
    w.addCashUp("C1", 1, "ann", 150, 3);
    w.addCashUp("S2", 0, "bob", 200, 3);
    w.addCashUp("T2", 2, "ann", 210, 3);
    w.addCashUp("C2", 1, "bob", 250, 2);
    w.addCashUp("C3", 1, "ann", 280, 1);
    w.addCashUp("S3", 0, "ann", 300, 1);
    w.addCashUp("S-none", 0, "ann", std::nullopt, 1);
    w.addTender("t1", "b-ann-1", "cash", 50, 50);
    w.addTender("t2", "b-missing", "cash", 10, 60);
    w.addTender("t3", "b-ann-1", "cash", 20, 100);
    w.addTender("t4", "b-ann-2", "card", 30, 120);
    w.addTender("t5", "b-ann-2", "cash", -5, 160);
    w.addTender("t6", "b-bob-1", "cash", 40, 170);
    w.addTender("t7", "b-bob-1", "cash", 99, std::nullopt);
    w.addTender("t8", "b-bob-2", "card", 25, 220);
    // Stored after t8 although it is earlier, 200 against 220, so that an answer sorted by time
    // would differ from the box order which the expected lists use.
    w.addTender("t9", "b-ann-1", "cash", 15, 200);
    w.addTender("t10", "b-missing", "card", 5, 230);
    w.addTender("t11", "b-ann-2", "cash", 100, 260);
    return w;
}

// Keeps the order of the tenders, so comparing two of these lists checks their sequence as well as
// their members. A tender without a guid shows as an empty string.
QStringList guidsOf(const std::vector<std::shared_ptr<Tender>>& tenders)
{
    QStringList out;
    for (const auto& t : tenders)
        out << t->guid.value_or(QString());
    return out;
}

// The rules as written, one cash-up and one tender at a time, with no index and no shortcut.
namespace reference {

// Comparing positions on equal starts makes this a strict order: of two different cash-ups exactly
// one is older, and none is older than itself.
bool before(const CashUp& a, std::size_t ia, const CashUp& b, std::size_t ib)
{
    // Older in the chain: an earlier start, or the same start earlier in the box.
    return a.createdAt < b.createdAt || (a.createdAt == b.createdAt && ia < ib);
}

// The newest chain member older than the cash-up, found by walking every cash-up.
std::optional<QDateTime> previous(const World& w, const CashUp& c, const std::function<bool(const CashUp&)>& inChain)
{
    // The cash-up must itself be in the chain and have a start, or it has no previous one. That is
    // how a type-2 cash-up, which no chain admits, ends up with no lower bound.
    std::optional<std::size_t> self;
    for (std::size_t i = 0; i < w.cashUps.size(); ++i) {
        if (w.cashUps[i]->guid == c.guid && w.cashUps[i]->createdAt.isValid() && inChain(*w.cashUps[i])) {
            self = i;
            break;
        }
    }
    if (!self)
        return std::nullopt;
    const CashUp& me = *w.cashUps[*self];
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < w.cashUps.size(); ++i) {
        const CashUp& other = *w.cashUps[i];
        // Only strictly older members of the chain remain after this. Cash-ups without a start are
        // skipped, since they have no place in time.
        if (i == *self || !other.createdAt.isValid() || !inChain(other) || !before(other, i, me, *self))
            continue;
        // Moves best forward whenever a newer candidate turns up. For S3 at 300 in the store
        // chain, S1 at 100 is taken first and S2 at 200 then replaces it, so the period begins
        // after 200.
        if (!best || before(*w.cashUps[*best], *best, other, i))
            best = i;
    }
    if (!best)
        return std::nullopt;
    return w.cashUps[*best]->createdAt;
}

// A cashier's chain holds the store cash-ups of any user together with that cashier's own, so a
// store cash-up also closes the cashier's period. For Ann that is S1, C1, S2, C3 and S3, but not
// Bob's C2. The cashier is captured by value because the function outlives this call.
std::function<bool(const CashUp&)> cashierChain(std::optional<QString> cashier)
{
    return [cashier](const CashUp& c) { return c.cashupType == 0 || (c.cashupType == 1 && c.userGuid == cashier); };
}

std::vector<std::shared_ptr<Tender>> covered(const World& w, const CashUp& c, const QDateTime& now)
{
    // A cash-up covers time up to its own start, not from it. Without a start the period is still
    // open and runs to now.
    const QDateTime end = c.createdAt.isValid() ? c.createdAt : now;
    std::vector<std::shared_ptr<Tender>> out;
    if (c.cashupType == 1) {
        const auto prev = previous(w, c, cashierChain(c.userGuid));
        for (const auto& t : w.tenders) {
            // The period excludes the previous start and includes its own end, so that
            // neighbouring periods share no instant. t3 at 100 is inside S1, which ends at 100,
            // and outside C1, whose period is after 100 and up to 150.
            if (!t->updatedAt.isValid() || !(t->updatedAt <= end) || (prev && !(t->updatedAt > *prev)))
                continue;
            if (t->deletedAt.isValid())
                continue;
            const Basket* b = w.basket(t->basketGuid.value_or(QString()));
            // A cashier's cash-up needs the basket to know whose sale it was, so a tender whose
            // basket is not stored is left out even when its time fits.
            if (b && b->cashierGuid == c.userGuid)
                out.push_back(t);
        }
        return out;
    }
    // Everything that is not a cashier cash-up comes here, type 2 included. Type 2 fails the chain
    // test, so it gets no previous and takes the branch below that covers all tenders up to its
    // start.
    const auto prev = previous(w, c, [](const CashUp& x) { return x.cashupType == 0; });
    for (const auto& t : w.tenders) {
        if (!t->updatedAt.isValid() || !(t->updatedAt <= end) || t->deletedAt.isValid())
            continue;
        // With no previous cash-up there is nothing to split off, so neither the basket nor the
        // cashier cash-ups are looked at. This is why S1 covers t2 although its basket is missing.
        if (!prev) {
            out.push_back(t);
            continue;
        }
        if (!(t->updatedAt > *prev))
            continue;
        const Basket* b = w.basket(t->basketGuid.value_or(QString()));
        if (!b)
            continue;
        // Looks for a completed cashier cash-up that has already accounted for this tender. An
        // empty user is refused, since it could otherwise match a basket whose cashier is empty
        // too.
        bool cashedUp = false;
        for (const auto& k : w.cashUps) {
            if (k->step != 3 || k->cashupType != 1 || !k->userGuid || k->userGuid->isEmpty()
                || k->userGuid != b->cashierGuid || !k->createdAt.isValid())
                continue;
            // The lower bound of the cashier cash-up comes from its own chain, not from the
            // store's. For S2, t4 at 120 falls in C1's period of after 100 up to 150 and is
            // dropped, while t5 at 160 comes after C1 and stays.
            const auto kPrev = previous(w, *k, cashierChain(k->userGuid));
            if (t->updatedAt <= k->createdAt && (!kPrev || t->updatedAt > *kPrev))
                cashedUp = true;
        }
        if (!cashedUp)
            out.push_back(t);
    }
    return out;
}

// The cash breakdown of the covered tenders as its rule reads: "cash" pays in cash, so does a method
// no longer stored ("gone") whose tender says category 0.
CashBreakdown breakdown(const World& w, const std::vector<std::shared_ptr<Tender>>& covered)
{
    CashBreakdown out;
    // What each basket came to over all payment methods, not just cash. Only its sign is used, to
    // tell whether the tip was taken, given back or cancelled out within the period.
    QHash<QString, qint64> net;
    for (const auto& t : covered) {
        // The total takes every covered tender, whatever its method and even without a basket. The
        // sums further down are narrower, so sales and petty cash need not add up to it.
        out.totalCents += money::cents(t->amount);
        if (t->basketGuid)
            net[*t->basketGuid] += money::cents(t->amount);
    }
    QSet<QString> tipped;
    for (const auto& t : covered) {
        const bool cash = t->tenderTypeGuid == QLatin1String("cash")
            || (t->tenderTypeGuid == QLatin1String("gone") && t->category == QLatin1String("0"));
        const Basket* b = t->basketGuid ? w.basket(*t->basketGuid) : nullptr;
        // Only cash in a stored basket goes on, and statuses 0 and 1 count as not finished.
        // Because the tip is handled after this check, a basket paid wholly by card adds no tip.
        if (!cash || !b || b->status == 0 || b->status == 1)
            continue;
        (b->status == 6 ? out.pettyCashCents : out.salesCents) += money::cents(t->amount);
        // The tip belongs to the basket and not to the tender, so it is booked with the basket's
        // first cash tender only. Without the set, a sale paid with two notes and change would
        // count its tip three times.
        if (!tipped.contains(*t->basketGuid)) {
            tipped.insert(*t->basketGuid);
            const qint64 tip = std::abs(money::cents(b->tip));
            const qint64 n = net.value(*t->basketGuid);
            // The tip's own sign is dropped and the basket's net decides. A tip of 5.00 gives 500
            // when the basket nets above zero, -500 when only its reversal is in the period, and 0
            // when the sale and its void cancel out.
            out.tipsCents += n > 0 ? tip : n < 0 ? -tip : 0;
        }
    }
    return out;
}

} // namespace reference

// The seed fixes the sequence of draws, so a seed named in a failure message builds the same world
// again. Adding, removing or moving a draw shifts the draws after it and so changes the worlds the
// tests run on.
World randomWorld(quint32 seed)
{
    QRandomGenerator rng(seed);
    World w;
    const QStringList cashiers {"ann", "bob", "cat"};
    const int basketCount = 1 + int(rng.bounded(12));
    for (int i = 0; i < basketCount; ++i)
        w.addBasket(QStringLiteral("b%1").arg(i), cashiers[int(rng.bounded(3))], qint64(rng.bounded(7)),
            rng.bounded(4) == 0 ? double(rng.bounded(500)) / 100 : 0.0);
    // Start times on a coarse grid, so that ties with each other and with tenders happen.
    const int cashUpCount = int(rng.bounded(8));
    for (int i = 0; i < cashUpCount; ++i) {
        // About one cash-up in eight has no start. The others fall on multiples of ten from 0 to
        // 290.
        const std::optional<int> minute
            = rng.bounded(8) == 0 ? std::nullopt : std::optional<int>(10 * int(rng.bounded(30)));
        w.addCashUp(QStringLiteral("c%1").arg(i), qint64(rng.bounded(3)), cashiers[int(rng.bounded(3))], minute,
            1 + qint64(rng.bounded(3)));
    }
    const QStringList types {"cash", "card", "eft"};
    const int tenderCount = int(rng.bounded(60));
    for (int i = 0; i < tenderCount; ++i) {
        // Tender times use single minutes from 0 to 299, so some land exactly on a cash-up's
        // start, where the included and excluded ends of a period matter.
        const std::optional<int> minute
            = rng.bounded(10) == 0 ? std::nullopt : std::optional<int>(int(rng.bounded(300)));
        // With 5 baskets stored, b0 to b4, the draw gives b0 to b6, and b5 and b6 are the missing
        // ones.
        const QString basket = QStringLiteral("b%1").arg(rng.bounded(basketCount + 2)); // some missing
        // Amounts run from -100.00 to 299.99, so change and refunds are mixed in with sales.
        w.addTender(QStringLiteral("t%1").arg(i), basket, types[int(rng.bounded(3))],
            double(int(rng.bounded(40000)) - 10000) / 100, minute);
        // Some are void: a card approval given back, a payment stopped half way.
        if (rng.bounded(8) == 0)
            w.tenders.back()->deletedAt = at(int(rng.bounded(300)));
    }
    return w;
}

} // namespace

// Qt Test runs a slot once for each row that the slot of the same name ending in _data adds, and
// QTEST compares a value with the row's column of that name. Slots named like a rule function hide
// it inside the class, so those calls have to be written with cashup:: in front.
class TestExpectedTakings : public QObject
{
    Q_OBJECT

private slots:
    // Store cash-ups at 100 and 200. A cash sale of 30 at 50 voided at 150 after the first cash-up;
    // a card tender of 40 given back at 160 (void); an interrupted card payment at 170 (approval and
    // reversal, both void); a refund paid out split at 180 (cash 10, card 15); a cash sale of 12 at 190.
    void takingsAfterVoidsAndRefunds_data()
    {
        QTest::addColumn<QString>("cashUp");
        QTest::addColumn<QString>("cash");
        QTest::addColumn<QString>("card");
        // S1 ends at 100 and sees only the 30.00 paid at 50. The reversal at 150 belongs to the
        // next period, although the basket is already marked as voided when S1 is worked out.
        QTest::newRow("the first cash-up keeps the sale voided after it") << "S1"
                                                                          << "30.00"
                                                                          << "0.00";
        // Cash is -30 for the reversal, -10 for the refund and 12 for the sale, together -28.00.
        // Card is the refund's -15.00 alone; if the void tender of 40 were counted, it would read
        // 25.00.
        QTest::newRow("the next books the void's reversal, no void tender, the refund split") << "S2"
                                                                                              << "-28.00"
                                                                                              << "-15.00";
    }

    void takingsAfterVoidsAndRefunds()
    {
        World w;
        w.types = {std::make_shared<TenderType>(TenderTypeFields {.guid = "cash", .name = "Cash", .category = 0}),
            std::make_shared<TenderType>(TenderTypeFields {.guid = "card", .name = "Card", .category = 1})};
        w.addBasket("voided", "ann", 4);
        w.addBasket("given-back", "ann", 3);
        w.addBasket("stopped", "ann", 1);
        w.addBasket("refund", "ann", 3);
        w.addBasket("sale", "ann", 3);
        w.addCashUp("S1", 0, "ann", 100, 3);
        w.addCashUp("S2", 0, "ann", 200, 1);
        w.addTender("v", "voided", "cash", 30, 50);
        w.addTender("v-back", "voided", "cash", -30, 150);
        w.addTender("card-void", "given-back", "card", 40, 160);
        w.tenders.back()->deletedAt = at(161);
        w.addTender("approval", "stopped", "card", 25, 170);
        w.tenders.back()->deletedAt = at(171);
        // Carries the same minute as the approval and the opposite amount. The two would cancel in
        // a sum, but as void tenders they must not be covered at all.
        w.addTender("reversal", "stopped", "card", -25, 170);
        w.tenders.back()->deletedAt = at(171);
        w.addTender("r-cash", "refund", "cash", -10, 180);
        w.addTender("r-card", "refund", "card", -15, 180);
        w.addTender("s", "sale", "cash", 12, 190);
        QFETCH(QString, cashUp);
        const auto covered = cashup::coveredTenders(*w.cashUp(cashUp), w.records(), at(400));
        TenderTimeIndex index;
        // The lookup by time has to return the same tenders in the same order as the walk,
        // although the index was filled backwards.
        QCOMPARE(
            guidsOf(cashup::coveredTenders(*w.cashUp(cashUp), w.indexedRecords(index), at(400))), guidsOf(covered));
        const ExpectedTakings takings = expectedTakings(w.types, covered, 0);
        QCOMPARE(takings.lines.size(), std::size_t(2));
        QTEST(money::text(takings.lines[0].expectedCents), "cash");
        QTEST(money::text(takings.lines[1].expectedCents), "card");
    }

    void coveredTenders_data()
    {
        QTest::addColumn<QString>("cashUp");
        QTest::addColumn<QStringList>("expected");
        // t3 and t9 are stamped in the very minute S1 and S2 start: each belongs to the cash-up
        // that starts then, and to no later one.
        QTest::newRow("first store cash-up: everything up to its start, missing basket included")
            << "S1" << QStringList {"t1", "t2", "t3"};
        QTest::newRow("cashier after a store cash-up: own sales, after the store's start")
            << "C1" << QStringList {"t4"};
        // The period is after 100 and up to 200. t3 at 100 belongs to S1 and t4 at 120 to the
        // completed C1, which leaves t5, t6 and t9, the last one exactly on the end.
        QTest::newRow("second store cash-up leaves out what a completed cashier cash-up covered")
            << "S2" << QStringList {"t5", "t6", "t9"};
        QTest::newRow("cashier in review: own sales since the last store cash-up") << "C2" << QStringList {"t8"};
        QTest::newRow("a cashier cash-up in progress bounds the cashier's next one") << "C3" << QStringList {"t11"};
        // C2 is in review and C3 is still counting, so neither takes t8 or t11 away from the
        // store. t10 at 230 fits the period but has no stored basket, and this cash-up has a
        // previous one, so the basket is asked for.
        QTest::newRow("a cashier cash-up not complete does not remove sales; a missing basket is left out")
            << "S3" << QStringList {"t8", "t11"};
        // The start at 210 is the only limit. t4 is listed although the completed C1 covered it,
        // because that check is made only when there is a previous store cash-up.
        QTest::newRow("type 2 uses the store rules and is in no chain")
            << "T2" << QStringList {"t1", "t2", "t3", "t4", "t5", "t6", "t9"};
        QTest::newRow("no start time: the period ends now; no updatedAt is never covered")
            << "S-none" << QStringList {"t1", "t2", "t3", "t4", "t5", "t6", "t8", "t9", "t10", "t11"};
    }

    void coveredTenders()
    {
        QFETCH(QString, cashUp);
        const World w = fixedWorld();
        const auto c = w.cashUp(cashUp);
        const auto found = cashup::coveredTenders(*c, w.records(), at(1000));
        QTEST(guidsOf(found), "expected");
        // The same rows also test the reference itself against lists written by hand. The random
        // tests rest on that reference, so a change of rule has to agree here first.
        QCOMPARE(guidsOf(found), guidsOf(reference::covered(w, *c, at(1000))));
    }

    void equalStartTimesTakeTheEarlierStoredAsPrevious()
    {
        World w;
        w.addBasket("b", "ann");
        w.addCashUp("A", 0, "ann", 100, 3);
        w.addCashUp("B", 0, "ann", 100, 3);
        w.addTender("t", "b", "cash", 5, 50);
        // A and B both start at 100 and A is stored first, so A has no previous cash-up and covers
        // the tender at 50.
        QCOMPARE(guidsOf(storeTenders(*w.cashUp("A"), w.records(), at(1000))), QStringList {"t"});
        // B takes A as its previous one, so its period is after 100 and up to 100, which can hold
        // nothing.
        QVERIFY(storeTenders(*w.cashUp("B"), w.records(), at(1000)).empty());
    }

    void expectedLines_data()
    {
        QTest::addColumn<QStringList>("types"); // "guid:name:category", category "-" for none
        QTest::addColumn<QString>("expected"); // "name expected/declared*" with * on the counted line
        QTest::addColumn<bool>("hasCash");
        // The cash tenders are 60 and -5, so 55.00 is expected against the 80.00 counted. Nobody
        // counts card payments, so that line repeats its expected 30.00 as declared.
        QTest::newRow("cash takes the count, card is declared as expected, change lowers cash")
            << QStringList {"cash:Cash:0", "card:Card:1"} << "Cash 55.00/80.00* Card 30.00/30.00" << true;
        QTest::newRow("found by category, not by name")
            << QStringList {"card:Card:1", "cash:Money:0"} << "Card 30.00/30.00 Money 55.00/80.00*" << true;
        QTest::newRow("no category reads as cash") << QStringList {"cash:Cash:-"} << "Cash 55.00/80.00*" << true;
        // The second method of category 0 is treated like a card: it is declared as expected, here
        // 0.00. Giving it the count too would book the 80.00 twice.
        QTest::newRow("only the first cash method takes the count")
            << QStringList {"cash:Cash:0", "eft:Petty:0"} << "Cash 55.00/80.00* Petty 0.00/0.00" << true;
        QTest::newRow("an unknown category counts as not cash and the rest goes on")
            << QStringList {"card:Card:14", "cash:Cash:0", "eft:EFT:3"}
            << "Card 30.00/30.00 Cash 55.00/80.00* EFT 0.00/0.00" << true;
        // The 55.00 of cash tenders has no line to go to, and the count must not be put on the
        // card line instead. The false flag is how a caller learns of this.
        QTest::newRow("no cash method: the count is in no line")
            << QStringList {"card:Card:1"} << "Card 30.00/30.00" << false;
    }

    void expectedLines()
    {
        QFETCH(QStringList, types);
        std::vector<std::shared_ptr<TenderType>> methods;
        for (const QString& spec : types) {
            const QStringList parts = spec.split(QLatin1Char(':'));
            auto t = std::make_shared<TenderType>(TenderTypeFields {.guid = parts[0], .name = parts[1]});
            // With "-" the category stays unset, which is not the same input as a stored 0,
            // although both are expected to read as cash.
            if (parts[2] != QLatin1String("-"))
                t->category = parts[2].toLongLong();
            methods.push_back(t);
        }
        // No baskets are added, because these tenders go straight to the sums by payment method
        // without passing through a period.
        World w;
        w.addTender("a", "b", "cash", 60, 1);
        w.addTender("change", "b", "cash", -5, 1);
        w.addTender("c", "b", "card", 30, 1);
        const auto takings = expectedTakings(methods, w.tenders, money::cents(80.0));
        QStringList shown;
        for (const ExpectedLine& line : takings.lines)
            shown << QStringLiteral("%1 %2/%3%4")
                         .arg(line.type->name.value_or(QString()), money::text(line.expectedCents),
                             money::text(line.declaredCents), line.countedCash ? QStringLiteral("*") : QString());
        QTEST(shown.join(QLatin1Char(' ')), "expected");
        QTEST(takings.hasCashMethod, "hasCash");
        // Only the row with category 14 has a spec that contains ":14", so one unknown category is
        // expected there and none in the other rows.
        QCOMPARE(takings.unknownCategories.size(), types.filter(QStringLiteral(":14")).size());
    }

    // Two cash tenders and change on one sale with a tip of 5: the tip counts once; open baskets,
    // baskets that are not stored and card tenders add nothing; cash is found by category.
    void cashBreakdown()
    {
        World w;
        w.types = {std::make_shared<TenderType>(TenderTypeFields {.guid = "cash", .name = "Money", .category = 0}),
            std::make_shared<TenderType>(TenderTypeFields {.guid = "card", .name = "Card", .category = 1})};
        w.addBasket("sale", "ann", 3, 5.0);
        w.addBasket("petty", "ann", 6);
        w.addBasket("open", "ann", 1, 3.0);
        w.addBasket("basket", "ann", 0);
        w.addBasket("refund", "ann", 3);
        w.addTender("s1", "sale", "cash", 100, 1);
        w.addTender("s2", "sale", "cash", 60, 1);
        w.addTender("s-change", "sale", "cash", -10, 1);
        w.addTender("s-card", "sale", "card", 40, 1);
        w.addTender("p", "petty", "cash", -20, 1);
        w.addTender("o", "open", "cash", 7, 1);
        w.addTender("b", "basket", "cash", 8, 1);
        w.addTender("missing", "nowhere", "cash", 9, 1);
        w.addTender("r", "refund", "cash", -5, 1);
        const auto breakdown = cashup::cashBreakdown(
            w.tenders, [&](const QString& g) { return w.basket(g); }, [&](const QString& g) { return w.type(g); });
        // The sale brings 100 + 60 - 10 = 150 in cash and the refund takes 5 away, which makes
        // 145.00. The card payment of 40 and the tenders of 7, 8 and 9 stay out.
        QCOMPARE(breakdown.salesCents, qint64(14500));
        // The sale nets 190 with its card payment, which is above zero, so its tip of 5.00 counts
        // as positive and once, despite three cash tenders. The open basket's tip of 3.00 is not
        // taken.
        QCOMPARE(breakdown.tipsCents, qint64(500));
        QCOMPARE(breakdown.pettyCashCents, qint64(-2000));
    }

    // Random baskets of every status, some paid more than once, with cash, card, a method no longer
    // stored and no basket at all: the breakdown against a plain reference of the same rules, and
    // the total of every tender.
    void cashBreakdownMatchesAReference()
    {
        QRandomGenerator random(20261225);
        for (int round = 0; round < 400; ++round) {
            World w;
            w.types = {std::make_shared<TenderType>(TenderTypeFields {.guid = "cash", .name = "Cash", .category = 0}),
                std::make_shared<TenderType>(TenderTypeFields {.guid = "card", .name = "Card", .category = 1})};
            // The upper bound is exclusive, so there are 1 to 11 baskets.
            const int baskets = random.bounded(1, 12);
            for (int b = 0; b < baskets; ++b)
                w.addBasket(QStringLiteral("b%1").arg(b), "ann", random.bounded(0, 7),
                    random.bounded(3) == 0 ? random.bounded(0, 2000) / 100.0 : 0.0);
            const int count = random.bounded(0, 40);
            for (int t = 0; t < count; ++t) {
                // Cash is listed twice so that about half of the tenders are cash, the only ones
                // that reach sales, tips and petty cash.
                static const char* const methods[] = {"cash", "cash", "card", "gone"};
                // The draw runs from -1 to the number of baskets. -1 later removes the basket
                // guid, and the highest value names a basket that is not stored, so both ways of
                // having no basket are covered.
                const int b = random.bounded(-1, baskets + 1);
                const qint64 cents = random.bounded(-5000, 20000);
                w.addTender(QStringLiteral("t%1").arg(t), b < baskets ? QStringLiteral("b%1").arg(b) : "nowhere",
                    methods[random.bounded(4)], money::amount(cents), t);
                if (b < 0)
                    w.tenders.back()->basketGuid.reset();
                // A stored method is judged by its own category. This one cannot be looked up, so
                // the category written on the tender has to decide, and both outcomes are drawn.
                if (w.tenders.back()->tenderTypeGuid == QLatin1String("gone"))
                    w.tenders.back()->category = random.bounded(2) ? QStringLiteral("0") : QStringLiteral("1");
            }
            // These sums repeat reference::breakdown, taken over all tenders instead of a period.
            // A change to the breakdown rules has to be made in both places, or one of the random
            // tests goes on checking the old rule.
            qint64 total = 0, sales = 0, tips = 0, petty = 0;
            QHash<QString, qint64> net;
            for (const auto& t : w.tenders) {
                total += money::cents(t->amount);
                if (t->basketGuid)
                    net[*t->basketGuid] += money::cents(t->amount);
            }
            QSet<QString> tipped;
            for (const auto& t : w.tenders) {
                const bool cash = t->tenderTypeGuid == QLatin1String("cash")
                    || (t->tenderTypeGuid == QLatin1String("gone") && t->category == QLatin1String("0"));
                const Basket* b = t->basketGuid ? w.basket(*t->basketGuid) : nullptr;
                if (!cash || !b || b->status == 0 || b->status == 1)
                    continue;
                (b->status == 6 ? petty : sales) += money::cents(t->amount);
                if (!tipped.contains(*t->basketGuid)) {
                    tipped.insert(*t->basketGuid);
                    const qint64 tip = std::abs(money::cents(b->tip));
                    const qint64 n = net.value(*t->basketGuid);
                    tips += n > 0 ? tip : n < 0 ? -tip : 0;
                }
            }
            const auto breakdown = cashup::cashBreakdown(
                w.tenders, [&](const QString& g) { return w.basket(g); }, [&](const QString& g) { return w.type(g); });
            QCOMPARE(breakdown.totalCents, total);
            QCOMPARE(breakdown.salesCents, sales);
            QCOMPARE(breakdown.tipsCents, tips);
            QCOMPARE(breakdown.pettyCashCents, petty);
        }
    }

    // A sale of 100.00 (95.00 of goods and a 5.00 tip) paid at 50 and voided at `voidAt`, between
    // store cash-ups at 100 and 200: "Sales Total" (sales less tips) and "Tips Total" of each.
    void voidedSaleTakesItsTipBack_data()
    {
        QTest::addColumn<QString>("tenders");
        // Minute of the void, or -1 for a sale that was never voided.
        QTest::addColumn<int>("voidAt");
        QTest::addColumn<QString>("cashUp");
        QTest::addColumn<qint64>("salesTotal");
        QTest::addColumn<qint64>("tips");
        QTest::newRow("not voided") << "cash 100" << -1 << "S1" << qint64(9500) << qint64(500);
        QTest::newRow("voided in the same period") << "cash 100" << 60 << "S1" << qint64(0) << qint64(0);
        QTest::newRow("voided after its cash-up: the first keeps it")
            << "cash 100" << 150 << "S1" << qint64(9500) << qint64(500);
        // Only the -100.00 falls in S2's period. Sales are -10000 and the tip is -500, so sales
        // less tips is -10000 + 500 = -9500.
        QTest::newRow("voided after its cash-up: the next takes it back")
            << "cash 100" << 150 << "S2" << qint64(-9500) << qint64(-500);
        // The tenders are 120 and -20, then -120 and 20. The basket nets to zero, so its tip must
        // come out as 0 and not as 500 or -500.
        QTest::newRow("with change, voided in the same period")
            << "cash 120,cash -20" << 70 << "S1" << qint64(0) << qint64(0);
        QTest::newRow("with change, voided after")
            << "cash 120,cash -20" << 150 << "S2" << qint64(-9500) << qint64(-500);
        // Just -40.00 of the reversal is cash, but the basket's net is -100.00 and the whole tip
        // goes back with it: -4000 + 500 = -3500.
        QTest::newRow("split with a card, voided after")
            << "cash 40,card 60" << 150 << "S2" << qint64(-3500) << qint64(-500);
        QTest::newRow("split with a card, voided in the same period")
            << "cash 40,card 60" << 90 << "S1" << qint64(0) << qint64(0);
    }
    void voidedSaleTakesItsTipBack()
    {
        QFETCH(QString, tenders);
        QFETCH(int, voidAt);
        QFETCH(QString, cashUp);
        QFETCH(qint64, salesTotal);
        World w;
        w.types = {std::make_shared<TenderType>(TenderTypeFields {.guid = "cash", .name = "Cash", .category = 0}),
            std::make_shared<TenderType>(TenderTypeFields {.guid = "card", .name = "Card", .category = 1})};
        w.addCashUp("S1", 0, "ann", 100, 3);
        w.addCashUp("S2", 0, "ann", 200, 3);
        // The basket holds its status of today. S1 is therefore worked out on a basket already at
        // 4, and still has to show the sale as it was in its own period.
        w.addBasket("sale", "ann", voidAt < 0 ? 3 : 4, 5.0);
        int n = 0;
        for (const QString& tender : tenders.split(QLatin1Char(','))) {
            const QStringList parts = tender.split(QLatin1Char(' '));
            const double amount = parts[1].toDouble();
            w.addTender(QStringLiteral("t%1").arg(++n), "sale", parts[0], amount, 50);
            // The void gives each tender back as its negative, at the time of the void.
            if (voidAt >= 0)
                w.addTender(QStringLiteral("r%1").arg(n), "sale", parts[0], -amount, voidAt);
        }
        const auto covered = storeTenders(*w.cashUp(cashUp), w.records(), at(300));
        const auto breakdown = cashup::cashBreakdown(
            covered, [&](const QString& g) { return w.basket(g); }, [&](const QString& g) { return w.type(g); });
        QCOMPARE(breakdown.salesCents - breakdown.tipsCents, salesTotal);
        QTEST(breakdown.tipsCents, "tips");
    }

    void countedCashIsTheFirstCashCategoryLine()
    {
        // The names are crossed on purpose: the cash method is called "Notes" and the card method
        // "Cash". A rule that searched by name would pick the wrong line.
        const auto typeOf = [](const QString& guid) -> std::shared_ptr<TenderType> {
            if (guid == QLatin1String("cash"))
                return std::make_shared<TenderType>(TenderTypeFields {.guid = "cash", .name = "Notes", .category = 0});
            if (guid == QLatin1String("card"))
                return std::make_shared<TenderType>(TenderTypeFields {.guid = "card", .name = "Cash", .category = 1});
            return nullptr;
        };
        std::vector<std::shared_ptr<CashUpLine>> lines {
            std::make_shared<CashUpLine>(
                CashUpLineFields {.tenderTypeGuid = "card", .tenderName = "Cash", .declared = 30, .calculated = 30}),
            std::make_shared<CashUpLine>(
                CashUpLineFields {.tenderTypeGuid = "cash", .tenderName = "Notes", .declared = 80, .calculated = 55}),
            std::make_shared<CashUpLine>(
                CashUpLineFields {.tenderTypeGuid = "gone", .tenderName = "Cash", .declared = 9, .calculated = 0})};
        // The 80.00 comes from the second line, the first whose method has category 0. The card
        // line and the line of the method that cannot be found are passed over, although both are
        // called "Cash".
        QCOMPARE(countedCashCents(lines, typeOf), qint64(8000));
        // Declared less calculated over all lines: 30 - 30, 80 - 55 and 9 - 0, together 34.00.
        // Unlike the counted cash, the difference includes the line whose method is gone.
        QCOMPARE(differenceCents(lines), qint64(2500 + 900));
    }

    // The time index follows changed, moved and removed tenders, and tells whether any is later.
    void timeIndexFollowsTheBox()
    {
        World w;
        for (int i = 0; i < 6; ++i)
            w.addTender(QStringLiteral("t%1").arg(i), "b", "cash", 1, i * 10);
        w.addTender("untimed", "b", "cash", 1, std::nullopt);
        TenderTimeIndex index;
        w.indexedRecords(index);
        // The tender without a time is not counted, so seven were offered and six are held.
        QCOMPARE(index.size(), std::size_t(6));
        QCOMPARE(guidsOf(index.between(at(5), at(40))), (QStringList {"t1", "t2", "t3", "t4"}));
        // The range has the same ends as a period: t1 at 10 is left out and t2 at 20 is included.
        QCOMPARE(guidsOf(index.between(at(10), at(20))), (QStringList {"t2"}));
        // An invalid lower time means no lower limit, as for a cash-up with no previous one.
        QCOMPARE(guidsOf(index.between(QDateTime(), at(20))), (QStringList {"t0", "t1", "t2"}));
        // t1 moves past t4 and keeps its place in box order; t3 goes.
        w.tenders[1]->updatedAt = at(45);
        // The record already has its new time when the index is told, so the entry under the old
        // time has to be found by key and not by reading the tender.
        index.update(BoxKey(1), w.tenders[1]);
        index.update(BoxKey(3), nullptr);
        // t1 now stands at 45, later than t2 and t4, yet comes first, because results are listed
        // by key and not by time.
        QCOMPARE(guidsOf(index.between(at(5), at(50))), (QStringList {"t1", "t2", "t4", "t5"}));
        QVERIFY(index.anyAfter(at(49)));
        // Strictly later is meant: t5 at exactly 50 does not count.
        QVERIFY(!index.anyAfter(at(50)));
        QVERIFY(!index.anyAfter(QDateTime()));
        // The untimed one gains a time.
        w.tenders[6]->updatedAt = at(60);
        // This key was never held, so an update must also be able to add an entry.
        index.update(BoxKey(6), w.tenders[6]);
        QVERIFY(index.anyAfter(at(55)));
        QCOMPARE(guidsOf(index.between(at(50), at(61))), (QStringList {"untimed"}));
    }

    void matchesTheReferenceOverRandomWorlds()
    {
        int compared = 0;
        for (quint32 seed = 1; seed <= 400; ++seed) {
            const World w = randomWorld(seed);
            for (const auto& c : w.cashUps) {
                const auto found = cashup::coveredTenders(*c, w.records(), at(400));
                const auto expected = reference::covered(w, *c, at(400));
                TenderTimeIndex index;
                const auto looked = cashup::coveredTenders(*c, w.indexedRecords(index), at(400));
                // The seed and the cash-up in the message are enough to build the failing case
                // again with randomWorld.
                if (guidsOf(looked) != guidsOf(expected))
                    QFAIL(qPrintable(
                        QStringLiteral("seed %1, cash-up %2 by time: %3 against %4")
                            .arg(seed)
                            .arg(c->guid.value_or(QString()), guidsOf(looked).join(','), guidsOf(expected).join(','))));
                if (guidsOf(found) != guidsOf(expected))
                    QFAIL(qPrintable(
                        QStringLiteral("seed %1, cash-up %2: %3 against %4")
                            .arg(seed)
                            .arg(c->guid.value_or(QString()), guidsOf(found).join(','), guidsOf(expected).join(','))));
                // Expected per method: the plain sum of the covered amounts, in cents.
                std::vector<std::shared_ptr<TenderType>> methods {
                    std::make_shared<TenderType>(TenderTypeFields {.guid = "cash", .name = "Cash", .category = 0}),
                    std::make_shared<TenderType>(TenderTypeFields {.guid = "card", .name = "Card", .category = 1}),
                    std::make_shared<TenderType>(TenderTypeFields {.guid = "eft", .name = "EFT", .category = 3})};
                // 12345 is a made-up count that differs from a normal sum, so it is easy to see
                // which line received it.
                const auto takings = expectedTakings(methods, found, 12345);
                qint64 total = 0;
                for (std::size_t m = 0; m < methods.size(); ++m) {
                    qint64 sum = 0;
                    for (const auto& t : expected)
                        sum += t->tenderTypeGuid == methods[m]->guid ? money::cents(t->amount) : 0;
                    QCOMPARE(takings.lines[m].expectedCents, sum);
                    total += sum;
                }
                // The lines together expect every covered tender once.
                qint64 all = 0;
                // This equality holds because randomWorld uses just the three methods listed
                // above. A fourth one there would need a line here as well.
                for (const auto& t : expected)
                    all += money::cents(t->amount);
                QCOMPARE(total, all);
                QCOMPARE(takings.lines[0].declaredCents, qint64(12345));
                QCOMPARE(takings.lines[1].declaredCents, takings.lines[1].expectedCents);
                ++compared;
            }
        }
        // Guards against a pass that compared almost nothing. 400 worlds with 0 to 7 cash-ups each
        // give about 1400 comparisons.
        QVERIFY(compared > 1000);
    }

    // A period read a tender at a time, in a random order, while tenders are paid, changed in place,
    // voided, moved in and out of the period or removed, baskets change and some tenders are handed
    // in twice, and the period now and then runs to a later end: its tenders, its sums by payment
    // method and its breakdown match the reference over the world as it ends, in cents.
    void aPeriodMadeATenderAtATimeMatchesTheReference()
    {
        int compared = 0;
        for (quint32 seed = 1; seed <= 300; ++seed) {
            // Multiplying the seed gives the changes a different sequence from the one that built
            // the world.
            QRandomGenerator rng(seed * 7919);
            const World start = randomWorld(seed);
            for (std::size_t which = 0; which < start.cashUps.size(); ++which) {
                // This copies the pointers and not the records behind them, which is why each
                // record is cloned next.
                World w = start;
                // Records of its own, so that changes in place stay in this round.
                for (auto& t : w.tenders)
                    t = std::make_shared<Tender>(*t);
                for (auto& b : w.baskets)
                    b = std::make_shared<Basket>(*b);
                for (auto& c : w.cashUps)
                    c = std::make_shared<CashUp>(*c);
                w.types = {std::make_shared<TenderType>(TenderTypeFields {.guid = "cash", .category = 0}),
                    std::make_shared<TenderType>(TenderTypeFields {.guid = "card", .category = 1}),
                    std::make_shared<TenderType>(TenderTypeFields {.guid = "eft", .category = 3})};
                for (auto& t : w.tenders) {
                    if (rng.bounded(6) == 0) {
                        t->tenderTypeGuid = QStringLiteral("gone");
                        t->category = rng.bounded(2) ? QStringLiteral("0") : QStringLiteral("1");
                    }
                }
                // This is the clone that w.cashUps also holds, so moving its start later is seen
                // by periodBounds and by the reference alike.
                const auto c = w.cashUps[which];
                // The box: a slot per key, null once removed.
                std::vector<std::shared_ptr<Tender>> stored = w.tenders;
                // Builds the world as it is now for the reference: the tenders that are left, in
                // key order. Removed slots stay null in stored so that keys never shift or get
                // used again.
                const auto stand = [&] {
                    World now = w;
                    now.tenders.clear();
                    for (const auto& t : stored) {
                        if (t)
                            now.tenders.push_back(t);
                    }
                    return now;
                };
                // The lookups read stored and w at the moment they are called, so the period sees
                // each change made below. Both have to outlive it, and a key past the end or a
                // removed slot gives null.
                PeriodTakings period(
                    periodBounds(*c, w.cashUps, at(400)),
                    [&](const BoxKey& key) {
                        return key.toInt() < stored.size() ? stored[std::size_t(key.toInt())] : nullptr;
                    },
                    [&](const QString& guid) { return w.basket(guid); }, [&](const QString& g) { return w.type(g); });
                TenderTimeIndex index;
                w.indexedRecords(index);
                // A period without a lower limit holds a marker instead of a time, which is turned
                // into the invalid time that the index reads as no limit.
                const QDateTime after = period.bounds().after == PeriodBounds::kNoTime
                    ? QDateTime()
                    : QDateTime::fromMSecsSinceEpoch(period.bounds().after);
                std::vector<BoxKey> toRead
                    = index.keysBetween(after, QDateTime::fromMSecsSinceEpoch(period.bounds().end));
                std::shuffle(toRead.begin(), toRead.end(), std::mt19937(seed));
                const QStringList types {"cash", "card", "eft", "gone"};
                const auto randomBasket
                    = [&] { return QStringLiteral("b%1").arg(rng.bounded(int(w.baskets.size()) + 3)); };
                // Draws 6 to 11 read one waiting tender and draws 0 to 5 change something, so the
                // list shrinks in about half of the rounds. Only a refresh adds to it.
                while (!toRead.empty()) {
                    switch (rng.bounded(12)) {
                    case 0: { // a sale paid
                        auto t
                            = std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("n%1").arg(stored.size()),
                                .basketGuid = randomBasket(),
                                .tenderTypeGuid = types[int(rng.bounded(4))],
                                .amount = double(int(rng.bounded(30000)) - 5000) / 100});
                        t->category = QStringLiteral("0");
                        t->updatedAt = at(int(rng.bounded(420)));
                        stored.push_back(t);
                        period.tenderWritten(BoxKey(int(stored.size() - 1)));
                        break;
                    }
                    case 1: { // a stored one changed in place: moved, repriced, voided or put in another basket
                        // Drawing one past the size and wrapping round avoids an empty range when
                        // nothing is stored. In that case the key is 0 and the check below leaves.
                        const auto key = std::size_t(rng.bounded(int(stored.size()) + 1))
                            % std::max<std::size_t>(1, stored.size());
                        if (key >= stored.size() || !stored[key])
                            break;
                        Tender& t = *stored[key];
                        switch (rng.bounded(4)) {
                        case 0:
                            t.updatedAt = at(int(rng.bounded(420)));
                            break;
                        case 1:
                            t.amount = double(int(rng.bounded(20000)) - 5000) / 100;
                            break;
                        case 2:
                            t.deletedAt = at(int(rng.bounded(420)));
                            break;
                        default:
                            t.basketGuid = randomBasket();
                            break;
                        }
                        // The old time, amount and basket are already overwritten here, so the
                        // period must take back what it counted for this key from its own memory.
                        period.tenderWritten(BoxKey(int(key)));
                        break;
                    }
                    case 2: { // one removed
                        if (stored.empty())
                            break;
                        const auto key = std::size_t(rng.bounded(int(stored.size())));
                        // The slot is emptied before the period is told, because the period looks
                        // the key up again and has to find null.
                        stored[key].reset();
                        period.tenderWritten(BoxKey(int(key)));
                        break;
                    }
                    case 3: { // a basket finished, voided or its tip changed; or one stored for a missing guid
                        if (rng.bounded(3) == 0) {
                            const QString guid = randomBasket();
                            if (!w.basket(guid)) {
                                w.addBasket(guid, rng.bounded(2) ? "ann" : "bob", qint64(rng.bounded(7)), 2.5);
                                // Tenders read earlier may name this guid. They had no basket
                                // until now and can enter the period or the breakdown once it
                                // exists.
                                period.basketWritten(guid);
                            }
                            break;
                        }
                        if (w.baskets.empty())
                            break;
                        Basket& b = *w.baskets[std::size_t(rng.bounded(int(w.baskets.size())))];
                        b.status = qint64(rng.bounded(7));
                        b.tip = double(rng.bounded(800)) / 100;
                        period.basketWritten(*b.guid);
                        break;
                    }
                    case 4: { // the same tender handed in again
                        // The key stays in the list and will be read again, so handing in a tender
                        // twice must not count it twice.
                        period.tenderWritten(toRead.back());
                        break;
                    }
                    case 5: { // a refresh: the same period to a later end
                        if (!c->createdAt.isValid())
                            break;
                        const QDateTime old = c->createdAt;
                        c->createdAt = c->createdAt.addSecs(60 * qint64(rng.bounded(1, 60)));
                        const PeriodBounds later = periodBounds(*c, w.cashUps, at(400));
                        // A later start can pass another cash-up, which then becomes the previous
                        // one and changes more than the end. Such a period cannot be extended, so
                        // the start is put back.
                        if (!later.sameButEnd(period.bounds())) {
                            c->createdAt = old;
                            break;
                        }
                        // Has to be kept before extendTo moves the end, since it marks where the
                        // unread stretch begins.
                        const qint64 oldEnd = period.bounds().end;
                        period.extendTo(later.end);
                        // The first index is not kept up with the changes, so a new one is built
                        // from what is stored now. Some of the keys it finds may already have been
                        // handed in while their time was past the old end, and reading them again
                        // must do no harm.
                        TenderTimeIndex now;
                        for (std::size_t k = 0; k < stored.size(); ++k) {
                            if (stored[k])
                                now.add(BoxKey(int(k)), stored[k]);
                        }
                        for (const BoxKey& key : now.keysBetween(
                                 QDateTime::fromMSecsSinceEpoch(oldEnd), QDateTime::fromMSecsSinceEpoch(later.end)))
                            toRead.push_back(key);
                        break;
                    }
                    default:
                        period.tenderWritten(toRead.back());
                        toRead.pop_back();
                        break;
                    }
                }
                const World end = stand();
                const auto expected = reference::covered(end, *c, at(400));
                const auto found = period.tenders();
                if (guidsOf(found) != guidsOf(expected))
                    QFAIL(qPrintable(
                        QStringLiteral("seed %1, cash-up %2: %3 against %4")
                            .arg(seed)
                            .arg(c->guid.value_or(QString()), guidsOf(found).join(','), guidsOf(expected).join(','))));
                // Listed a part at a time, the same tenders.
                std::vector<std::shared_ptr<Tender>> listed;
                std::optional<BoxKey> next;
                do
                    next = period.tendersPart(listed, next, std::size_t(rng.bounded(1, 9)));
                while (next);
                QCOMPARE(guidsOf(listed), guidsOf(expected));
                const CashBreakdown want = reference::breakdown(end, expected);
                const CashBreakdown got = period.breakdown();
                QCOMPARE(got.totalCents, want.totalCents);
                QCOMPARE(got.salesCents, want.salesCents);
                QCOMPARE(got.tipsCents, want.tipsCents);
                QCOMPARE(got.pettyCashCents, want.pettyCashCents);
                const auto takings = expectedTakings(w.types, period.centsByType(), 777);
                for (std::size_t m = 0; m < w.types.size(); ++m) {
                    qint64 sum = 0;
                    // There is no check that the lines add up to the total here, because the
                    // tenders of the method "gone" belong to no line.
                    for (const auto& t : expected)
                        sum += t->tenderTypeGuid == w.types[m]->guid ? money::cents(t->amount) : 0;
                    QCOMPARE(takings.lines[m].expectedCents, sum);
                }
                QCOMPARE(takings.lines[0].declaredCents, qint64(777));
                // Let go of a part at a time, it ends holding nothing.
                int parts = 0;
                // releasePart returns true once nothing is left. The limit on the count turns a
                // release that never finishes into a failed test instead of one that hangs.
                while (!period.releasePart(7))
                    QVERIFY(++parts < 10000);
                QVERIFY(period.tenders().empty());
                ++compared;
            }
        }
        QVERIFY(compared > 800);
    }

    void dateText()
    {
        QCOMPARE(dateAtText(QDateTime(QDate(2024, 3, 5), QTime(14, 30, 0))), QStringLiteral("2024-03-05 at 14:30:00"));
        // An invalid time gives empty text, so a cash-up with no start shows nothing in place of a
        // date.
        QCOMPARE(dateAtText(QDateTime()), QString());
    }
};

// Runs without a window system, as the rules need none. The moc file has to be included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TestExpectedTakings)
#include "test_expected_takings.moc"
