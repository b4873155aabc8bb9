/*
 * Checks the main screen's frame of six tabs, each with its own stack of pages held by a
 * TabNavigator. The tests select tabs through onTabSelected, push pages onto the current navigator
 * and compare index, depth and title, using titleOf to name whatever page is found. Between them
 * they fix when a stack is built, dropped or popped, how a starting index maps to a tab, and how
 * the back action works its way from a page in a tab out to the root stack.
 */
#include "app/main_screen.h"
#include "app/placeholder_screen.h"
#include "app_fixture.h"
#include "screens/cashup/cash_up_screen.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/reports/reports_screen.h"
#include "screens/settings/settings_screen.h"
#include "screens/suppliers/suppliers_screen.h"
#include "screens/till/till_screen.h"

#include <QPointer>

class TestMainScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initialIndex_data();
    void initialIndex();
    void narrowBarBelow1367_data();
    void narrowBarBelow1367();
    void otherTabStartsAfresh();
    void sameTabPopsToFirstScreen();
    void backAction();
    void namedRouteOnTabShowsFirstScreen();
    void everyTabIsBuiltWithoutPermissions();

private:
    // Maps a page to its tab's title by type, falling back on a placeholder's own title. Null or
    // an unknown type gives an empty string, which then fails the comparison in the calling test.
    static QString titleOf(QWidget* screen)
    {
        // The Till tab shows the till itself.
        if (qobject_cast<TillScreen*>(screen))
            return QStringLiteral("Till");
        if (qobject_cast<SettingsScreen*>(screen))
            return QStringLiteral("Settings");
        if (qobject_cast<InventoryScreen*>(screen))
            return QStringLiteral("Inventory");
        if (qobject_cast<CashUpScreen*>(screen))
            return QStringLiteral("Cash Up");
        if (qobject_cast<ReportsScreen*>(screen))
            return QStringLiteral("Reports");
        if (qobject_cast<SuppliersScreen*>(screen))
            return QStringLiteral("Suppliers");
        auto* placeholder = qobject_cast<PlaceholderScreen*>(screen);
        return placeholder ? placeholder->title() : QString();
    }
};

using OptionalIndex = std::optional<int>;
// addColumn and QFETCH pass values by meta-type, so the optional has to be declared as one; the
// macro belongs outside any function.
Q_DECLARE_METATYPE(OptionalIndex)

void TestMainScreen::initialIndex_data()
{
    QTest::addColumn<OptionalIndex>("initial");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("title");
    QTest::newRow("none") << OptionalIndex() << 0 << QStringLiteral("Till");
    QTest::newRow("inventory") << OptionalIndex(2) << 2 << QStringLiteral("Inventory");
    QTest::newRow("settings") << OptionalIndex(5) << 5 << QStringLiteral("Settings");
    // An index past the last tab lands on Settings (5), and the 8 is kept as the section to open
    // there.
    QTest::newRow("settings section 8") << OptionalIndex(8) << 5 << QStringLiteral("Settings");
    // A negative index is treated like none at all and shows the Till.
    QTest::newRow("negative") << OptionalIndex(-1) << 0 << QStringLiteral("Till");
}

void TestMainScreen::initialIndex()
{
    QFETCH(OptionalIndex, initial);
    QFETCH(int, shown);
    QFETCH(QString, title);
    // Declared before the screen, so it exists while the tabs are built and is destroyed after
    // them.
    AppStore app;
    MainScreen screen(initial);
    QCOMPARE(screen.currentIndex(), shown);
    QCOMPARE(titleOf(screen.currentNavigator()->firstScreen()), title);
    if (shown == 5) {
        // The settings screen gets the index unchanged, 8 included.
        auto* settings = qobject_cast<SettingsScreen*>(screen.currentNavigator()->firstScreen());
        QVERIFY(settings);
        // Dereferencing is fine here: the rows with shown equal to 5 carry a value, and the empty
        // optional belongs to a row that shows 0.
        QCOMPARE(settings->selectedSection(), *initial);
    }
    // Stacks are built on first showing only.
    for (int i = 0; i < 6; ++i)
        QCOMPARE(screen.navigatorAt(i) != nullptr, i == shown);
}

void TestMainScreen::narrowBarBelow1367_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("narrow");
    // The limit lies between these two rows: 1366 is still narrow, 1367 no longer is.
    QTest::newRow("1366") << 1366 << true;
    QTest::newRow("1367") << 1367 << false;
    QTest::newRow("800") << 800 << true;
}

void TestMainScreen::narrowBarBelow1367()
{
    QFETCH(int, width);
    QFETCH(bool, narrow);
    AppStore app;
    MainScreen screen;
    screen.resize(width, 800);
    screen.show();
    QVERIFY(QTest::qWaitForWindowExposed(&screen));
    QCOMPARE(screen.isNarrowBarShown(), narrow);
    // The height stays the same whichever bar is shown.
    QCOMPARE(screen.topBar()->height(), 85);
    // Switching tabs keeps the rule.
    screen.onTabSelected(2);
    QCOMPARE(screen.isNarrowBarShown(), narrow);
}

