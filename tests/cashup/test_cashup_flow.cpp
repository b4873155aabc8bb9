// The cash-up on the real application against the stand-in: three sales at the till (cash with
// change, card, a refund), a store cash-up counted by denomination with a corrected amount,
// reviewed and completed; then a cashier cash-up; the history and the detail show both.

#include "../e2e/e2e_fixture.h"

#include "../pdfs/pdf_readers.h"
#include "app/upload_pass.h"
#include "backend/write_journal.h"
#include "blocs/cash_up_bloc.h"
#include "blocs/cashup_notices_owed.h"
#include "blocs/current_records.h"
#include "components/v_list_screen.h"
#include "components/v_screen_context.h"
#include "components/v_table.h"
#include "components/v_table_cashup.h"
#include "components/v_table_cashup_breakdown.h"
#include "components/v_table_cashup_common.h"
#include "components/v_table_cashup_history.h"
#include "components/v_textfield_currency_cashup.h"
#include "components/v_toast_service.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "rules/payment_money.h"
#include "screens/cashup/cash_up_cash_screen.h"
#include "screens/cashup/cash_up_detail_screen.h"
#include "screens/cashup/cash_up_manage_screen.h"
#include "screens/cashup/cash_up_overview_screen.h"
#include "screens/cashup/cash_up_screen.h"
#include "screens/cashup/cash_up_type_screen.h"
#include "support/fake_platform.h"
#include "support/person.h"

#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace e2e;

namespace {

// A tap on the field, then Backspace until what it held is gone (a money field may keep "0.00").
bool emptyAsAPersonDoes(QLineEdit* field)
{
    if (!person::typeInto(field, QString()))
        return false;
    for (int i = 0; i < 16 && !field->text().isEmpty() && field->text() != QLatin1String("0.00"); ++i) {
        if (!person::pressKey(Qt::Key_Backspace))
            return false;
    }
    return true;
}

void shoot(QWidget* window, const QString& name)
{
    const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QDir().mkpath(folder);
    QTest::qWait(100);
    window->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

QString text(const boost::json::object& record, const char* key)
{
    return jsonText(record, key);
}

double number(const boost::json::object& record, const char* key)
{
    return jsonText(record, key).toDouble();
}

// The hosted screen of that type now on show (one being replaced is hidden first).
template<class T> T* visible(CashUpScreen* screen)
{
    for (T* candidate : screen->findChildren<T*>()) {
        if (candidate->isVisible())
            return candidate;
    }
    return nullptr;
}

template<class T> T* shown(CashUpScreen* screen)
{
    waitUntil([&] { return visible<T>(screen) != nullptr; }, 10000);
    QTest::qWait(50);
    return visible<T>(screen);
}

void clickNamed(QWidget* in, const char* name)
{
    auto* button = in->findChild<QWidget*>(QString::fromLatin1(name));
    QVERIFY2(button, name);
    QTest::mouseClick(button, Qt::LeftButton);
}

QStringList toastTitles(QWidget* window)
{
    QStringList titles;
    for (VToastCard* card : VToastService::instance().cards(window))
        titles << card->content().title;
    return titles;
}

// The Cash Up tab of the main screen.
CashUpScreen* cashUpTab(SaleWorld& world)
{
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    if (!main)
        return nullptr;
    main->onTabSelected(1);
    return qobject_cast<CashUpScreen*>(main->currentNavigator()->firstScreen());
}

// A store cash-up started on the type screen and counted as one R20 note: the review on show.
CashUpOverviewScreen* countedToReview(CashUpScreen* section)
{
    auto* type = shown<CashUpTypeScreen>(section);
    if (!type
        || !waitUntil(
            [&] { return (type = visible<CashUpTypeScreen>(section)) && !type->isLoading() && type->isStartAllowed(); },
            15000)
        || !person::click(type->findChild<QWidget*>(QStringLiteral("continueButton"))))
        return nullptr;
    auto* count = shown<CashUpCashScreen>(section);
    if (!count || !person::typeInto(count->countField(3), QStringLiteral("1")) || !person::leaveByTab()
        || !waitUntil([&] { return count->totalField()->text() == QLatin1String("20.00"); }, 10000)
        || !person::click(count->findChild<QWidget*>(QStringLiteral("continueButton"))))
        return nullptr;
    return shown<CashUpOverviewScreen>(section);
}

int heldCashUps(SaleWorld& world, const QString& guid)
{
    int n = 0;
    for (const auto& r : world.backend->records("/cashups"))
        n += jsonText(r, "guid") == guid ? 1 : 0;
    return n;
}

// What a first store cash-up ending at `end` expects, from every tender built, in cents: by method,
// its tenders, and its cash sales of stored finished sales.
struct Reference
{
    qint64 cash = 0;
    qint64 card = 0;
    qint64 total = 0;
    qint64 cashSales = 0;
    int tenders = 0;
};

Reference referenceUpTo(SaleWorld& world, const QDateTime& end)
{
    Reference r;
    QHash<QString, qint64> statusOf;
    for (const auto& b : world.store().box("basketBox")->valuesAs<Basket>()) {
        if (b->guid && b->status)
            statusOf.insert(*b->guid, *b->status);
    }
    for (const auto& t : world.store().box("tenderBox")->valuesAs<Tender>()) {
        if (t->deletedAt.isValid() || !t->updatedAt.isValid() || t->updatedAt > end)
            continue;
        const qint64 cents = money::cents(t->amount);
        ++r.tenders;
        r.total += cents;
        const bool cash = t->tenderTypeGuid == QLatin1String("demo-tender-cash");
        r.cash += cash ? cents : 0;
        r.card += t->tenderTypeGuid == QLatin1String("demo-tender-card") ? cents : 0;
        const qint64 status = statusOf.value(t->basketGuid.value_or(QString()), 0);
        if (cash && status > 1 && status != 6)
            r.cashSales += cents;
    }
    return r;
}

// The stand-in's calculated amount of the cash-up's line of that method, in cents; -1 when none.
qint64 heldCalculated(SaleWorld& world, const QString& guid, const QString& method)
{
    for (const auto& r : world.backend->records("/cashuplines")) {
        if (jsonText(r, "cashup_guid") == guid && jsonText(r, "tender_name") == method)
            return qRound64(jsonText(r, "calculated").toDouble() * 100);
    }
    return -1;
}

// Earlier days' payments of sales stored on the disk, sent long ago: every third by card, every
// fifth sale's basket not stored.
void storeEarlierSales(SaleWorld& world, int count)
{
    std::vector<std::shared_ptr<Record>> tenders;
    std::vector<std::shared_ptr<Record>> baskets;
    const QDateTime before = QDateTime::currentDateTime().addDays(-3);
    for (int i = 0; i < count; ++i) {
        const QString basket = QStringLiteral("earlier-basket-%1").arg(i);
        auto tender = std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("earlier-%1").arg(i),
            .basketGuid = basket,
            .tenderTypeGuid = i % 3 == 0 ? "demo-tender-card" : "demo-tender-cash",
            .amount = 1.0 + (i % 7) * 0.25});
        tender->updatedAt = before.addSecs(i * 20);
        tender->isUploaded = true;
        tender->isSynced = true;
        tenders.push_back(tender);
        if (i % 5 != 0) {
            auto sale = std::make_shared<Basket>(BasketFields {.guid = basket, .status = 3});
            sale->isUploaded = true;
            sale->isSynced = true;
            baskets.push_back(sale);
        }
    }
    world.store().box("basketBox")->addAll(baskets);
    world.store().box("tenderBox")->addAll(tenders);
    world.store().flush();
}

// A shop's months of sales on the disk, made at random, and what a completed store cash-up over
// them shows, worked out here in cents from what was made (never read back from the till).
struct MadeSale
{
    QString guid;
    qint64 status = 3;
    qint64 tipCents = 0;
    QString cashier;
    bool stored = true;
};

struct MadeTender
{
    QString basket;
    QString type;
    QString category;
    qint64 cents = 0;
    qint64 at = 0;
    bool deleted = false;
};

