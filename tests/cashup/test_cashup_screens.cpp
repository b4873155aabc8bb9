// The cash-up screens through their widgets on a temporary store with the stand-in: counting,
// refusing a bad total, discarding offline, blind review, a vanished payment method, refresh,
// the list's filters and the tables; and, with TUVANE_SCREENSHOTS set, a picture of every step
// wide and narrow, light and dark.

#include "cashup_fixture.h"
#include "support/person.h"

#include "blocs/local_config_bloc.h"
#include "components/themes.h"
#include "components/v_list_screen.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_table.h"
#include "components/v_table_cashup.h"
#include "components/v_table_cashup_breakdown.h"
#include "components/v_table_cashup_history.h"
#include "components/v_textfield.h"
#include "components/v_textfield_currency.h"
#include "components/v_textfield_currency_cashup.h"
#include "components/v_toast_service.h"
#include "models/general_setting.h"
#include "models/v_local_config.h"
#include "screens/cashup/cash_up_cash_screen.h"
#include "screens/cashup/cash_up_detail_screen.h"
#include "screens/cashup/cash_up_manage_screen.h"
#include "screens/cashup/cash_up_overview_screen.h"
#include "screens/cashup/cash_up_screen.h"
#include "screens/cashup/cash_up_type_screen.h"
#include "screens/cashup/cashup_widgets.h"

#include <QLabel>