void TestMainScreen::otherTabStartsAfresh()
{
    AppStore app;
    MainScreen screen;
    screen.onTabSelected(1);
    TabNavigator* cashUp = screen.currentNavigator();
    QCOMPARE(navigatorKeys()[1]->currentState(), cashUp);
    // Gives the tab something to lose: a depth of 2 that must be back to 1 after leaving and
    // returning.
    cashUp->push(new PlaceholderScreen(QStringLiteral("Cash-up detail")));
    QCOMPARE(cashUp->depth(), 2);

    screen.onTabSelected(0);
    QCOMPARE(screen.currentIndex(), 0);
    screen.onTabSelected(1);
    // Fetched anew rather than reusing cashUp, since the earlier navigator may be gone after the
    // switch. The key has to follow to the new one.
    TabNavigator* again = screen.currentNavigator();
    QCOMPARE(again->depth(), 1);
    QCOMPARE(titleOf(again->topScreen()), QStringLiteral("Cash Up"));
    QCOMPARE(navigatorKeys()[1]->currentState(), again);
}

void TestMainScreen::sameTabPopsToFirstScreen()
{
    AppStore app;
    MainScreen screen;
    TabNavigator* till = screen.currentNavigator();
    // A QPointer turns null if the page is deleted, so the comparisons below show that the very
    // same page survived and was not rebuilt.
    QPointer<QWidget> first = till->firstScreen();
    // With only the first page on the stack, selecting the current tab again changes nothing.
    screen.onTabSelected(0);
    QCOMPARE(till->depth(), 1);
    QCOMPARE(till->firstScreen(), first.data());

    till->push(new PlaceholderScreen(QStringLiteral("History")));
    till->push(new PlaceholderScreen(QStringLiteral("Detail")));
    screen.onTabSelected(0);
    QCOMPARE(screen.currentNavigator(), till);
    QCOMPARE(till->depth(), 1);
    QCOMPARE(till->topScreen(), first.data());
}

void TestMainScreen::backAction()
{
    AppStore app;
    RootStack& root = app.root();
    root.pushNamed(QStringLiteral("/sign-in"));
    root.pushNamed(QStringLiteral("/home"));
    auto* screen = qobject_cast<MainScreen*>(root.topScreen());
    QVERIFY(screen);

    screen->onTabSelected(2);
    screen->currentNavigator()->push(new PlaceholderScreen(QStringLiteral("Category")));
    // Three back actions peel off one layer each: the pushed page (depth 2 to 1, still tab 2),
    // then the tab (2 to 0), then the main screen itself. The first two return true because they
    // were handled inside.
    QVERIFY(screen->handleBackAction());
    QCOMPARE(screen->currentIndex(), 2);
    QCOMPARE(screen->currentNavigator()->depth(), 1);

    QVERIFY(screen->handleBackAction());
    QCOMPARE(screen->currentIndex(), 0);
    QCOMPARE(titleOf(screen->currentNavigator()->topScreen()), QStringLiteral("Till"));

    // False means that nothing was left to undo in the tabs; the root stack has gone back to the
    // page beneath.
    QVERIFY(!screen->handleBackAction());
    QCOMPARE(root.currentRoute(), QStringLiteral("/sign-in"));
}

void TestMainScreen::namedRouteOnTabShowsFirstScreen()
{
    AppStore app;
    MainScreen screen(3);
    TabNavigator* suppliers = screen.currentNavigator();
    QPointer<QWidget> first = suppliers->firstScreen();
    // The name does not choose the page: "/cashup" on the Suppliers tab puts a second Suppliers
    // page on top, a new object rather than the first one.
    suppliers->pushNamed(QStringLiteral("/cashup"));
    QCOMPARE(suppliers->depth(), 2);
    QVERIFY(suppliers->topScreen() != first.data());
    QCOMPARE(titleOf(suppliers->topScreen()), QStringLiteral("Suppliers"));
}

void TestMainScreen::everyTabIsBuiltWithoutPermissions()
{
    // Which buttons are offered is the bars' rule; the frame holds all six places regardless of
    // "Allow Supplier Management", "Allow Reports" or the online flag.
    AppStore app;
    MainScreen screen;
    const QStringList titles {QStringLiteral("Till"), QStringLiteral("Cash Up"), QStringLiteral("Inventory"),
        QStringLiteral("Suppliers"), QStringLiteral("Reports"), QStringLiteral("Settings")};
    // Counting down from 5 makes each selection a real change of tab, as the screen starts on 0.
    for (int i = 5; i >= 0; --i) {
        screen.onTabSelected(i);
        QCOMPARE(screen.currentIndex(), i);
        QCOMPARE(titleOf(screen.currentNavigator()->firstScreen()), titles[i]);
    }
    // One past the last tab: the index must remain valid, here 0.
    screen.onTabSelected(6);
    QCOMPARE(screen.currentIndex(), 0);
}

QTEST_MAIN(TestMainScreen)
#include "test_main_screen.moc"