struct MadeMonths
{
    std::vector<MadeSale> sales;
    std::vector<MadeTender> tenders;
    qint64 previousStoreAt = 0; // an earlier store cash-up
    qint64 cashierAt = 0; // cashier A's cash-up after it
    qint64 end = 0; // the store cash-up shown
};

struct ShownPeriod
{
    int tenders = 0;
    qint64 total = 0;
    qint64 sales = 0;
    qint64 tips = 0;
    qint64 petty = 0;
};

const QString kCashierA = QStringLiteral("cashier-a");

// Over a few months, across a change of the clocks where the zone has one; the cash-ups' own
// moments get payments of their own, as the bounds are where a period goes wrong.
MadeMonths makeMonths(quint32 seed, int salesCount)
{
    QRandomGenerator random(seed);
    MadeMonths made;
    const qint64 day = 24LL * 3600 * 1000;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    made.previousStoreAt = now - 220 * day + 1234;
    made.cashierAt = now - 100 * day + 777;
    made.end = now - day + 4321;
    const QStringList types {QStringLiteral("demo-tender-cash"), QStringLiteral("demo-tender-card"),
        QStringLiteral("demo-tender-account"), QStringLiteral("demo-tender-pax"), QStringLiteral("gone-type")};
    const qint64 bounds[] = {made.previousStoreAt, made.cashierAt, made.end};
    for (int i = 0; i < salesCount; ++i) {
        MadeSale sale;
        sale.guid = QStringLiteral("made-sale-%1").arg(i);
        sale.status = 1 + random.bounded(6);
        sale.tipCents = random.bounded(4) == 0 ? random.bounded(1, 900) : 0;
        const int who = random.bounded(3);
        sale.cashier = who == 0 ? kCashierA : who == 1 ? QStringLiteral("cashier-b") : QString();
        sale.stored = random.bounded(9) != 0;
        made.sales.push_back(sale);
        // Most within the months; some on a bound to the millisecond, some after the cash-up.
        qint64 at
            = now - 240 * day + qint64(random.bounded(quint32(238 * 24))) * 3600 * 1000 + random.bounded(3600 * 1000);
        if (random.bounded(25) == 0)
            at = bounds[random.bounded(3)] + random.bounded(-1, 2);
        const int tenders = 1 + random.bounded(3);
        for (int t = 0; t < tenders; ++t) {
            MadeTender tender;
            tender.basket = sale.guid;
            tender.type = types[random.bounded(int(types.size()))];
            tender.category = random.bounded(2) == 0 ? QStringLiteral("0") : QStringLiteral("1");
            tender.cents = random.bounded(1, 40000);
            // Change, a refund's payment out, a void's reversal of what was paid. (An open basket
            // whose payments net to nothing is the start's to clear: none is made here.)
            if (t > 0 && sale.status != 1 && random.bounded(3) == 0)
                tender.cents = random.bounded(2) == 0 ? -made.tenders.back().cents : -random.bounded(1, 5000);
            tender.at = at + t * 1000;
            tender.deleted = random.bounded(20) == 0;
            made.tenders.push_back(tender);
        }
    }
    return made;
}

// The store cash-up ending at `end`, after the one at `previousStoreAt`, leaving out what cashier
// A's cash-up took; its cash breakdown as the till's rules have it.
ShownPeriod shownPeriodOf(const MadeMonths& made)
{
    QHash<QString, const MadeSale*> sales;
    for (const MadeSale& sale : made.sales)
        sales.insert(sale.guid, &sale);
    ShownPeriod shown;
    QHash<QString, qint64> net;
    QHash<QString, bool> paidInCash;
    for (const MadeTender& tender : made.tenders) {
        const MadeSale* sale = sales.value(tender.basket);
        if (tender.deleted || tender.at <= made.previousStoreAt || tender.at > made.end || !sale->stored)
            continue;
        if (sale->cashier == kCashierA && tender.at <= made.cashierAt)
            continue;
        ++shown.tenders;
        shown.total += tender.cents;
        net[tender.basket] += tender.cents;
        const bool cash = tender.type == QLatin1String("demo-tender-cash")
            || (tender.type == QLatin1String("gone-type") && tender.category == QLatin1String("0"));
        if (!cash || sale->status == 1)
            continue;
        (sale->status == 6 ? shown.petty : shown.sales) += tender.cents;
        paidInCash[tender.basket] = true;
    }
    for (auto it = paidInCash.cbegin(); it != paidInCash.cend(); ++it) {
        const qint64 tip = sales.value(it.key())->tipCents;
        const qint64 n = net.value(it.key());
        shown.tips += n > 0 ? tip : n < 0 ? -tip : 0;
    }
    return shown;
}

// Stored as another till's records come down: sent, with the three cash-ups complete.
QString storeMonths(SaleWorld& world, const MadeMonths& made)
{
    std::vector<std::shared_ptr<Record>> baskets;
    for (const MadeSale& made : made.sales) {
        if (!made.stored)
            continue;
        auto sale = std::make_shared<Basket>();
        sale->guid = made.guid;
        sale->status = made.status;
        sale->documentNumber = QStringLiteral("M-%1").arg(made.guid.section(QLatin1Char('-'), 2));
        sale->tip = money::amount(made.tipCents);
        if (!made.cashier.isEmpty())
            sale->cashierGuid = made.cashier;
        sale->isUploaded = true;
        sale->isSynced = true;
        baskets.push_back(sale);
    }
    std::vector<std::shared_ptr<Record>> tenders;
    for (std::size_t i = 0; i < made.tenders.size(); ++i) {
        const MadeTender& made_ = made.tenders[i];
        auto tender = std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("made-tender-%1").arg(i),
            .basketGuid = made_.basket,
            .tenderTypeGuid = made_.type,
            .category = made_.category,
            .title = made_.type.section(QLatin1Char('-'), 2),
            .amount = money::amount(made_.cents)});
        tender->createdAt = QDateTime::fromMSecsSinceEpoch(made_.at);
        tender->updatedAt = tender->createdAt;
        if (made_.deleted)
            tender->deletedAt = tender->createdAt.addSecs(60);
        tender->isUploaded = true;
        tender->isSynced = true;
        tenders.push_back(tender);
    }
    const auto cashUp = [](const QString& guid, qint64 type, const QString& user, qint64 at) {
        auto c = std::make_shared<CashUp>(CashUpFields {.guid = guid,
            .sguid = QStringLiteral("demo-site-0001"),
            .userGuid = user,
            .cashupType = type,
            .difference = -2.5,
            .total = 100.0,
            .checked = 0});
        c->createdAt = QDateTime::fromMSecsSinceEpoch(at);
        c->updatedAt = c->createdAt;
        c->step = cashup::kStepComplete;
        c->isUploaded = true;
        c->isSynced = true;
        return c;
    };
    const QString shown = QStringLiteral("months-store-cash-up");
    world.store()
        .box("cashUpBox")
        ->addAll({cashUp(QStringLiteral("earlier-store-cash-up"), 0, kCashierA, made.previousStoreAt),
            cashUp(QStringLiteral("cashier-a-cash-up"), 1, kCashierA, made.cashierAt),
            cashUp(shown, 0, kCashierA, made.end)});
    auto line = std::make_shared<CashUpLine>(CashUpLineFields {.guid = QStringLiteral("months-cash-line"),
        .cashupGuid = shown,
        .tenderTypeGuid = QStringLiteral("demo-tender-cash"),
        .tenderName = QStringLiteral("Cash"),
        .declared = 100.0,
        .calculated = 102.5,
        .index = 0});
    line->isUploaded = true;
    line->isSynced = true;
    world.store().box("cashUpLineBox")->add(line);
    world.store().box("basketBox")->addAll(baskets);
    world.store().box("tenderBox")->addAll(tenders);
    world.store().flush();
    return shown;
}

// Cents from a printed amount ("-12.05"), read as text.
qint64 printedCents(const QString& text)
{
    const bool negative = text.startsWith(QLatin1Char('-'));
    const QStringList parts = text.mid(negative ? 1 : 0).split(QLatin1Char('.'));
    if (parts.size() != 2 || parts[1].size() != 2)
        return std::numeric_limits<qint64>::min();
    const qint64 cents = parts[0].toLongLong() * 100 + parts[1].toLongLong();
    return negative ? -cents : cents;
}