namespace {

// Titles of the toast cards shown in one window. The toast service is a single shared instance, so
// asking it by window keeps a toast from another window out of a test's result.
QStringList toastTitles(QWidget* window)
{
    QStringList titles;
    for (VToastCard* card : VToastService::instance().cards(window))
        titles << card->content().title;
    return titles;
}

// Texts of the labels anywhere below a widget, in the order findChildren gives them. isVisibleTo
// asks whether a label would be on show if the widget itself were, so hidden labels drop out while
// a table in a window that was never shown can still be read. A visible label with empty text
// still adds an entry, so an empty list means that no label is visible at all.
QStringList texts(QWidget* in)
{
    QStringList out;
    for (QLabel* label : in->findChildren<QLabel*>()) {
        if (label->isVisibleTo(in))
            out << label->text();
    }
    return out;
}

// A store with three sales and a store cash-up counted and under review.
void reviewWorld(CashUpEnv& env)
{
    // The payment methods go in first, as the sales name them by guid.
    env.standardMethods();
    // Four tenders over two methods: cash 100 - 20 - 15 = 65 and card 45, 110 together. Tests
    // below rely on these figures, on there being two lines in the cash-up (Cash and Card) and on
    // the four tenders, so a change here moves their expected values.
    env.sale("b-1", "u-ann", {{"tt-cash", 100}, {"tt-cash", -20}}, 30, 3, 5);
    env.sale("b-2", "u-bob", {{"tt-card", 45}}, 20);
    env.sale("b-3", "u-ann", {{"tt-cash", -15}}, 10, 6);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot whose name ends in _data supplies the rows
// for the slot of the same name without it. Every test builds its own CashUpEnv, so the sales and
// cash-ups of one do not reach the next. Windows and screens are declared after the environment
// and are therefore destroyed before the store they read.
class TestCashUpScreens : public QObject
{
    Q_OBJECT

private slots:
    void countByDenomination_data()
    {
        QTest::addColumn<QList<QPair<int, QString>>>("counts");
        QTest::addColumn<QString>("total");
        // Pairs of denomination index and typed count. Index 0 is worth 200.00, so two make
        // 400.00; three of index 8 and one of index 10 add the other 1.60.
        QTest::newRow("notes and coins") << QList<QPair<int, QString>> {{0, "2"}, {8, "3"}, {10, "1"}} << "401.60";
        QTest::newRow("letters count 0") << QList<QPair<int, QString>> {{1, "abc"}} << "0.00";
        // Index 4 is worth 10.00, so 2.5 of them make 25.00: the count is multiplied as typed, not
        // cut to a whole number first.
        QTest::newRow("a fraction of a count") << QList<QPair<int, QString>> {{4, "2.5"}} << "25.00";
    }

    void countByDenomination()
    {
        using Counts = QList<QPair<int, QString>>;
        // The alias is needed because QFETCH is a macro: the comma inside QPair<int, QString>
        // would be read as the start of another macro argument.
        QFETCH(Counts, counts);
        CashUpEnv env;
        reviewWorld(env);
        // The cash-up has to exist before the screen is built, since the constructor is given
        // callbacks but no cash-up.
        awaitTask(env.bloc().createCashUpBoilerplate("u-ann", 0));
        CashUpCashScreen screen({}, {}, {});
        screen.show();
        for (const auto& [index, text] : counts) {
            // The keys are sent straight to the field, whatever has the focus, and Return ends the
            // entry so that the total is worked out before the next field is filled.
            QTest::keyClicks(screen.countField(index), text);
            QTest::keyClick(screen.countField(index), Qt::Key_Return);
        }
        QTEST(screen.totalField()->text(), "total");
    }

    // A count is added up however the field is left: Tab to the next, or a click on another; a
    // negative count or one too large to hold counts nothing.
    void aCountLeftByTabOrAClickIsAddedUp_data()
    {
        QTest::addColumn<bool>("byTab");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("total");
        // One ten and three twenties: 10 + 60 = 70.00.
        QTest::newRow("Tab") << true << "3"
                             << "70.00";
        QTest::newRow("a click") << false << "3"
                                 << "70.00";
        // The single ten remains. Had the -3 been counted, the total would be 10 - 60 = -50.00.
        QTest::newRow("a negative count") << true << "-3"
                                          << "10.00";
        // The text is a valid number, so this row checks the range and not the parsing; the ten
        // counted before it must survive.
        QTest::newRow("too many to hold") << false << "1e300"
                                          << "10.00";
    }

    void aCountLeftByTabOrAClickIsAddedUp()
    {
        QFETCH(bool, byTab);
        QFETCH(QString, second);
        CashUpEnv env;
        reviewWorld(env);
        awaitTask(env.bloc().createCashUpBoilerplate("u-ann", 0));
        QWidget window;
        window.resize(1280, 800);
        // The window owns the screen and deletes it when it goes out of scope at the end of the
        // test.
        auto* screen = new CashUpCashScreen({}, {}, {}, &window);
        screen->resize(1280, 800);
        window.show();
        // The fields are found by their value in cents rather than by a fixed index, so a
        // reordered list of denominations does not break the test. The indexes stay -1 when a
        // value is absent, which the check after the loop turns into a failure before they are
        // used.
        const auto& kinds = CashUpCashScreen::denominations();
        int ten = -1;
        int twenty = -1;
        for (int i = 0; i < int(kinds.size()); ++i) {
            ten = kinds[std::size_t(i)].cents == 1000 ? i : ten;
            twenty = kinds[std::size_t(i)].cents == 2000 ? i : twenty;
        }
        QVERIFY(ten >= 0 && twenty >= 0);
        QVERIFY(person::typeInto(screen->countField(ten), QStringLiteral("1")));
        // The click goes to the other count field, so the first one loses the focus just as it
        // does with Tab, but without a key press.
        QVERIFY(byTab ? person::leaveByTab() : person::leaveByClick(screen->countField(twenty)));
        QVERIFY(person::typeInto(screen->countField(twenty), second));
        QVERIFY(byTab ? person::leaveByTab() : person::leaveByClick(screen->countField(ten)));
        QTEST(screen->totalField()->text(), "total");
    }

    void aTypedTotalClearsTheCountsAndABadOneIsRefused_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("150") << "150" << true;
        QTest::newRow("empty counts 0") << "" << true;
        QTest::newRow("negative") << "-50" << false;
        QTest::newRow("not a number") << "12..5" << false;
    }

    void aTypedTotalClearsTheCountsAndABadOneIsRefused()
    {
        QFETCH(QString, typed);
        QFETCH(bool, accepted);
        CashUpEnv env;
        reviewWorld(env);
        // The cash-up is held on to so that its step and its lines can be checked after the screen
        // has worked on it.
        const auto c = awaitTask(env.bloc().createCashUpBoilerplate("u-ann", 0)).cashUp;
        bool confirmed = false;
        QWidget window;
        window.resize(1280, 800);
        auto* screen = new CashUpCashScreen(
            {}, [&] { confirmed = true; }, {}, &window);
        screen->resize(1280, 800);
        window.show();
        // A count is entered first so that there is something to clear: one of index 0 makes the
        // total 200.00, and the typed total must then empty the field and bring its row back to
        // 0.00.
        QTest::keyClicks(screen->countField(0), "1");
        QTest::keyClick(screen->countField(0), Qt::Key_Return);
        QCOMPARE(screen->totalField()->text(), QStringLiteral("200.00"));
        // The field's own filter would keep a minus out; what reaches it by any way is checked again.
        screen->totalField()->setText(typed);
        QCOMPARE(screen->countField(0)->text(), QString());
        QCOMPARE(screen->rowTotal(0)->text(), QStringLiteral("0.00"));
        // The outcome arrives later, by the confirm callback or by a toast, so the test waits for
        // whichever one the row expects before it looks at the stored data.
        screen->continueToReview();
        // The lines are written before the review is asked for: that takes its own time on a busy machine.
        if (accepted)
            QTRY_VERIFY_WITH_TIMEOUT(confirmed, 10000);
        else
            QTRY_VERIFY_WITH_TIMEOUT(toastTitles(&window).contains(QStringLiteral("Invalid Cash Total")), 10000);
        QCOMPARE(confirmed, accepted);
        // Step 1 is the count and step 2 the review. A refused total must leave the cash-up where
        // it was, so that the cashier can correct it and go on.
        QCOMPARE(c->step, accepted ? qint64(2) : qint64(1));
        if (accepted) {
            // The lines are there before the review is asked for.
            QCOMPARE(env.bloc().linesOf(c->guid).size(), std::size_t(2));
            // The stored cash is compared in whole cents, so "150" must have become 15000.
            QCOMPARE(env.bloc().countedCashCents(*c), money::cents(typed.toDouble()));
        } else {
            // A refusal happens before anything is written: a line left behind would belong to a
            // count that was never accepted.
            QVERIFY(env.bloc().linesOf(c->guid).empty());
            QVERIFY(toastTitles(&window).contains(QStringLiteral("Invalid Cash Total")));
        }
    }

    // Continue pressed, then the back chevron before the review is on show: the count is going
    // on to the review, so no Discard opens and the cash-up keeps its lines.
    void theBackChevronDoesNotDiscardWhatContinueIsMaking()
    {
        CashUpEnv env;
        reviewWorld(env);
        const auto c = awaitTask(env.bloc().createCashUpBoilerplate("u-ann", 0)).cashUp;
        // Counters rather than flags, so that a review asked for twice would show as 2.
        int confirmed = 0;
        int discarded = 0;
        QWidget window;
        window.resize(1280, 800);
        auto* screen = new CashUpCashScreen(
            {}, [&] { ++confirmed; }, [&] { ++discarded; }, &window);
        screen->resize(1280, 800);
        window.show();
        QVERIFY(person::typeInto(screen->countField(0), QStringLiteral("1")));
        QVERIFY(person::leaveByTab());
        QVERIFY(person::click(screen->findChild<QWidget*>(QStringLiteral("continueButton"))));
        // One turn of the event loop lets the press on Continue take effect without waiting for
        // its work to finish; the back chevron is then pressed while that may still be under way.
        QTest::qWait(0);
        QVERIFY(person::click(screen->findChild<QWidget*>(QStringLiteral("backIcon"))));
        QTRY_COMPARE_WITH_TIMEOUT(confirmed, 1, 10000);
        // Checked only after the review was asked for, when a Discard opened by the chevron would
        // have had time to appear.
        QVERIFY(!window.findChild<CashUpUi::DiscardDialog*>());
        QCOMPARE(discarded, 0);
        // Still in the box means that the cash-up was not deleted, and step 2 with both lines
        // means that the count was written in full.
        QVERIFY(c->isInBox());
        QCOMPARE(c->step, qint64(2));
        QCOMPARE(env.bloc().linesOf(c->guid).size(), std::size_t(2));
    }

    void theCashierOptionComesOnceTheCashiersTendersAreWalked_data()
    {
        QTest::addColumn<QString>("annsSale");
        QTest::newRow("the newest payment is hers") << "newest";
        QTest::newRow("hers is the oldest of many") << "oldest";
        QTest::newRow("none is hers") << "none";
    }

    // Many payments since the last cash-up: the type screen walks them a part per turn, and the
    // cashier option shows exactly when every payment, looked at at once, says it may.
    void theCashierOptionComesOnceTheCashiersTendersAreWalked()
    {
        QFETCH(QString, annsSale);
        CashUpEnv env;
        env.standardMethods();
        // Bob's sales are aged 10 to 1509. Ann's at 1 is therefore newer than all of them and hers
        // at 3000 older, which puts her payment at one end of the walk or the other.
        for (int i = 0; i < 1500; ++i)
            env.sale(QStringLiteral("b%1").arg(i), "u-bob", {{"tt-cash", 5.0}}, 10 + i);
        if (annsSale == QLatin1String("newest"))
            env.sale("ann-1", "u-ann", {{"tt-cash", 7.0}}, 1);
        else if (annsSale == QLatin1String("oldest"))
            env.sale("ann-1", "u-ann", {{"tt-cash", 7.0}}, 3000);
        awaitTask(service<LocalConfigBloc>().createLocalConfig(std::make_shared<VLocalConfig>()));
        awaitTask(service<LocalConfigBloc>().updateConnectionOnline());
        // The yes or no worked out in one go is what the screen must arrive at in parts. It is
        // itself checked against the row, so that both cannot be wrong in the same way unnoticed.
        const bool expected = CashUpTypeScreen::isCashierCashUpPossible("u-ann");
        QCOMPARE(expected, annsSale != QLatin1String("none"));
        QWidget window;
        window.resize(1280, 800);
        auto* screen = new CashUpTypeScreen({}, {}, &window);
        screen->resize(1280, 800);
        // The first drawing finds her newest payment at once.
        if (annsSale == QLatin1String("newest"))
            QVERIFY(screen->findChild<QWidget*>(QStringLiteral("cashierOption")));
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
        // The tenders are walked a part per turn after the loading: slower on a busy machine.
        if (expected)
            QTRY_VERIFY_WITH_TIMEOUT(screen->findChild<QWidget*>(QStringLiteral("cashierOption")), 10000);
        // When the option is not expected there is nothing to wait for, so the walk gets a little
        // more time in which a wrong option could still appear.
        QTest::qWait(100);
        QCOMPARE(screen->findChild<QWidget*>(QStringLiteral("cashierOption")) != nullptr, expected);
        QVERIFY(screen->findChild<QWidget*>(QStringLiteral("storeOption")));
        // Type 1 is the cashier cash-up. It is selected by a direct call because its option is not
        // drawn when none of the payments is hers, and starting must then be refused as well.
        screen->selectType(1);
        QTRY_COMPARE_WITH_TIMEOUT(screen->isStartAllowed(), expected, 10000);
    }

    void continueIsLitByTheWholeRule_data()
    {
        QTest::addColumn<bool>("sales");
        QTest::addColumn<bool>("online");
        QTest::addColumn<bool>("lit");
        QTest::newRow("online with sales to count") << true << true << true;
        QTest::newRow("offline with sales to count") << true << false << false;
        QTest::newRow("online with nothing to count") << false << true << false;
    }

    // Continue is the primary colour only while the till is online and a start is allowed; grey
    // otherwise, and a tap on it still answers.
    void continueIsLitByTheWholeRule()
    {
        QFETCH(bool, sales);
        QFETCH(bool, online);
        QFETCH(bool, lit);
        CashUpEnv env;
        if (sales)
            reviewWorld(env);
        else
            env.standardMethods();
        awaitTask(service<LocalConfigBloc>().createLocalConfig(std::make_shared<VLocalConfig>()));
        // The health request is made to fail as well, so that a check of the backend agrees with
        // the offline state set below.
        if (!online)
            env.backend->setFault("/health", DevBackend::fault(DevBackend::FaultKind::dropConnection));
        if (online)
            awaitTask(service<LocalConfigBloc>().updateConnectionOnline());
        else
            awaitTask(service<LocalConfigBloc>().updateConnectionOffline());
        QWidget window;
        window.resize(1280, 800);
        int started = 0;
        auto* screen = new CashUpTypeScreen(
            {}, [&] { ++started; }, &window);
        screen->resize(1280, 800);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(!screen->isLoading(), 10000);
        QTest::qWait(50);
        auto* button = screen->findChild<VButtonBase*>(QStringLiteral("continueButton"));
        QVERIFY(button && button->isVisible());
        // Both colours are compared, so a button in some third colour fails whichever way the row
        // goes.
        QCOMPARE(button->background() == VKit::accent(), lit);
        QCOMPARE(button->background() == VKit::grey(), !lit);
        if (const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS"); !folder.isEmpty())
            window.grab().save(folder + QStringLiteral("/cash_up_type_%1.png").arg(QTest::currentDataTag()));
        // The press is made in all the rows: a grey button must still take it and say why nothing
        // starts, by a toast when there is nothing to count and by a message on the screen when
        // the till is offline.
        QVERIFY(person::click(button));
        if (lit) {
            QTRY_COMPARE_WITH_TIMEOUT(started, 1, 10000);
        } else if (online) {
            QTRY_VERIFY_WITH_TIMEOUT(toastTitles(&window).contains(QStringLiteral("Failed to start Cash Up")), 10000);
            QCOMPARE(started, 0);
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(texts(screen).contains(QStringLiteral("Your Till is offline")), 10000);
            // The message may come before a wrongly allowed start would, so the callback is given
            // time to arrive before it is checked.
            QTest::qWait(200);
            QCOMPARE(started, 0);
        }
    }

    // A review opened with no cash-up counted shows only a centred progress indicator.
    void aReviewWithoutACashUpShowsOnlyItsProgress()
    {
        CashUpEnv env;
        reviewWorld(env);
        QWidget window;
        window.resize(1280, 800);
        auto* screen = new CashUpOverviewScreen({}, {}, {}, {}, &window);
        screen->resize(1280, 800);
        window.show();
        // The layout has to have run before positions mean anything, so the test waits until the
        // window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* ring = screen->findChild<VSpinner*>(QStringLiteral("reviewProgress"));
        QVERIFY(ring && ring->isVisible());
        // The ring's centre is put in the screen's coordinates to compare it with the middle, 640
        // by 400 here. It may be 2 pixels off across and 24 off down.
        const QPoint middle = ring->mapTo(screen, ring->rect().center());
        QVERIFY(qAbs(middle.x() - screen->width() / 2) <= 2);
        QVERIFY(qAbs(middle.y() - screen->height() / 2) <= 24);
        QVERIFY(texts(screen).isEmpty());
        // This search takes in hidden buttons too, so none may even have been created.
        QVERIFY(screen->findChildren<VButtonBase*>().isEmpty());
    }

    void discardingOfflineDeletesLocallyAndTellsTheUser()
    {
        CashUpEnv env;
        reviewWorld(env);
        const auto c = awaitTask(env.bloc().createCashUpBoilerplate("u-ann", 0)).cashUp;
        // The connection is cut only after the cash-up exists, so the discard is the part that
        // runs without a backend.
        env.backend->setRefusingConnections(true);
        bool discarded = false;
        QWidget window;
        window.resize(1280, 800);
        auto* screen = new CashUpCashScreen(
            {}, {}, [&] { discarded = true; }, &window);
        window.show();
        // The dialog must be there as soon as the call returns, since it is looked up without
        // waiting.
        screen->discard();
        auto* dialog = window.findChild<CashUpUi::DiscardDialog*>();
        QVERIFY(dialog);
        // Delete throws the count away: it is the kit's red, not the accent green of going on.
        auto* deleteButton = dialog->findChild<VButtonBase*>(QStringLiteral("discardDelete"));
        QVERIFY(deleteButton);
        QCOMPARE(deleteButton->background(), VKit::destructive());
        QVERIFY(deleteButton->background() != VKit::accent());
        if (const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS"); !folder.isEmpty())
            window.grab().save(folder + QStringLiteral("/discard_cash_up.png"));
        QVERIFY(person::press(deleteButton));
        QVERIFY(waitUntil([&] { return discarded; }, 5000));
        QVERIFY(!c->isInBox());
        // The dialog may still exist for a while after the callback has run, so its removal is
        // awaited on its own.
        QVERIFY(waitUntil([&] { return !window.findChild<CashUpUi::DiscardDialog*>(); }, 10000));
        QVERIFY(toastTitles(&window).contains(QStringLiteral("Cash Up discarded")));
        env.backend->setRefusingConnections(false);
    }

    void blindReviewShowsNoExpectedFigures()
    {
        CashUpEnv env;
        reviewWorld(env);
        // The setting is stored before the count and before the screen is built, so the review is
        // blind from its first drawing.
        env.box("generalSettingBox")
            ->add(std::make_shared<GeneralSetting>(GeneralSettingFields {
                .guid = "gs-1", .cguid = "c-1", .setting = "blind_cashup", .value = "1", .active = 1}));
        env.counted("u-ann", 0, 70);
        QWidget window;
        window.resize(1280, 800);
        auto* screen = new CashUpOverviewScreen({}, {}, {}, {}, &window);
        screen->resize(1280, 800);
        window.show();
        QTest::qWait(20);
        const QStringList shown = texts(screen);
        QVERIFY(!shown.contains(QStringLiteral("Amount Expected")));
        QVERIFY(!shown.contains(QStringLiteral("CASH BREAKDOWN")));
        QVERIFY(!shown.contains(QStringLiteral("TRANSACTIONS")));
        // The over or under figure would give the expected cash away, since the counted amount is
        // on show: 70 counted and 5 over means 65 expected.
        QVERIFY(!screen->overUnder()->isVisible());
        // Blind hides what is expected, not what the cashier has counted.
        QCOMPARE(screen->totalCash()->text(), QStringLiteral("70.00"));
    }

    // "Completed By" names whose sales a cashier cash-up covers: it cannot be changed there, and a
    // store cash-up's still can.
    void theCashierOfACashierCashUpIsFixed_data()
    {
        QTest::addColumn<qint64>("type");
        QTest::addColumn<bool>("changeable");
        QTest::newRow("cashier cash-up") << qint64(1) << false;
        QTest::newRow("store cash-up") << qint64(0) << true;
    }

    void theCashierOfACashierCashUpIsFixed()
    {
        QFETCH(qint64, type);
        QFETCH(bool, changeable);
        CashUpEnv env;
        reviewWorld(env);
        const auto c = env.counted("u-ann", type, 70);
        QVERIFY(c);
        QWidget window;
        window.resize(1280, 800);
        auto* screen = new CashUpOverviewScreen({}, {}, {}, {}, &window);
        screen->resize(1280, 800);
        window.show();
        auto* picker = screen->findChild<QWidget*>(QStringLiteral("completedByPicker"));
        QVERIFY(picker);
        // The picker must exist in both rows; only whether it is enabled differs. The wait allows
        // for a screen that sets it after its first drawing.
        QTRY_COMPARE(picker->isEnabled(), changeable);
        QCOMPARE(c->userGuid, std::optional<QString>(QStringLiteral("u-ann")));
    }

    // A counted amount typed in the review is kept however the field is left; the cash in the till
    // cannot be negative, another method's count can (its refunds above its sales); an amount
    // beyond what a till counts is refused.
    void aCountTypedInTheReviewIsKeptHoweverItIsLeft_data()
    {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("leave"); // enter, tab, click
        QTest::addColumn<QString>("kept");
        QTest::addColumn<bool>("edited");
        QTest::newRow("cash by Enter") << "Cash"
                                       << "61.5"
                                       << "enter"
                                       << "61.50" << true;
        QTest::newRow("cash by Tab") << "Cash"
                                     << "61.5"
                                     << "tab"
                                     << "61.50" << true;
        QTest::newRow("cash by a click") << "Cash"
                                         << "61.5"
                                         << "click"
                                         << "61.50" << true;
        // A refused amount leaves the stored one as it was, here the 70 the cash-up was counted
        // with, and does not mark the review as edited.
        QTest::newRow("negative cash refused") << "Cash"
                                               << "-5"
                                               << "tab"
                                               << "70.00" << false;
        QTest::newRow("negative card kept") << "Card"
                                            << "-5"
                                            << "tab"
                                            << "-5.00" << true;
        // The card's line starts at its 45.00 of sales although only cash was counted, so that is
        // the amount it must keep.
        QTest::newRow("too large refused") << "Card"
                                           << "1e14"
                                           << "enter"
                                           << "45.00" << false;
    }

    void aCountTypedInTheReviewIsKeptHoweverItIsLeft()
    {
        QFETCH(QString, method);
        QFETCH(QString, typed);
        QFETCH(QString, leave);
        CashUpEnv env;
        reviewWorld(env);
        const auto c = env.counted("u-ann", 0, 70);
        QWidget window;
        window.resize(1280, 800);
        auto* screen = new CashUpOverviewScreen({}, {}, {}, {}, &window);
        screen->resize(1280, 800);
        window.show();
        const auto lines = env.bloc().linesOf(c->guid);
        int row = -1;
        // The position of the line in the cash-up is also the number in its field's name,
        // counted_0 for the first, so the row found here picks the field below.
        for (std::size_t i = 0; i < lines.size(); ++i)
            row = lines[i]->tenderName == method ? int(i) : row;
        QVERIFY(row >= 0);
        VTextFieldCurrencyCashup* field = nullptr;
        // The table may not have built its rows yet. The lookup sits inside the condition so that
        // it is repeated on each try, and the field is set once it is found.
        QTRY_VERIFY_WITH_TIMEOUT((field = screen->cashUpTable()->findChild<VTextFieldCurrencyCashup*>(
                                      QStringLiteral("counted_%1").arg(row))),
            10000);
        // Emptying the field also leaves it with the focus, which the typing that follows depends
        // on as it names no field.
        QVERIFY(person::erase(field));
        QVERIFY(person::type(typed));
        if (leave == QLatin1String("enter"))
            QVERIFY(person::pressKey(Qt::Key_Return));
        else if (leave == QLatin1String("tab"))
            QVERIFY(person::leaveByTab());
        else
            QVERIFY(person::leaveByClick(screen->totalCash()));
        QFETCH(QString, kept);
        QTRY_COMPARE(money::text(money::cents(lines[std::size_t(row)]->declared)), kept);
        // A refused row shows its old amount from the start and passes the first comparison at
        // once. The second look, after a pause, catches a value that is stored or put back late.
        QTest::qWait(50);
        QCOMPARE(money::text(money::cents(lines[std::size_t(row)]->declared)), kept);
        QTEST(screen->amountsEdited(), "edited");
        // The toast and the edited mark must disagree: an amount is either kept and marked or
        // refused and reported, never both.
        QCOMPARE(toastTitles(&window).contains(QStringLiteral("Invalid amount")), !screen->amountsEdited());
    }

    void reviewFiguresAndTheBreakdown()
    {
        CashUpEnv env;
        reviewWorld(env);
        const auto c = env.counted("u-ann", 0, 70);
        QWidget window;
        window.resize(1280, 800);
        auto* screen = new CashUpOverviewScreen({}, {}, {}, {}, &window);
        screen->resize(1280, 800);
        window.show();
        // Cash expected 100 - 20 - 15 = 65; counted 70.
        QTRY_COMPARE_WITH_TIMEOUT(screen->overUnder()->text(), QStringLiteral("5.00"), 10000);
        auto* breakdown = screen->findChild<VTableCashUpBreakdown*>();
        QVERIFY(breakdown);
        // Sales 80 with a tip of 5 counted once, petty cash -15.
        const QStringList cells = texts(breakdown);
        // Sales without the tip are 80 - 5 = 75.00; with the tip of 5.00 and the petty cash of
        // -15.00 the expected cash is 75 + 5 - 15 = 65.00.
        QVERIFY2(
            cells.contains("75.00") && cells.contains("5.00") && cells.contains("-15.00") && cells.contains("65.00"),
            qPrintable(cells.join(',')));
        // All the methods together, with the petty cash taken off: 80 + 45 - 15 = 110.00.
        QCOMPARE(screen->findChild<QLabel*>("transactionsTotal")->text(), QStringLiteral("110.00"));
        Q_UNUSED(c);
    }

    void aVanishedPaymentMethodSendsTheCountBackOnce()
    {
        CashUpEnv env;
        reviewWorld(env);
        const auto c = env.counted("u-ann", 0, 70);
        int changed = 0;
        QWidget window;
        window.resize(1280, 800);
        auto* table = new VTableCashUp([&] { ++changed; }, {}, &window);
        window.show();
        // The method is deleted after the cash-up was counted with it and after the table was
        // built, so the table has to notice the loss on a later redraw.
        env.box("tenderTypeBox")->valuesAs<TenderType>().back()->delete_();
        // Redraws by the dozen: one report.
        for (int i = 0; i < 5; ++i) {
            // The table is redrawn both directly and through the bloc's signal, with pauses that
            // let queued work run between the rounds, so repeated reports would have the chance to
            // pile up.
            table->rebuild();
            Q_EMIT env.bloc().changed();
            QTest::qWait(5);
        }
        QTRY_COMPARE_WITH_TIMEOUT(changed, 1, 10000);
        // Reaching 1 is not enough: a second report could still be on its way, so the count is
        // compared again after a pause.
        QTest::qWait(50);
        QCOMPARE(changed, 1);
        QVERIFY(toastTitles(&window).contains(QStringLiteral("An unexpected error occurred.")));
        Q_UNUSED(c);
    }

    void refreshTakesNewSalesOnceAndKeepsTheCount()
    {
        CashUpEnv env;
        reviewWorld(env);
        const auto c = env.counted("u-ann", 0, 70);
        // The clock moves on before the sale is made, so the sale falls after the cash-up and
        // counts as new to it.
        env.now = env.now.addSecs(120);
        env.sale("b-4", "u-bob", {{"tt-card", 10}}, 1);
        QWidget window;
        window.resize(1280, 800);
        auto* screen = new CashUpOverviewScreen({}, {}, {}, {}, &window);
        screen->resize(1280, 800);
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(screen->newSalesBanner()->isVisible(), 10000);
        // The second call comes while the first is still running. Were both to take in the new
        // sale, its tender would be there twice.
        screen->refresh();
        screen->refresh();
        QVERIFY(waitUntil([&] { return !screen->isBusy(); }, 5000));
        QTest::qWait(20);
        // The new sale was paid by card, which already has a line, so the number of lines stays at
        // two.
        QCOMPARE(env.bloc().linesOf(c->guid).size(), std::size_t(2));
        QCOMPARE(env.bloc().countedCashCents(*c), qint64(7000));
        // The four tenders of the first sales and the new one.
        QCOMPARE(int(screen->tenders().size()), 5);
        QVERIFY(!screen->newSalesBanner()->isVisible());
    }

    void managementFilters_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("listed");
        // c4 is missing from this and every other row although it is the newest, because it is
        // still at step 2. c0 has no user and must be listed all the same.
        QTest::newRow("all, newest first, with and without a user") << ""
                                                                    << "" << QStringList {"c3", "c2", "c1", "c0"};
        // c3 belongs to u-ann-2, which begins with u-ann, so matching by part would wrongly list
        // it too.
        QTest::newRow("a user by equality, not by part") << ""
                                                         << "u-ann" << QStringList {"c1"};
        // The search reaches the user's name and ignores case: c2 is Bob's.
        QTest::newRow("a name in capitals") << "BOB"
                                            << "" << QStringList {"c2"};
        // The search text is also matched against the date, by part: c1 is the one from November
        // 2026.
        QTest::newRow("a month") << "2026-11"
                                 << "" << QStringList {"c1"};
        // Part of the store's name is enough, and the ampersand is taken as plain text. The four
        // completed cash-ups share one store, so all are listed.
        QTest::newRow("a store name") << "main &"
                                      << "" << QStringList {"c3", "c2", "c1", "c0"};
    }

    void managementFilters()
    {
        QFETCH(QString, search);
        QFETCH(QString, user);
        CashUpEnv env;
        env.addUser("u-ann-2", "Annie", "Bell", "annie@example.test", false);
        // Puts a cash-up straight into the box with the date and step given, without going through
        // the bloc, so that the filters can be tested on exact values.
        const auto add = [&](const QString& guid, std::optional<QString> userGuid, QDateTime at, qint64 step) {
            auto c = std::make_shared<CashUp>(
                CashUpFields {.guid = guid, .sguid = "s-1", .userGuid = userGuid, .cashupType = 0});
            c->createdAt = at;
            c->step = step;
            env.box("cashUpBox")->add(c);
        };
        add("c0", std::nullopt, QDateTime(QDate(2026, 10, 1), QTime(9, 0)), 3);
        add("c1", QStringLiteral("u-ann"), QDateTime(QDate(2026, 11, 2), QTime(9, 0)), 3);
        add("c2", QStringLiteral("u-bob"), QDateTime(QDate(2026, 12, 3), QTime(9, 0)), 3);
        add("c3", QStringLiteral("u-ann-2"), QDateTime(QDate(2026, 12, 4), QTime(9, 0)), 3);
        add("c4", QStringLiteral("u-ann"), QDateTime(QDate(2026, 12, 5), QTime(9, 0)), 2);
        QStringList listed;
        // The guids are collected in the order returned, so the comparison checks the sorting
        // along with the filter.
        for (const auto& c : CashUpManageScreen::filtered(search, {}, {}, user))
            listed << *c->guid;
        QTEST(listed, "listed");
    }

    void historyAndBreakdownTables()
    {
        CashUpEnv env;
        // One cent is the smallest difference that counts as over, and one cent the other way as
        // under. The user is set on the cashier cash-up because its row names the cashier, while a
        // store cash-up's row does not need one.
        auto over = std::make_shared<CashUp>(
            CashUpFields {.guid = "a", .userGuid = "u-bob", .cashupType = 1, .difference = 0.01});
        auto under = std::make_shared<CashUp>(CashUpFields {.guid = "b", .cashupType = 0, .difference = -0.01});
        // Less than half a cent either way is balanced, as the cash-up's own page says.
        auto hairOver = std::make_shared<CashUp>(CashUpFields {.guid = "c", .cashupType = 0, .difference = 0.004});
        auto hairUnder = std::make_shared<CashUp>(CashUpFields {.guid = "d", .cashupType = 0, .difference = -0.004});
        over->createdAt = under->createdAt = hairOver->createdAt = hairUnder->createdAt = env.now;
        QWidget window;
        window.resize(1280, 800);
        auto* history = new VTableCashUpHistory({}, {over, under}, &window);
        const QStringList cells = texts(history);
        QVERIFY2(cells.contains("Over") && cells.contains("Under") && cells.contains("Cashier (Bob Ngcobo)")
                && cells.contains("Store"),
            qPrintable(cells.join(',')));
        auto* hairs = new VTableCashUpHistory({}, {hairOver, hairUnder}, &window);
        const QStringList balanced = texts(hairs);
        // A difference of 0.004 rounds to 0 cents, so both rows must read as balanced. They are in
        // a table of their own so that the other table's labels cannot hide a wrong one.
        QCOMPARE(balanced.count(QStringLiteral("Complete")), 2);
        QVERIFY(!balanced.contains(QStringLiteral("Over")) && !balanced.contains(QStringLiteral("Under")));
        // Sales 100, petty cash -20 and a tip of 5: 100 - 5 = 95.00 without the tip, and 95 + 5 -
        // 20 = 80.00 expected.
        auto* breakdown = new VTableCashUpBreakdown(100, -20, 5, &window);
        const QStringList figures = texts(breakdown);
        QVERIFY(figures.contains("95.00") && figures.contains("5.00") && figures.contains("-20.00")
            && figures.contains("80.00"));
    }

    void pictures_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("dark");
        QTest::newRow("wide light") << 1400 << 900 << false;
        QTest::newRow("wide dark") << 1400 << 900 << true;
        QTest::newRow("narrow light") << 560 << 900 << false;
        QTest::newRow("narrow dark") << 560 << 900 << true;
    }

    void pictures()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, dark);
        const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS");
        // Without a folder the pictures have nowhere to go, and the test is skipped before it
        // touches the theme.
        if (folder.isEmpty())
            QSKIP("TUVANE_SCREENSHOTS names no folder");
        QDir().mkpath(folder);
        // The theme is set before the screens are built and applies beyond this test, which is why
        // the light one is put back at the end.
        applyTheme(dark ? darkTheme() : lightTheme());
        const QString tag = QStringLiteral("%1x%2-%3").arg(width).arg(height).arg(dark ? "dark" : "light");
        CashUpEnv env;
        reviewWorld(env);
        env.box("userPermissionBox");
        // Pauses before the picture so that pending layout and drawing are done; the tag keeps the
        // sizes and themes from overwriting one another's files.
        const auto shoot = [&](QWidget* w, const QString& name) {
            QTest::qWait(80);
            w->grab().save(folder + QStringLiteral("/cashup-%1-%2.png").arg(name, tag));
        };
        {
            // CashUpScreen opens on the step the stored data calls for: the type choice while
            // there is no cash-up, the count at step 1 and the review at step 2. Each picture
            // therefore changes the store first and builds a new screen in its own block.
            CashUpScreen screen;
            screen.resize(width, height);
            screen.show();
            QTest::qWait(100);
            shoot(&screen, "type");
        }
        const auto c = awaitTask(env.bloc().createCashUpBoilerplate("u-ann", 0)).cashUp;
        {
            CashUpScreen screen;
            screen.resize(width, height);
            screen.show();
            QTest::qWait(100);
            shoot(&screen, "count");
        }
        // The amounts are filled in before the step is moved to 2, so the review opened next has
        // lines to show.
        awaitTask(env.bloc().populateCashUpValues(c, 70));
        c->step = 2;
        c->save();
        {
            CashUpScreen screen;
            screen.resize(width, height);
            screen.show();
            QTest::qWait(100);
            shoot(&screen, "review");
        }
        env.box("generalSettingBox")
            ->add(std::make_shared<GeneralSetting>(GeneralSettingFields {
                .guid = "gs-1", .cguid = "c-1", .setting = "blind_cashup", .value = "1", .active = 1}));
        {
            CashUpScreen screen;
            screen.resize(width, height);
            screen.show();
            QTest::qWait(100);
            shoot(&screen, "review-blind");
        }
        {
            // The completion through the review's Complete: the ring while it runs, then the
            // screen that follows with the outcome's toast (no backend here: kept to be sent).
            CashUpScreen screen;
            screen.resize(width, height);
            screen.show();
            QTest::qWait(100);
            auto* review = screen.findChild<CashUpOverviewScreen*>();
            QVERIFY(review);
            auto* complete = review->findChild<QWidget*>(QStringLiteral("completeButton"));
            // The completion is offered as a button or as an icon, and the button may be absent or
            // hidden, so the icon is taken when the button is not on show.
            if (!complete || !complete->isVisible())
                complete = review->findChild<QWidget*>(QStringLiteral("completeIcon"));
            QVERIFY(complete);
            QTest::mouseClick(complete, Qt::LeftButton);
            // The press only starts the completion; the step changes when it has been carried out,
            // so the picture waits for that.
            QTRY_VERIFY_WITH_TIMEOUT(c->step == cashup::kStepComplete, 15000);
            QTest::qWait(300);
            shoot(&screen, "complete");
        }
        if (c->step != cashup::kStepComplete)
            awaitTask(env.bloc().completeCashUp(c));
        {
            CashUpScreen screen;
            screen.resize(width, height);
            screen.show();
            screen.selectTab(1);
            QTest::qWait(300);
            shoot(&screen, "manage");
            // The cash-up was completed above, so the management tab can list it and its page can
            // be opened from there.
            screen.selectCashUp(c);
            QTest::qWait(600);
            shoot(&screen, "detail");
        }
        applyTheme(lightTheme());
    }
};

// The macro supplies main. As the class with Q_OBJECT is defined in this source file and not in a
// header, the moc output has to be included below it.
QTEST_MAIN(TestCashUpScreens)
#include "test_cashup_screens.moc"