// The texts of the breakdown's one row, as the screen shows them.
QStringList breakdownTexts(QWidget* detail)
{
    auto* table = detail->findChild<VTableCashUpBreakdown*>();
    if (!table)
        return {};
    QStringList texts;
    for (QLabel* label : table->table()->rowWidget(0)->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

} // namespace

class TestCashUpFlow : public QObject
{
    Q_OBJECT

private slots:
    void storeAndCashierCashUpsReachTheBackendOnce();
    void aYearOfTendersOnTheDiskIsCashedUpAsEveryTenderSays();
    void aCountConfirmedAtOnceOnALargeStoreWaitsForItsPeriod();
    void aSalePaidWhileTheCashUpIsOpenCountsOnce();
    void aReviewResumedOnALargeStoreWaitsForItsPeriod();
    void aCashUpWhoseAnswerWasLostIsAppliedOnce();
    void theSectionShowsWhereTheCashUpStands();
    void theDifferenceNoticeWaitsForTheBackendToHoldTheCashUp();
    void aCorrectionKeepsItsNoticeWhenTheReviewIsLeft_data();
    void aCorrectionKeepsItsNoticeWhenTheReviewIsLeft();
    void aCompletedCashUpOverMonthsShowsAndPrintsItsPeriod_data();
    void aCompletedCashUpOverMonthsShowsAndPrintsItsPeriod();
};

void TestCashUpFlow::storeAndCashierCashUpsReachTheBackendOnce()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    const QString espresso = QString::fromLatin1(kEspressoBarcode);
    QString failed;
    auto cashSale = world.sell({espresso}, {{"Cash", "50"}}, &failed);
    QVERIFY2(cashSale, qPrintable(failed));
    auto cardSale = world.sell({espresso}, {{"Card", ""}}, &failed);
    QVERIFY2(cardSale, qPrintable(failed));
    QVERIFY(awaitTask(
        service<BasketBloc>().refundBasket(world.till(), cashSale, service<BasketBloc>().linesOf(*cashSale))));
    QTRY_VERIFY(world.basket() && world.basket()->originalGuid == cashSale->guid);
    auto refund = world.pay({{"Cash", ""}}, &failed);
    QVERIFY2(refund, qPrintable(failed));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));

    // What the till holds per method, the reference the lines are checked against.
    Store& store = world.store();
    qint64 cashCents = 0;
    qint64 cardCents = 0;
    for (const auto& t : store.box("tenderBox")->valuesAs<Tender>()) {
        if (t->tenderTypeGuid == QLatin1String("demo-tender-cash"))
            cashCents += money::cents(t->amount);
        if (t->tenderTypeGuid == QLatin1String("demo-tender-card"))
            cardCents += money::cents(t->amount);
    }
    QVERIFY(cardCents > 100);
    const qint64 counted = 2150;
    const qint64 cardCorrected = cardCents - 100;
    const qint64 difference = counted - cashCents + (cardCorrected - cardCents);

    // The signed-in owner is subscribed to the notices.
    const auto owner = currentUser();
    QVERIFY(owner);
    store.box("userPermissionBox")
        ->add(std::make_shared<UserPermission>(UserPermissionFields {.guid = "e2e-notice",
            .userGuid = owner->guid,
            .permissionGuid = QString::fromLatin1(CashUpBloc::kNoticePermissionGuid)}));

    // The first cash-up through the "/cashup" route, over the till; the second on the Cash Up tab.
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    world.app().rootStack()->pushNamed(QStringLiteral("/cashup"));
    auto* section = qobject_cast<CashUpScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(section);
    auto* type = shown<CashUpTypeScreen>(section);
    QVERIFY(type);
    QVERIFY(waitUntil(
        [&] { return (type = visible<CashUpTypeScreen>(section)) && !type->isLoading() && type->isStartAllowed(); },
        15000));
    QVERIFY(type->findChild<QWidget*>("storeOption"));
    shoot(world.window(), QStringLiteral("cashup-1-type"));
    clickNamed(type, "continueButton");

    auto* count = shown<CashUpCashScreen>(section);
    QVERIFY(count);
    // One R20 note and three 50c coins: 21.50.
    QTest::keyClicks(count->countField(3), QStringLiteral("1"));
    QTest::keyClick(count->countField(3), Qt::Key_Return);
    QTest::keyClicks(count->countField(8), QStringLiteral("3"));
    QTest::keyClick(count->countField(8), Qt::Key_Return);
    QCOMPARE(count->totalField()->text(), QStringLiteral("21.50"));
    QCOMPARE(count->rowTotal(8)->text(), QStringLiteral("1.50"));
    shoot(world.window(), QStringLiteral("cashup-2-count"));
    clickNamed(count, "continueButton");

    auto* review = shown<CashUpOverviewScreen>(section);
    QVERIFY(review);
    CashUpBloc& cashUps = service<CashUpBloc>();
    const auto cashUp = cashUps.firstAtStep(2);
    QVERIFY(cashUp);
    const auto lines = cashUps.linesOf(cashUp->guid);
    QCOMPARE(lines.size(), std::size_t(4));
    QCOMPARE(review->totalCash()->text(), QStringLiteral("21.50"));
    QCOMPARE(review->overUnder()->text(), money::text(counted - cashCents));
    QVERIFY(!review->newSalesBanner()->isVisible());
    // Three tenders and the change of the sales and the refund.
    QCOMPARE(int(review->tenders().size()), 4);
    shoot(world.window(), QStringLiteral("cashup-3-review"));
    // The card count corrected to 24.00: the difference notice will go out.
    int cardRow = -1;
    for (std::size_t i = 0; i < lines.size(); ++i)
        cardRow = lines[i]->tenderName == QLatin1String("Card") ? int(i) : cardRow;
    auto* cardField
        = review->cashUpTable()->findChild<VTextFieldCurrencyCashup*>(QStringLiteral("counted_%1").arg(cardRow));
    QVERIFY(cardField);
    QVERIFY(emptyAsAPersonDoes(cardField));
    QVERIFY(person::type(money::text(cardCorrected)));
    QVERIFY(person::pressKey(Qt::Key_Return));
    QVERIFY(review->amountsEdited());
    QTRY_COMPARE(review->overUnder()->text(), money::text(difference));
    clickNamed(review, "completeButton");

    // The stand-in holds the cash-up and each line once, with the counted and expected amounts.
    const QString guid = *cashUp->guid;
    const auto heldCashUps = [&](const QString& g) {
        int n = 0;
        for (const auto& r : world.backend->records("/cashups"))
            n += text(r, "guid") == g ? 1 : 0;
        return n;
    };
    const auto heldLines = [&](const QString& g) {
        std::vector<boost::json::object> out;
        for (const auto& r : world.backend->records("/cashuplines")) {
            if (text(r, "cashup_guid") == g)
                out.push_back(r);
        }
        return out;
    };
    QVERIFY(waitUntil([&] { return heldCashUps(guid) == 1 && heldLines(guid).size() == 4; }, 15000));
    // The completion's outcome over the screen that follows it.
    QTest::qWait(200);
    shoot(world.window(), QStringLiteral("cashup-3b-complete"));
    for (const auto& r : world.backend->records("/cashups")) {
        if (text(r, "guid") != guid)
            continue;
        QCOMPARE(number(r, "total"), 21.5);
        QCOMPARE(number(r, "difference"), money::amount(difference));
        QCOMPARE(text(r, "step"), QStringLiteral("3"));
        QCOMPARE(text(r, "cashup_type"), QStringLiteral("0"));
    }
    for (const auto& r : heldLines(guid)) {
        const QString name = text(r, "tender_name");
        if (name == QLatin1String("Cash")) {
            QCOMPARE(number(r, "declared"), 21.5);
            QCOMPARE(number(r, "calculated"), money::amount(cashCents));
        } else if (name == QLatin1String("Card")) {
            QCOMPARE(number(r, "declared"), money::amount(cardCorrected));
            QCOMPARE(number(r, "calculated"), money::amount(cardCents));
        } else {
            QCOMPARE(number(r, "declared"), number(r, "calculated"));
        }
    }
    QVERIFY(waitUntil([&] { return !world.backend->cashUpEmails().isEmpty(); }, 10000));
    QCOMPARE(world.backend->cashUpEmails().size(), 1);
    QCOMPARE(world.backend->cashUpEmails().front().path, QStringLiteral("/cashup_diff_email"));
    QCOMPARE(world.backend->cashUpEmails().front().guid, guid);
    QCOMPARE(world.backend->cashUpEmails().front().siteName, QStringLiteral("Demo Store"));

    // A later pass sends nothing again.
    awaitTask(runUploadPass(VScreenContext::of(world.till())));
    QCOMPARE(heldCashUps(guid), 1);
    QCOMPARE(heldLines(guid).size(), std::size_t(4));
    for (const auto& r : world.backend->requests())
        QVERIFY2(!(r.duplicateGuid && r.request.path.startsWith("/cashup")), qPrintable(r.request.path));

    // A cashier cash-up of the owner's next sale.
    world.app().rootStack()->pop();
    QTRY_VERIFY(world.app().rootStack()->topScreen() == main);
    auto later = world.sell({espresso}, {{"Cash", "30"}}, &failed);
    QVERIFY2(later, qPrintable(failed));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    main->onTabSelected(1);
    section = qobject_cast<CashUpScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(section);
    QCOMPARE(section->step(), 0);
    type = shown<CashUpTypeScreen>(section);
    QVERIFY(waitUntil(
        [&] {
            return (type = visible<CashUpTypeScreen>(section)) && !type->isLoading()
                && type->findChild<QWidget*>("cashierOption");
        },
        15000));
    type->selectType(1);
    QVERIFY(type->isStartAllowed());
    shoot(world.window(), QStringLiteral("cashup-4-type-cashier"));
    clickNamed(type, "continueButton");
    count = shown<CashUpCashScreen>(section);
    QVERIFY(count);
    QVERIFY(emptyAsAPersonDoes(count->totalField()));
    QVERIFY(person::type(QStringLiteral("25")));
    clickNamed(count, "continueButton");
    review = shown<CashUpOverviewScreen>(section);
    QVERIFY(review);
    const auto cashierCashUp = cashUps.firstAtStep(2);
    QVERIFY(cashierCashUp && cashierCashUp->cashupType == 1);
    QCOMPARE(int(review->tenders().size()), 2); // the 30 and its change
    QCOMPARE(review->totalCash()->text(), QStringLiteral("25.00"));
    clickNamed(review, "completeButton");
    const QString cashierGuid = *cashierCashUp->guid;
    QVERIFY(waitUntil([&] { return heldCashUps(cashierGuid) == 1 && heldLines(cashierGuid).size() == 4; }, 15000));
    // The completion ends by leaving the review, as the cashier sees; only then is History opened.
    QVERIFY(waitUntil([&] { return visible<CashUpOverviewScreen>(section) == nullptr; }, 15000));
    // No correction: no second notice.
    QCOMPARE(world.backend->cashUpEmails().size(), 1);

    // The history lists both, newest first; the detail shows the store cash-up's lines.
    section->selectTab(1);
    // Found again once its list is read: the tab may build it over more than one turn.
    CashUpManageScreen* manage = nullptr;
    QVERIFY(waitUntil(
        [&] {
            return (manage = visible<CashUpManageScreen>(section)) && !manage->isLoading()
                && manage->shown().size() == 2;
        },
        15000));
    QCOMPARE(std::static_pointer_cast<CashUp>(manage->shown().front())->guid, cashierCashUp->guid);
    shoot(world.window(), QStringLiteral("cashup-5-manage"));
    section->selectCashUp(cashUp);
    auto* detail = shown<CashUpDetailScreen>(section);
    QVERIFY(detail);
    QVERIFY(waitUntil([&] { return !detail->isLoading() && detail->tenders().size() == 4; }, 15000));
    QCOMPARE(detail->findChild<QLabel*>("totalCash")->text(), QStringLiteral("21.50"));
    QCOMPARE(detail->findChild<QLabel*>("overUnder")->text(), money::text(difference));
    shoot(world.window(), QStringLiteral("cashup-6-detail"));

    // The report prints from the detail.
    QTemporaryDir documents;
    FakeFolders folders;
    folders.documents = documents.path();
    FakeFileOpener opener;
    CashUpDetailScreen::setDocumentOutput(PdfOutput {&folders, &opener});
    auto* print = detail->findChild<QWidget*>("printButton");
    QVERIFY(print);
    QVERIFY(print->isEnabled());
    QTest::mouseClick(print, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return !opener.openedWithDefault.isEmpty(); }, 15000));
    QVERIFY(opener.openedWithDefault.front().endsWith(QStringLiteral("cashup_report.pdf")));
    QVERIFY(QFileInfo(opener.openedWithDefault.front()).size() > 1000);
    CashUpDetailScreen::setDocumentOutput(std::nullopt);
}

// "Complete" reaches the backend, which stores the cash-up, but the answer is lost; the till is
// then started again. The retry reads the cash-up back by its guid (the backend takes no update of a
// cash-up) and sends no second insert: the backend applied it once, and its lines follow.
void TestCashUpFlow::aCashUpWhoseAnswerWasLostIsAppliedOnce()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QString failed;
    QVERIFY2(world.sell({QString::fromLatin1(kEspressoBarcode)}, {{"Cash", "50"}}, &failed), qPrintable(failed));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    CashUpScreen* section = cashUpTab(world);
    QVERIFY(section);
    CashUpOverviewScreen* review = countedToReview(section);
    QVERIFY(review);
    const auto cashUp = service<CashUpBloc>().inProgress();
    QVERIFY(cashUp && cashUp->step == 2);
    const QString guid = *cashUp->guid;

    auto lost = DevBackend::fault(DevBackend::FaultKind::loseReply);
    lost.times = 1;
    world.backend->setFault(QStringLiteral("/cashups"), lost);
    QVERIFY(person::click(review->findChild<QWidget*>(QStringLiteral("completeButton"))));
    QTRY_VERIFY_WITH_TIMEOUT(toastTitles(world.window()).contains(QStringLiteral("Cash Up not sent")), 15000);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("cashUp"), guid), 1);
    QVERIFY(!cashUp->isUploaded);

    QVERIFY(world.restart());
    const auto postsOfTheCashUp = [&] {
        int posts = 0;
        for (const auto& r : world.backend->requestsTo(QStringLiteral("/cashups")))
            posts += r.request.method == "POST" ? 1 : 0;
        return posts;
    };
    // A pass while its doubt lasts (two request timeouts from the lost answer) sends it not again.
    awaitTask(runUploadPass(VScreenContext::of(world.till())));
    QCOMPARE(postsOfTheCashUp(), 1);
    // The doubt waited out (its mark made an hour ago): the passes after it settle it, read back,
    // nothing inserted again, the lines sent.
    if (writeJournal().isMarked(QStringLiteral("/cashups"), guid))
        writeJournal().markAgain(QStringLiteral("/cashups"), guid, QDateTime::currentDateTimeUtc().addSecs(-3600));
    const auto settled = [&] {
        const auto held = service<CashUpBloc>().cashUpByGuid(guid);
        return held && held->isUploaded;
    };
    QElapsedTimer waited;
    waited.start();
    while (!settled() && waited.elapsed() < 30000) {
        awaitTask(runUploadPass(VScreenContext::of(world.till())));
        waitUntil(settled, 300);
    }
    QVERIFY(settled());
    QCOMPARE(world.backend->appliedCount(QStringLiteral("cashUp"), guid), 1);
    QCOMPARE(heldCashUps(world, guid), 1);
    QCOMPARE(postsOfTheCashUp(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(
        [&] {
            int n = 0;
            for (const auto& r : world.backend->records("/cashuplines"))
                n += jsonText(r, "cashup_guid") == guid ? 1 : 0;
            return n;
        }(),
        int(service<CashUpBloc>().linesOf(guid).size()), 15000);
    for (const auto& r : world.backend->requests())
        QVERIFY2(!(r.duplicateGuid && r.request.path.startsWith("/cashup")), qPrintable(r.request.path));
}

// The cashier leaves the review for "Manage Cash Ups", for the till, and comes back: the review of
// the cash-up in progress shows each time. A resize across the narrow layout while "Complete" is
// out still gives the outcome and the management list, never a blank review.
void TestCashUpFlow::theSectionShowsWhereTheCashUpStands()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QString failed;
    QVERIFY2(world.sell({QString::fromLatin1(kEspressoBarcode)}, {{"Cash", "50"}}, &failed), qPrintable(failed));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    CashUpScreen* section = cashUpTab(world);
    QVERIFY(section);
    QVERIFY(countedToReview(section));
    QCOMPARE(section->step(), 2);

    QVERIFY(person::click(section->findChild<QWidget*>(QStringLiteral("section_1"))));
    QVERIFY(shown<CashUpManageScreen>(section));
    QVERIFY(person::click(section->findChild<QWidget*>(QStringLiteral("section_0"))));
    QVERIFY(shown<CashUpOverviewScreen>(section));
    QCOMPARE(section->step(), 2);

    // To the till and back: the tab's screen is made anew, at the review.
    QVERIFY(world.backToTheTill());
    section = cashUpTab(world);
    QVERIFY(section);
    CashUpOverviewScreen* review = shown<CashUpOverviewScreen>(section);
    QVERIFY(review);
    QVERIFY(!visible<CashUpTypeScreen>(section));
    QTRY_VERIFY(review->findChild<QWidget*>(QStringLiteral("completeButton")));

    const QString guid = *service<CashUpBloc>().inProgress()->guid;
    world.backend->setFault(QStringLiteral("/cashups"), DevBackend::delayFault(1500));
    QVERIFY(person::click(review->findChild<QWidget*>(QStringLiteral("completeButton"))));
    const auto posted = [&] {
        int n = 0;
        for (const auto& r : world.backend->requestsTo(QStringLiteral("/cashups")))
            n += r.request.method == "POST" ? 1 : 0;
        return n;
    };
    QTRY_COMPARE(posted(), 1);
    world.window()->resize(1000, 800);
    QTest::qWait(100);
    world.window()->resize(1280, 800);
    QTRY_VERIFY_WITH_TIMEOUT(toastTitles(world.window()).contains(QStringLiteral("Cash Up Complete")), 15000);
    QVERIFY(shown<CashUpManageScreen>(section));
    QCOMPARE(section->selectedTab(), 1);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("cashUp"), guid), 1);
    // "New Cash Up" starts afresh at the type step.
    QVERIFY(person::click(section->findChild<QWidget*>(QStringLiteral("section_0"))));
    QVERIFY(shown<CashUpTypeScreen>(section));
    QCOMPARE(section->step(), 0);
}

// A corrected count owes the subscribers its difference notice. The backend refuses the cash-up:
// no notice goes. The till stops and starts again; once the upload pass has the cash-up at the
// backend the notice goes, once, and nothing is owed any more.
void TestCashUpFlow::theDifferenceNoticeWaitsForTheBackendToHoldTheCashUp()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QString failed;
    QVERIFY2(world.sell({QString::fromLatin1(kEspressoBarcode)}, {{"Cash", "50"}}, &failed), qPrintable(failed));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    const auto owner = currentUser();
    QVERIFY(owner);
    world.store()
        .box("userPermissionBox")
        ->add(std::make_shared<UserPermission>(UserPermissionFields {.guid = "e2e-notice",
            .userGuid = owner->guid,
            .permissionGuid = QString::fromLatin1(CashUpBloc::kNoticePermissionGuid)}));
    CashUpScreen* section = cashUpTab(world);
    QVERIFY(section);
    CashUpOverviewScreen* review = countedToReview(section);
    QVERIFY(review);
    const QString guid = *service<CashUpBloc>().inProgress()->guid;
    // The cash counted again in the review: 20.00 becomes 19.00.
    const auto lines = service<CashUpBloc>().linesOf(guid);
    int cashRow = -1;
    for (std::size_t i = 0; i < lines.size(); ++i)
        cashRow = lines[i]->tenderName == QLatin1String("Cash") ? int(i) : cashRow;
    auto* cashField
        = review->cashUpTable()->findChild<VTextFieldCurrencyCashup*>(QStringLiteral("counted_%1").arg(cashRow));
    QVERIFY(cashField);
    QVERIFY(emptyAsAPersonDoes(cashField));
    QVERIFY(person::type(QStringLiteral("19")));
    QVERIFY(person::leaveByTab());
    QTRY_VERIFY(review->amountsEdited());

    world.backend->setFault(QStringLiteral("/cashups"), DevBackend::statusFault(500));
    QVERIFY(person::click(review->findChild<QWidget*>(QStringLiteral("completeButton"))));
    QTRY_VERIFY_WITH_TIMEOUT(toastTitles(world.window()).contains(QStringLiteral("Cash Up not sent")), 15000);
    QTest::qWait(300);
    QCOMPARE(world.backend->cashUpEmails().size(), 0);
    QCOMPARE(cashup_notices::owed().size(), std::size_t(1));

    world.backend->clearFaults();
    QVERIFY(world.restart());
    QVERIFY(waitUntil(
        [&] {
            if (!world.backend->cashUpEmails().isEmpty())
                return true;
            awaitTask(runUploadPass(VScreenContext::of(world.till())));
            return false;
        },
        30000));
    QCOMPARE(world.backend->appliedCount(QStringLiteral("cashUp"), guid), 1);
    QCOMPARE(world.backend->cashUpEmails().size(), 1);
    QCOMPARE(world.backend->cashUpEmails().front().guid, guid);
    QCOMPARE(world.backend->cashUpEmails().front().email, owner->email.value_or(QString()));
    QVERIFY(cashup_notices::owed().empty());
    // Another pass tells no one again.
    awaitTask(runUploadPass(VScreenContext::of(world.till())));
    QCOMPARE(world.backend->cashUpEmails().size(), 1);
}

void TestCashUpFlow::aCorrectionKeepsItsNoticeWhenTheReviewIsLeft_data()
{
    QTest::addColumn<QString>("leave");
    QTest::newRow("to the till's tab and back") << "tab";
    QTest::newRow("narrower than 580 and back") << "resize";
    QTest::newRow("the till started again") << "restart";
}

// The cash counted again in the review (20.00 becomes 19.00), then the review is left and comes
// back before Complete (even through a start of the till): the correction's difference notice
// still goes, once, and the backend receives the corrected count.
void TestCashUpFlow::aCorrectionKeepsItsNoticeWhenTheReviewIsLeft()
{
    QFETCH(QString, leave);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QString failed;
    QVERIFY2(world.sell({QString::fromLatin1(kEspressoBarcode)}, {{"Cash", "50"}}, &failed), qPrintable(failed));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    const auto owner = currentUser();
    QVERIFY(owner);
    world.store()
        .box("userPermissionBox")
        ->add(std::make_shared<UserPermission>(UserPermissionFields {.guid = "e2e-notice",
            .userGuid = owner->guid,
            .permissionGuid = QString::fromLatin1(CashUpBloc::kNoticePermissionGuid)}));
    CashUpScreen* section = cashUpTab(world);
    QVERIFY(section);
    CashUpOverviewScreen* review = countedToReview(section);
    QVERIFY(review);
    const QString guid = *service<CashUpBloc>().inProgress()->guid;
    const auto lines = service<CashUpBloc>().linesOf(guid);
    int cashRow = -1;
    for (std::size_t i = 0; i < lines.size(); ++i)
        cashRow = lines[i]->tenderName == QLatin1String("Cash") ? int(i) : cashRow;
    auto* cashField
        = review->cashUpTable()->findChild<VTextFieldCurrencyCashup*>(QStringLiteral("counted_%1").arg(cashRow));
    QVERIFY(cashField);
    QVERIFY(emptyAsAPersonDoes(cashField));
    QVERIFY(person::type(QStringLiteral("19")));
    QVERIFY(person::leaveByTab());
    QTRY_VERIFY(review->amountsEdited());

    if (leave == QLatin1String("tab")) {
        auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
        QVERIFY(main);
        main->onTabSelected(0);
        QTest::qWait(200);
        section = cashUpTab(world);
        QVERIFY(section);
    } else if (leave == QLatin1String("restart")) {
        QVERIFY(world.restart());
        section = cashUpTab(world);
        QVERIFY(section);
    } else {
        const QSize size = world.window()->size();
        world.window()->resize(560, size.height());
        QTest::qWait(300);
        world.window()->resize(size);
    }
    QTRY_VERIFY_WITH_TIMEOUT((review = visible<CashUpOverviewScreen>(section)) != nullptr, 10000);
    // A busy machine may lay the section out once more after the window is wide again.
    QTest::qWait(100);
    QTRY_VERIFY_WITH_TIMEOUT((review = visible<CashUpOverviewScreen>(section)) != nullptr, 10000);
    QVERIFY(review->amountsEdited());
    QVERIFY(person::click(review->findChild<QWidget*>(QStringLiteral("completeButton"))));
    QTRY_COMPARE_WITH_TIMEOUT(world.backend->cashUpEmails().size(), 1, 15000);
    QCOMPARE(world.backend->cashUpEmails().front().guid, guid);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("cashUp"), guid), 1);
    QString declaredCash;
    for (const auto& r : world.backend->records("/cashuplines")) {
        if (jsonText(r, "cashup_guid") == guid && jsonText(r, "tender_name") == QLatin1String("Cash"))
            declaredCash = jsonText(r, "declared");
    }
    QCOMPARE(money::cents(declaredCash.toDouble()), qint64(1900));
    QTest::qWait(300);
    QCOMPARE(world.backend->cashUpEmails().size(), 1);
}

void TestCashUpFlow::aCompletedCashUpOverMonthsShowsAndPrintsItsPeriod_data()
{
    QTest::addColumn<quint32>("seed");
    QTest::addColumn<int>("sales");
    QTest::newRow("a few hundred sales") << quint32(11) << 300;
    QTest::newRow("months of sales") << quint32(29) << 3000;
}

// Months of another till's sales on the disk, an earlier store cash-up, a cashier's and the store
// cash-up after them, all complete; the till started again. The manager opens the last one from the
// history and goes back while its figures are still being worked out (its lines' fetch held), then
// opens it again: its transactions and breakdown are those of its period, and so are the report's
// rows and breakdown, to the cent. The stand-in is only asked for the lines.
void TestCashUpFlow::aCompletedCashUpOverMonthsShowsAndPrintsItsPeriod()
{
    QFETCH(quint32, seed);
    QFETCH(int, sales);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    const MadeMonths made = makeMonths(seed, sales);
    const int tendersBefore = world.store().box("tenderBox")->length();
    const QString guid = storeMonths(world, made);
    QCOMPARE(world.store().box("tenderBox")->length(), tendersBefore + int(made.tenders.size()));
    QCOMPARE(tendersBefore, 0);
    const ShownPeriod want = shownPeriodOf(made);
    QVERIFY(want.tenders > sales / 3);
    QVERIFY(want.sales != 0 && want.petty != 0 && want.tips != 0);
    QVERIFY(world.restart());

    CashUpScreen* section = cashUpTab(world);
    QVERIFY(section);
    // The side bar is drawn a turn after the tab.
    QVERIFY(waitUntil([&] { return person::press(section, QStringLiteral("Manage Cash Ups")); }, 10000));
    const auto openFromTheHistory = [&]() -> CashUpDetailScreen* {
        CashUpManageScreen* manage = nullptr;
        VTableCashUpHistory* history = nullptr;
        if (!waitUntil(
                [&] {
                    manage = visible<CashUpManageScreen>(section);
                    history = manage && !manage->isLoading() ? manage->findChild<VTableCashUpHistory*>() : nullptr;
                    return history && !manage->shown().empty();
                },
                15000))
            return nullptr;
        const auto& rows = manage->shown();
        for (std::size_t row = 0; row < rows.size(); ++row) {
            if (std::static_pointer_cast<CashUp>(rows[row])->guid == guid) {
                if (!person::click(history->table()->rowWidget(int(row))))
                    return nullptr;
                return shown<CashUpDetailScreen>(section);
            }
        }
        return nullptr;
    };

    // The backend holds a line the till has not: it comes with the fetch, slowly the first time,
    // and the screen is left while it works.
    world.backend->addRecord(QStringLiteral("/cashuplines"),
        {{"guid", "months-card-line"}, {"cashup_guid", guid.toStdString()}, {"tender_type_guid", "demo-tender-card"},
            {"tender_name", "Card"}, {"declared", "50.00"}, {"calculated", "50.00"}, {"index", 1}});
    HeldReplyTimeouts timeouts;
    auto held = DevBackend::delayFault(heldReplyMs);
    held.times = 1;
    world.backend->setFault(QStringLiteral("/cashuplines"), held);
    QPointer<CashUpDetailScreen> first = openFromTheHistory();
    QVERIFY(first);
    QVERIFY(first->isLoading());
    auto* progress = first->findChild<QWidget*>(QStringLiteral("transactionsProgress"));
    QVERIFY(progress && progress->isVisible());
    auto* print = first->findChild<QWidget*>(QStringLiteral("printButton"));
    QVERIFY(print && !print->isEnabled());
    QVERIFY(first->findChild<VTableCashUpBreakdown*>() == nullptr);
    const auto asked = [&] {
        int n = 0;
        for (const auto& r : world.backend->requestsTo(QStringLiteral("/cashuplines")))
            n += r.request.queryValue(QStringLiteral("cashup_guid")) == guid ? 1 : 0;
        return n;
    };
    QVERIFY(waitUntil([&] { return asked() == 1; }, 10000));
    QVERIFY(first && first->isLoading());
    QVERIFY(person::click(first->findChild<QWidget*>(QStringLiteral("backIcon"))));
    QVERIFY(waitUntil([&] { return !first; }, 10000));
    // The answer comes after the screen went; what it brings is stored all the same.
    QVERIFY(waitUntil([&] { return service<CashUpBloc>().linesOf(guid).size() == 2; }, 15000));

    CashUpDetailScreen* detail = openFromTheHistory();
    QVERIFY(detail);
    QVERIFY(waitUntil([&] { return !detail->isLoading(); }, 60000));
    QCOMPARE(int(detail->tenders().size()), want.tenders);
    QCOMPARE(detail->salesCents(), want.sales);
    QCOMPARE(detail->tipsCents(), want.tips);
    QCOMPARE(detail->pettyCashCents(), want.petty);
    const QStringList breakdown {money::text(want.sales - want.tips), money::text(want.tips), money::text(want.petty),
        money::text(want.sales + want.petty)};
    QCOMPARE(breakdownTexts(detail).mid(1), breakdown);
    QCOMPARE(detail->findChild<QLabel*>("transactionsTotal")->text(), CashUpKit::amountText(want.total));
    QCOMPARE(detail->findChild<QLabel*>("totalCash")->text(), QStringLiteral("100.00"));
    QCOMPARE(detail->findChild<QLabel*>("overUnder")->text(), QStringLiteral("-2.50"));
    QVERIFY(!detail->findChild<QWidget*>(QStringLiteral("transactionsProgress")));

    QTemporaryDir documents;
    FakeFolders folders;
    folders.documents = documents.path();
    FakeFileOpener opener;
    CashUpDetailScreen::setDocumentOutput(PdfOutput {&folders, &opener});
    auto restore = qScopeGuard([] { CashUpDetailScreen::setDocumentOutput(std::nullopt); });
    // The header of the loading state goes at the next turn: the one on show.
    print = nullptr;
    QVERIFY(waitUntil(
        [&] {
            for (QWidget* button : detail->findChildren<QWidget*>(QStringLiteral("printButton")))
                print = button->isVisible() ? button : print;
            return print != nullptr;
        },
        10000));
    QVERIFY(print->isEnabled());
    QVERIFY(person::click(print));
    QVERIFY(waitUntil([&] { return !opener.openedWithDefault.isEmpty(); }, 60000));
    QFile file(opener.openedWithDefault.front());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = pdf_readers::PdfFile(file.readAll()).text();
    // One row per payment of the period, adding up to the screen's total.
    static const QRegularExpression rowPattern(
        QStringLiteral("^\\s*(Pending Basket|Parked|Sale|Void Sale|Account Payment|Petty Cash|Basket) "
                       "\\(M-\\d+\\).*\\s(-?\\d+\\.\\d\\d)\\s*$"));
    int rows = 0;
    qint64 rowsTotal = 0;
    QStringList breakdownLine;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (const auto match = rowPattern.match(line); match.hasMatch()) {
            ++rows;
            rowsTotal += printedCents(match.captured(2));
        } else if (line.trimmed().startsWith(QLatin1String("Cash Breakdown"))) {
            breakdownLine = line.trimmed()
                                .mid(QStringLiteral("Cash Breakdown").size())
                                .split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
    }
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("TOTAL\\s+152\\.50\\s+150\\.00\\s+-2\\.50"))),
        qPrintable(text.left(3000)));
    QCOMPARE(rows, want.tenders);
    QCOMPARE(rowsTotal, want.total);
    QCOMPARE(breakdownLine, breakdown);

    // The stand-in was asked for the lines, once per opening, and nothing of the cash-up was written.
    int lineFetches = 0;
    for (const auto& r : world.backend->requests()) {
        if (!r.request.path.startsWith(QLatin1String("/cashup")))
            continue;
        QCOMPARE(r.request.method, QByteArray("GET"));
        if (r.request.path == QLatin1String("/cashuplines")) {
            QCOMPARE(r.request.queryValue(QStringLiteral("cashup_guid")), guid);
            ++lineFetches;
        }
    }
    QCOMPARE(lineFetches, 2);
}

QTEST_MAIN(TestCashUpFlow)
#include "test_cashup_flow.moc"

// A till started again on many tenders read from the disk, none built: the type screen says it is
// loading while their times are read behind the screens, then offers the cash-up, and the stand-in
// receives the cash line every tender of the period adds up to.
void TestCashUpFlow::aYearOfTendersOnTheDiskIsCashedUpAsEveryTenderSays()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QString failed;
    QVERIFY2(world.sell({QString::fromLatin1(kEspressoBarcode)}, {{"Cash", "50"}}, &failed), qPrintable(failed));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    // Earlier days' payments, sent long ago.
    std::vector<std::shared_ptr<Record>> earlier;
    const QDateTime before = QDateTime::currentDateTime().addDays(-3);
    for (int i = 0; i < 2500; ++i) {
        auto tender = std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("earlier-%1").arg(i),
            .basketGuid = QStringLiteral("earlier-basket-%1").arg(i),
            .tenderTypeGuid = i % 3 == 0 ? "demo-tender-card" : "demo-tender-cash",
            .amount = 1.0 + (i % 7) * 0.25});
        tender->updatedAt = before.addSecs(i * 60);
        tender->isUploaded = true;
        tender->isSynced = true;
        earlier.push_back(tender);
    }
    world.store().box("tenderBox")->addAll(earlier);
    world.store().flush();
    QVERIFY(world.restart());

    CashUpScreen* section = cashUpTab(world);
    QVERIFY(section);
    auto* type = shown<CashUpTypeScreen>(section);
    QVERIFY(type);
    // Nothing to start while the times are still being read.
    if (!service<CashUpBloc>().tendersByTimeAreMade())
        QVERIFY(!type->isStartAllowed());
    CashUpOverviewScreen* review = countedToReview(section);
    QVERIFY(review);
    const auto cashUp = service<CashUpBloc>().inProgress();
    QVERIFY(cashUp && cashUp->step == 2);
    QVERIFY(person::click(review->findChild<QWidget*>(QStringLiteral("completeButton"))));
    const QString guid = *cashUp->guid;
    QVERIFY(waitUntil([&] { return heldCashUps(world, guid) == 1; }, 15000));

    // The reference: every tender built, those of the period by their method, in cents.
    qint64 cashCents = 0;
    for (const auto& t : world.store().box("tenderBox")->valuesAs<Tender>()) {
        if (t->tenderTypeGuid == QLatin1String("demo-tender-cash") && !t->deletedAt.isValid() && t->updatedAt.isValid()
            && t->updatedAt <= cashUp->createdAt)
            cashCents += money::cents(t->amount);
    }
    QVERIFY(cashCents > 2500 * 100);
    QVERIFY(waitUntil(
        [&] {
            for (const auto& r : world.backend->records("/cashuplines")) {
                if (jsonText(r, "cashup_guid") == guid && jsonText(r, "tender_name") == QLatin1String("Cash"))
                    return true;
            }
            return false;
        },
        15000));
    for (const auto& r : world.backend->records("/cashuplines")) {
        if (jsonText(r, "cashup_guid") == guid && jsonText(r, "tender_name") == QLatin1String("Cash"))
            QCOMPARE(qRound64(number(r, "calculated") * 100), cashCents);
    }
}

// A till started again on many sales read from the disk: the count is confirmed the moment it is
// typed, before the period's tenders are read behind the screens. Continue waits for them with the
// screen running, a second tap makes nothing twice, and the review and the stand-in have every
// tender of the period once.
void TestCashUpFlow::aCountConfirmedAtOnceOnALargeStoreWaitsForItsPeriod()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QString failed;
    QVERIFY2(world.sell({QString::fromLatin1(kEspressoBarcode)}, {{"Cash", "50"}}, &failed), qPrintable(failed));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    storeEarlierSales(world, 6000);
    QVERIFY(world.restart());

    CashUpScreen* section = cashUpTab(world);
    QVERIFY(section);
    auto* type = shown<CashUpTypeScreen>(section);
    QVERIFY(type);
    QVERIFY(waitUntil(
        [&] { return (type = visible<CashUpTypeScreen>(section)) && !type->isLoading() && type->isStartAllowed(); },
        15000));
    QVERIFY(person::click(type->findChild<QWidget*>(QStringLiteral("continueButton"))));
    auto* count = shown<CashUpCashScreen>(section);
    QVERIFY(count);
    QVERIFY(person::typeInto(count->countField(3), QStringLiteral("1")));
    QVERIFY(person::leaveByTab());
    QCOMPARE(count->totalField()->text(), QStringLiteral("20.00"));
    CashUpBloc& cashUps = service<CashUpBloc>();
    const auto cashUp = cashUps.firstAtStep(1);
    QVERIFY(cashUp);
    const bool waited = !cashUps.periodIsMade(*cashUp);
    auto* confirm = count->findChild<QWidget*>(QStringLiteral("continueButton"));
    QVERIFY(person::click(confirm));
    if (waited) {
        // Still counting, the header busy, and a second tap changes nothing.
        QVERIFY(visible<CashUpCashScreen>(section) == count);
        QCOMPARE(cashUp->step, qint64(1));
        QVERIFY(person::click(confirm));
    }
    auto* review = shown<CashUpOverviewScreen>(section);
    QVERIFY(review);
    QCOMPARE(cashUp->step, qint64(2));
    QCOMPARE(cashUps.linesOf(cashUp->guid).size(), std::size_t(4));

    const Reference want = referenceUpTo(world, cashUp->createdAt);
    QVERIFY(want.tenders > 6000);
    QCOMPARE(int(review->tenders().size()), want.tenders);
    QCOMPARE(review->totalCash()->text(), QStringLiteral("20.00"));
    QCOMPARE(review->overUnder()->text(), money::text(2000 - want.cash));
    auto* total = review->findChild<QLabel*>(QStringLiteral("transactionsTotal"));
    QVERIFY(total);
    QCOMPARE(total->text(), CashUpKit::amountText(want.total));
    const cashup::CashBreakdown shownBreakdown = cashUps.periodOf(*cashUp).breakdown;
    QCOMPARE(shownBreakdown.salesCents, want.cashSales);
    QCOMPARE(shownBreakdown.totalCents, want.total);

    QVERIFY(person::click(review->findChild<QWidget*>(QStringLiteral("completeButton"))));
    const QString guid = *cashUp->guid;
    const auto heldLines = [&] {
        int lines = 0;
        for (const auto& r : world.backend->records("/cashuplines"))
            lines += jsonText(r, "cashup_guid") == guid ? 1 : 0;
        return lines;
    };
    QVERIFY(waitUntil([&] { return heldCashUps(world, guid) == 1 && heldLines() == 4; }, 15000));
    QCOMPARE(heldCalculated(world, guid, "Cash"), want.cash);
    QCOMPARE(heldCalculated(world, guid, "Card"), want.card);
    QTest::qWait(100);
    QCOMPARE(heldLines(), 4);
}

// While the cash is counted, a payment from another till dated before the start arrives and a
// sale is paid at this till. The review counts the first once and shows the second as a new sale;
// Refresh takes the second in, once; the stand-in receives the lines of both.
void TestCashUpFlow::aSalePaidWhileTheCashUpIsOpenCountsOnce()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QString failed;
    const QString espresso = QString::fromLatin1(kEspressoBarcode);
    QVERIFY2(world.sell({espresso}, {{"Cash", "50"}}, &failed), qPrintable(failed));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    storeEarlierSales(world, 3000);
    QVERIFY(world.restart());

    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    CashUpScreen* section = cashUpTab(world);
    QVERIFY(section);
    auto* type = shown<CashUpTypeScreen>(section);
    QVERIFY(waitUntil(
        [&] { return (type = visible<CashUpTypeScreen>(section)) && !type->isLoading() && type->isStartAllowed(); },
        15000));
    QVERIFY(person::click(type->findChild<QWidget*>(QStringLiteral("continueButton"))));
    QVERIFY(shown<CashUpCashScreen>(section));
    CashUpBloc& cashUps = service<CashUpBloc>();
    const auto cashUp = cashUps.firstAtStep(1);
    QVERIFY(cashUp);

    // Another till's cash payment of 7.35, a minute before the start, as a download stores it.
    auto elsewhere = std::make_shared<Tender>(TenderFields {.guid = "other-till-1",
        .basketGuid = "other-till-basket",
        .tenderTypeGuid = "demo-tender-cash",
        .amount = 7.35});
    elsewhere->updatedAt = cashUp->createdAt.addSecs(-60);
    elsewhere->isUploaded = true;
    elsewhere->isSynced = true;
    world.store().box("tenderBox")->add(elsewhere);
    // A sale at the till, paid in cash, the cash-up left open on its tab.
    QTest::qWait(5);
    QVERIFY(world.backToTheTill());
    const auto later = world.sell({espresso}, {{"Cash", "40"}}, &failed);
    QVERIFY2(later, qPrintable(failed));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    main->onTabSelected(1);
    section = qobject_cast<CashUpScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(section);
    auto* count = shown<CashUpCashScreen>(section);
    QVERIFY(count);
    QVERIFY(person::typeInto(count->countField(3), QStringLiteral("2")));
    QVERIFY(person::leaveByTab());
    QVERIFY(person::click(count->findChild<QWidget*>(QStringLiteral("continueButton"))));
    auto* review = shown<CashUpOverviewScreen>(section);
    QVERIFY(review);

    const Reference atStart = referenceUpTo(world, cashUp->createdAt);
    QCOMPARE(int(review->tenders().size()), atStart.tenders);
    int elsewhereShown = 0;
    for (const auto& t : review->tenders())
        elsewhereShown += t->guid == QLatin1String("other-till-1") ? 1 : 0;
    QCOMPARE(elsewhereShown, 1);
    QCOMPARE(review->overUnder()->text(), money::text(4000 - atStart.cash));
    QVERIFY(review->newSalesBanner()->isVisible());

    QVERIFY(person::click(review->findChild<QWidget*>(QStringLiteral("refreshButton"))));
    QVERIFY(waitUntil([&] { return !review->isBusy() && !review->newSalesBanner()->isVisible(); }, 15000));
    const Reference afterRefresh = referenceUpTo(world, cashUp->createdAt);
    QVERIFY(afterRefresh.tenders > atStart.tenders);
    QCOMPARE(int(review->tenders().size()), afterRefresh.tenders);
    QCOMPARE(review->overUnder()->text(), money::text(4000 - afterRefresh.cash));
    int laterShown = 0;
    for (const auto& t : review->tenders())
        laterShown += t->basketGuid == later->guid ? 1 : 0;
    QVERIFY(laterShown >= 1);
    int laterStored = 0;
    for (const auto& t : world.store().box("tenderBox")->valuesAs<Tender>())
        laterStored += t->basketGuid == later->guid && !t->deletedAt.isValid() ? 1 : 0;
    QCOMPARE(laterShown, laterStored);

    QVERIFY(person::click(review->findChild<QWidget*>(QStringLiteral("completeButton"))));
    const QString guid = *cashUp->guid;
    const auto heldLines = [&] {
        int lines = 0;
        for (const auto& r : world.backend->records("/cashuplines"))
            lines += jsonText(r, "cashup_guid") == guid ? 1 : 0;
        return lines;
    };
    QVERIFY(waitUntil([&] { return heldCashUps(world, guid) == 1 && heldLines() == 4; }, 15000));
    QCOMPARE(heldCalculated(world, guid, "Cash"), afterRefresh.cash);
    QCOMPARE(heldCalculated(world, guid, "Card"), afterRefresh.card);
}

// A till started again on a review of many sales: the section shows the wait while the period is
// read behind the screens, then the review with every tender once; completing sends the lines as
// they were made before the restart.
void TestCashUpFlow::aReviewResumedOnALargeStoreWaitsForItsPeriod()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QString failed;
    QVERIFY2(world.sell({QString::fromLatin1(kEspressoBarcode)}, {{"Cash", "50"}}, &failed), qPrintable(failed));
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    storeEarlierSales(world, 6000);
    CashUpScreen* section = cashUpTab(world);
    QVERIFY(section);
    QVERIFY(countedToReview(section));
    const QString guid = *service<CashUpBloc>().firstAtStep(2)->guid;
    world.store().flush();
    QVERIFY(world.restartUntilHome());

    section = cashUpTab(world);
    QVERIFY(section);
    CashUpBloc& cashUps = service<CashUpBloc>();
    const auto cashUp = cashUps.firstAtStep(2);
    QVERIFY(cashUp && cashUp->guid == guid);
    // The wait, then the review once its period is read: never a review of a period half read.
    // The section is made a turn after the tab shows: the wait or the review, whichever it shows.
    const auto shownWait = [&] {
        auto* wait = section->findChild<QWidget*>(QStringLiteral("reviewWait"));
        return wait && wait->isVisible();
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownWait() || visible<CashUpOverviewScreen>(section), 10000);
    const bool waited = !cashUps.periodIsMade(*cashUp);
    if (waited) {
        auto* wait = section->findChild<QWidget*>(QStringLiteral("reviewWait"));
        QVERIFY(wait && wait->isVisible());
        QVERIFY(!visible<CashUpOverviewScreen>(section));
    }
    CashUpOverviewScreen* review = nullptr;
    QVERIFY(waitUntil([&] { return (review = visible<CashUpOverviewScreen>(section)) != nullptr; }, 30000));
    QVERIFY(cashUps.periodIsMade(*cashUp));
    const Reference want = referenceUpTo(world, cashUp->createdAt);
    QCOMPARE(int(review->tenders().size()), want.tenders);
    QCOMPARE(review->overUnder()->text(), money::text(2000 - want.cash));
    QCOMPARE(review->totalCash()->text(), QStringLiteral("20.00"));
    QVERIFY(person::click(review->findChild<QWidget*>(QStringLiteral("completeButton"))));
    const auto heldLines = [&] {
        int lines = 0;
        for (const auto& r : world.backend->records("/cashuplines"))
            lines += jsonText(r, "cashup_guid") == guid ? 1 : 0;
        return lines;
    };
    QVERIFY(waitUntil([&] { return heldCashUps(world, guid) == 1 && heldLines() == 4; }, 15000));
    QCOMPARE(heldCalculated(world, guid, "Cash"), want.cash);
    QCOMPARE(heldCalculated(world, guid, "Card"), want.card);
}
