// The stock-take screens through their widgets: the counting screen's pages, search, banner and
// blind mode, refused counts and scans, its actions held while a completion runs, the permission
// a completion needs, the start modal's refusals, the hub's resume rule and the list's pages.

#include "components/v_image_cache.h"
#include "stock_take_fixture.h"
#include "support/log_capture.h"
#include "support/person.h"
#include "support/solid_pictures.h"

#include "blocs/product_bloc.h"
#include "components/customer_confirm_dialog.h"
#include "components/manager_pin_dialog.h"
#include "components/slide_up_modal.h"
#include "components/themes.h"
#include "components/v_button_base.h"
#include "components/v_date_selection.h"
#include "components/v_list_body.h"
#include "components/v_table.h"
#include "components/v_textfield.h"
#include "components/v_textfield_qty.h"
#include "components/v_toast_service.h"
#include "models/barcode.h"
#include "models/general_setting.h"
#include "models/tender.h"
#include "models/user.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/inventory/stock_take/stock_take_count_overview.h"
#include "screens/inventory/stock_take/stock_take_count_screen.h"
#include "screens/inventory/stock_take/stock_take_detail_screen.h"
#include "screens/inventory/stock_take/stock_take_manage_screen.h"
#include "screens/inventory/stock_take/stock_take_style.h"
#include "screens/inventory/stock_take/stocktake_type_screen.h"
#include "screens/inventory/stock_take/v_table_stock_take_lines.h"
#include "store/store.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// findChildren searches the whole widget tree below the window, so a toast counts wherever it
// hangs and for as long as its card exists, not just while it is the latest. Callers ask whether a
// title is among them and do not rely on their order or number.
QStringList toastTitles(QWidget* window)
{
    QStringList titles;
    for (VToastCard* card : window->findChildren<VToastCard*>())
        titles << card->content().title;
    return titles;
}

// A signed-in user; a stored technician keeps the health check from asking for a session.
void addUsers(StockTakeFixture& f, bool signedInIsTechnician)
{
    // The flag decides how the permission tests go: with a technician signed in, completing and
    // discarding pass without a PIN; with false, the manager's PIN dialog comes up.
    auto user = std::make_shared<User>(UserFields {.guid = "u-1", .isSignedIn = true});
    user->technician = signedInIsTechnician;
    f.box("userBox")->add(user);
    auto support = std::make_shared<User>(UserFields {.guid = "u-support"});
    support->technician = true;
    f.box("userBox")->add(support);
}

// Puts a counting screen in a window of the given width and records what it reports. The callbacks
// capture this, so an instance must stay where it was made. Tests declare it after the
// StockTakeFixture, which means the screen is destroyed while the store it reads still exists.
struct Counting
{
    QWidget window;
    StockTakeCountScreen* screen = nullptr;
    // Raised by the screen's second callback. Tests read it to tell a discarded take, which makes
    // it 1, from a question that is still open or was cancelled, which leaves it at 0.
    int closed = 0;
    // Stays null until the screen hands over a completed take, so waiting for it to be set is the
    // way to wait for the end of a completion.
    std::shared_ptr<StockTake> finished;

    explicit Counting(int width = 1280)
    {
        window.resize(width, 800);
        auto* layout = new QVBoxLayout(&window);
        // The window is the screen's parent and deletes it, so nothing here frees the screen. The
        // first callback is of no interest to these tests and does nothing.
        screen = new StockTakeCountScreen([] {}, [this] { ++closed; },
            [this](std::shared_ptr<StockTake> take) { finished = std::move(take); }, &window);
        layout->addWidget(screen);
        window.show();
        // The lines are read behind the screen: that takes its own time on a busy machine.
        waitUntil([&] { return screen->isLoaded(); }, 10000);
        // Runs the event loop a little longer, so that layout and paint events queued by the load
        // are dealt with before a test looks at the widgets.
        QTest::qWait(20);
    }
};

// Products p00..pNN with on hand, and a full take of them.
std::shared_ptr<StockTake> takeOf(StockTakeFixture& f, int products)
{
    // The number is padded to two digits, so 3 gives p03 and the order by text is the order by
    // number. With 5 on hand for each product, a take of 23 expects 115 and a take of 12 expects
    // 60; the tests' figures build on that.
    for (int i = 0; i < products; ++i) {
        const QString guid = QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'));
        f.product(guid);
        f.onhand(guid, 5);
    }
    // The products and their stock must be stored before this, because the take gets its lines
    // from what is there when it is made. A product stored later has no line, which the scan tests
    // make use of.
    awaitTask(f.takes().createFullStockTake());
    return f.takes().takeInProgress();
}

} // namespace

// Qt Test runs the private slots as tests, in the order declared here, and calls a test once per
// row of the slot with the same name and _data at its end. Tests make their own fixture inside the
// body, so rows do not see one another's takes, counts or faults.
class TestStockTakeScreens : public QObject
{
    Q_OBJECT

private slots:
    void pagesSearchAndBanner();
    void blindModeHidesExpectedFigures_data();
    void blindModeHidesExpectedFigures();
    void refusedCounts_data();
    void refusedCounts();
    void enterOnAnUntouchedCountCountsNothing();
    void scans_data();
    void scans();
    void typedCountIsTakenWhenTheFieldIsLeft_data();
    void typedCountIsTakenWhenTheFieldIsLeft();
    void scanReachesTheTakeWhereverTheFocusIs_data();
    void scanReachesTheTakeWhereverTheFocusIs();
    void aShortUnknownCodeScannedIntoACountIsAScan_data();
    void aShortUnknownCodeScannedIntoACountIsAScan();
    void completeAsksAboutUncountedLines();
    void headerFollowsTheWidth_data();
    void headerFollowsTheWidth();
    void refreshShowsItsPanelAndKeepsTheCounts();
    void everyPageShowsItsOwnLines();
    void actionsAreHeldWhileCompleting();
    void completingNeedsThePermissionOrAPin();
    void aFailedCompletionIsToldInTheTillsWords_data();
    void aFailedCompletionIsToldInTheTillsWords();
    void discardNeedsThePermissionOrAPin_data();
    void discardNeedsThePermissionOrAPin();
    void startModalStacksBelowItsWidth_data();
    void startModalStacksBelowItsWidth();
    void startModalRefuses();
    void startModalClosedWhileTheTakeIsMade();
    void hubResumesOnlyOneTake();
    void listPagesAndSearch();
    void bothTablesShowTheProductsPictures();
    void pictures_data();
    void pictures();
};

// Follows one take of 23 lines through paging, the delayed search and the moved-stock banner. At
// 10 lines a page it has three pages, the last with 3 lines. The refresh at the end has to bring
// the expected total from 115 down to 112, because p00 fell from 5 to 2.
void TestStockTakeScreens::pagesSearchAndBanner()
{
    StockTakeFixture f;
    addUsers(f, true);
    const auto take = takeOf(f, 23);
    // The banner depends on a tender newer than the take. Moving the take's start back a minute
    // keeps the two times apart; made in the same instant, they might not show which came first.
    take->createdAt = QDateTime::currentDateTime().addSecs(-60);
    take->save();
    // A sale after the take began moved stock.
    f.box("tenderBox")
        ->add(std::make_shared<Tender>(TenderFields {.guid = "t-1", .updatedAt = QDateTime::currentDateTime()}));
    // The stored stock changes while the take's line still expects 5. The line takes up the 2 when
    // the banner's refresh has run, not before.
    f.storedOnhand("p00")->onhandQty = 2;
    f.storedOnhand("p00")->save();
    Counting c;
    QCOMPARE(c.screen->pageText(), QStringLiteral("Page 1 of 3"));
    c.screen->goToPage(2);
    QCOMPARE(int(c.screen->countTable()->lines().size()), 3);
    QCOMPARE(c.screen->pageText(), QStringLiteral("Page 3 of 3"));
    // The search goes back to the first page 300 ms after the last key.
    QTest::keyClicks(c.screen->searchField(), QStringLiteral("P1"));
    // Checked straight after the keys, without running the event loop in between: the page must
    // still be the old one, which shows that the search waits for its timer instead of running on
    // each key.
    QCOMPARE(c.screen->page(), 2);
    // The timer is the screen's own; on a busy machine it fires late, which is no fault of the search.
    QTRY_COMPARE_WITH_TIMEOUT(c.screen->page(), 0, 10000);
    // P1 finds p10 to p19, ten lines, although it was typed in upper case and the guids are in
    // lower case.
    QCOMPARE(int(c.screen->shownLines().size()), 10);
    c.screen->searchField()->clear();
    // Applies the emptied search at once, so no search timer is left to matter while the banner
    // and the refresh are checked.
    c.screen->runSearch();

    QVERIFY(c.screen->isBannerShown());
    QTest::mouseClick(c.screen->action(QStringLiteral("bannerRefresh")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!c.screen->isBusy(), 10000);
    QVERIFY(!c.screen->isBannerShown());
    // The line now expects 2. The total is 22 products at 5 plus this one at 2, which gives 112.
    QCOMPARE(f.takes().lineOfProduct(*take, QStringLiteral("p00"))->expected, 2.0);
    QCOMPARE(c.screen->overview()->figure(QStringLiteral("Expected")), QStringLiteral("112.00"));
}

void TestStockTakeScreens::blindModeHidesExpectedFigures_data()
{
    QTest::addColumn<bool>("blind");
    QTest::newRow("open") << false;
    QTest::newRow("blind") << true;
}

// Both rows run the same steps. A figure that is not shown comes back as an empty text, so
// comparing isEmpty() with the flag checks that the figure is hidden in blind mode and also that
// it is shown otherwise.
void TestStockTakeScreens::blindModeHidesExpectedFigures()
{
    QFETCH(bool, blind);
    StockTakeFixture f;
    addUsers(f, true);
    // The setting is stored for the site before the screen is made, so the screen has it from its
    // first fill and no expected figure is on show even briefly.
    if (blind)
        f.box("generalSettingBox")
            ->add(std::make_shared<GeneralSetting>(GeneralSettingFields {.guid = "g-1",
                .cguid = "c-1",
                .sguid = kSite,
                .setting = "blind_stocktake",
                .value = "1",
                .active = 1}));
    takeOf(f, 3);
    Counting c;
    StockTakeCountOverview* overview = c.screen->overview();
    QCOMPARE(overview->figure(QStringLiteral("Expected")).isEmpty(), blind);
    QCOMPARE(overview->figure(QStringLiteral("Remaining")).isEmpty(), blind);
    QCOMPARE(overview->figure(QStringLiteral("Actual")), QStringLiteral("0.00"));
    QCOMPARE(overview->figure(QStringLiteral("Progress")), QStringLiteral("0.00%"));
    QCOMPARE(c.screen->countTable()->isBlind(), blind);
    // After a count nothing tells a blind counter what was expected: no accuracy, no remainder.
    QVERIFY(person::show(&c.window));
    const auto line = c.screen->shownLines().front();
    // The count is 4 where 5 is expected. With a difference to tell, a screen that gave it away to
    // a blind counter would be caught by the checks below.
    QVERIFY(person::typeInto(c.screen->countTable()->countField(*line->guid), QStringLiteral("4")));
    QVERIFY(person::leaveByTab());
    QTRY_COMPARE(overview->figure(QStringLiteral("Actual")), QStringLiteral("4.00"));
    QCOMPARE(overview->figure(QStringLiteral("Accuracy")).isEmpty(), blind);
    QCOMPARE(overview->figure(QStringLiteral("Expected")).isEmpty(), blind);
    QCOMPARE(overview->figure(QStringLiteral("Remaining")).isEmpty(), blind);
    // Progress goes by lines and not by units: one line of three is 33.33%, while 4 units of the
    // 15 expected would be 26.67%. That is why a blind counter may see it without learning what
    // was expected.
    QCOMPARE(overview->figure(QStringLiteral("Progress")), QStringLiteral("33.33%"));
    // In blind mode the difference label must not exist at all. Hiding its text would not be
    // enough, since the label is looked up by name.
    QCOMPARE(bool(c.screen->findChild<QLabel*>(QStringLiteral("difference"))), !blind);
    if (qEnvironmentVariableIsSet("TUVANE_SCREENSHOTS"))
        saveScreenshot(&c.window, blind ? QStringLiteral("stock-take-blind") : QStringLiteral("stock-take-open"));
}

// Whether a text counts depends on its being a finite number. 1e999 has the form of a number but
// is beyond the range of a double, so it is refused like letters are; 0 is a count like any other.
void TestStockTakeScreens::refusedCounts_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("counts");
    QTest::newRow("empty") << "" << false;
    QTest::newRow("letters") << "abc" << false;
    QTest::newRow("blank") << "   " << false;
    QTest::newRow("too large") << "1e999" << false;
    QTest::newRow("fraction") << "2.5" << true;
    QTest::newRow("zero counts") << "0" << true;
}

void TestStockTakeScreens::refusedCounts()
{
    QFETCH(QString, typed);
    QFETCH(bool, counts);
    StockTakeFixture f;
    addUsers(f, true);
    const auto take = takeOf(f, 2);
    const auto line = f.takes().linesOf(*take).front();
    Counting c;
    // Hands the text straight to the table, past the field and whatever the field does with keys,
    // so that the table's own check of the text is what gets tested.
    c.screen->countTable()->submitCount(*line->guid, typed);
    // A count is written behind the screen; a refusal shows at once.
    if (counts)
        QTRY_VERIFY_WITH_TIMEOUT(line->counted, 10000);
    else
        QTRY_VERIFY_WITH_TIMEOUT(toastTitles(&c.window).contains(QStringLiteral("Invalid Quantity")), 10000);
    // Gives a wrong write or a late change time to arrive. Without the pause, a refused count that
    // was stored a moment later would go unnoticed.
    QTest::qWait(50);
    QCOMPARE(line->counted, counts);
    if (counts) {
        QCOMPARE(line->actual, typed.toDouble());
    } else {
        QCOMPARE(line->actual, 0.0);
        QVERIFY(toastTitles(&c.window).contains(QStringLiteral("Invalid Quantity")));
        // After a refusal the field goes back to the stored value, so the text that was turned
        // down does not stay on the screen looking like a count.
        QCOMPARE(c.screen->countTable()->countField(*line->guid)->text(), QStringLiteral("0.00"));
    }
}

// A tap on a count field and Enter, nothing typed: the line is not counted (it would become the
// product's stock at completion). Typing 0 and Enter counts it as 0.
void TestStockTakeScreens::enterOnAnUntouchedCountCountsNothing()
{
    // Both halves of this test end with a value of 0, so the value cannot tell them apart. What
    // must differ is the counted mark, and it has to follow from something having been typed.
    StockTakeFixture f;
    addUsers(f, true);
    const auto take = takeOf(f, 2);
    Counting c;
    QVERIFY(person::show(&c.window));
    const auto line = c.screen->shownLines().front();
    VTextFieldQty* field = c.screen->countTable()->countField(*line->guid);
    QVERIFY(field);
    QCOMPARE(field->text(), QStringLiteral("0.00"));
    QVERIFY(person::click(field));
    QVERIFY(person::pressKey(Qt::Key_Return));
    // That nothing happens cannot be waited for as a condition, so the test allows a fixed time
    // for a wrong count to show up.
    QTest::qWait(100);
    QVERIFY(!line->counted);
    QVERIFY(person::typeInto(c.screen->countTable()->countField(*line->guid), QStringLiteral("0")));
    QVERIFY(person::pressKey(Qt::Key_Return));
    QTRY_VERIFY(line->counted);
    QCOMPARE(line->actual, 0.0);
}

// An empty countedProduct means that no line may be counted, and an empty toast that none is
// expected. The two-character row has both empty: the code is too short to look up and is dropped
// without a word, unlike a longer unknown code, which is reported.
void TestStockTakeScreens::scans_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("countedProduct");
    QTest::addColumn<QString>("toast");
    QTest::newRow("two characters count nothing") << "P0"
                                                  << ""
                                                  << "";
    QTest::newRow("a barcode wins over another's SKU") << "SHARED"
                                                       << "p01"
                                                       << "";
    QTest::newRow("by SKU") << "P02"
                            << "p02"
                            << "";
    QTest::newRow("product outside the take") << "OUTSIDE"
                                              << ""
                                              << "Product not in Stock Take";
    QTest::newRow("unknown code") << "NOPE-9"
                                  << ""
                                  << "Product Not Found";
}

void TestStockTakeScreens::scans()
{
    QFETCH(QString, code);
    QFETCH(QString, countedProduct);
    QFETCH(QString, toast);
    StockTakeFixture f;
    addUsers(f, true);
    // SHARED is the SKU of p00 and the barcode of p01. A lookup that tried the SKU first would
    // count p00, so this pair shows which of the two wins.
    f.product("p00", {.sku = "SHARED"});
    f.product("p01");
    f.product("p02");
    f.box("barcodeBox")
        ->add(std::make_shared<Barcode>(BarcodeFields {.guid = "b-1", .productGuid = "p01", .barcode = "SHARED"}));
    awaitTask(f.takes().createFullStockTake());
    const auto take = f.takes().takeInProgress();
    // Stored after the take was made, so the till knows the product but the take has no line for
    // it. That is what separates this refusal from the one for an unknown code.
    f.product("outside", {.sku = "OUTSIDE"});
    Counting c;
    VTableStockTakeLines* table = c.screen->countTable();
    // The spy has to be in place before the keys are sent. The signal reports a scan as dealt with
    // whatever came of it, so one wait serves the rows that count and the rows that do not.
    QSignalSpy handled(table, &VTableStockTakeLines::scanHandled);
    table->takeScanFocus();
    QTest::keyClicks(table, code);
    QTest::keyClick(table, Qt::Key_Return);
    // A scan is looked up and counted behind the screen.
    QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 1, 10000);
    QTest::qWait(50);
    // Checks the whole take and not just the product meant. With an empty countedProduct the
    // comparison is false for all the lines, so none of them may be counted.
    for (const auto& line : f.takes().linesOf(*take))
        QCOMPARE(line->counted, line->productGuid == countedProduct);
    // A scan adds one to the line instead of setting it: the first made the count 1 and this one
    // makes it 2.
    if (!countedProduct.isEmpty()) {
        QTest::keyClicks(table, code);
        QTest::keyClick(table, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(handled.count(), 2, 10000);
        QTest::qWait(50);
        QCOMPARE(f.takes().lineOfProduct(*take, countedProduct)->actual, 2.0);
    }
    QCOMPARE(toastTitles(&c.window).contains(toast), !toast.isEmpty());
}

// The rows use different numbers, one of them a fraction, so that a value left in a field or taken
// from elsewhere would not match by chance.
void TestStockTakeScreens::typedCountIsTakenWhenTheFieldIsLeft_data()
{
    QTest::addColumn<QString>("leaveBy");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<double>("counted");
    QTest::newRow("Tab") << "tab"
                         << "18" << 18.0;
    QTest::newRow("a click in the search") << "click"
                                           << "7" << 7.0;
    QTest::newRow("the next page") << "page"
                                   << "2.5" << 2.5;
    QTest::newRow("Enter") << "enter"
                           << "40" << 40.0;
}

// A tap on a field showing "0.00" selects it, so what is typed is the count; leaving the field
// in any way a person does takes it, and the overview follows.
void TestStockTakeScreens::typedCountIsTakenWhenTheFieldIsLeft()
{
    QFETCH(QString, leaveBy);
    QFETCH(QString, typed);
    QFETCH(double, counted);
    StockTakeFixture f;
    addUsers(f, true);
    // Twelve lines make two pages, which the row that leaves the field by going to the next page
    // needs.
    const auto take = takeOf(f, 12);
    Counting c;
    QVERIFY(person::show(&c.window));
    VTableStockTakeLines* table = c.screen->countTable();
    // A line from the middle of the page: a count that went to the first line by mistake would be
    // caught.
    const auto line = c.screen->shownLines().at(3);
    VTextFieldQty* field = table->countField(*line->guid);
    QCOMPARE(field->text(), QStringLiteral("0.00"));
    QVERIFY(person::typeInto(field, typed));
    if (leaveBy == QLatin1String("tab"))
        QVERIFY(person::leaveByTab());
    else if (leaveBy == QLatin1String("click"))
        QVERIFY(person::leaveByClick(c.screen->searchField()));
    else if (leaveBy == QLatin1String("page"))
        QVERIFY(person::press(c.screen->findChild<QAbstractButton*>(QStringLiteral("pageForward"))));
    else
        QVERIFY(person::pressKey(Qt::Key_Return));
    QTRY_VERIFY_WITH_TIMEOUT(line->counted, 10000);
    QCOMPARE(line->actual, counted);
    // The difference is the count less the 5 expected: 18 gives 13, and 2.5 gives -2.5.
    QCOMPARE(line->difference, counted - 5.0);
    QTRY_COMPARE_WITH_TIMEOUT(
        c.screen->overview()->figure(QStringLiteral("Actual")), QString::number(counted, 'f', 2), 2000);
    // Turning the page takes the line's field off the table, so the count must have been taken
    // before the row was refilled. The test goes back to the first page because a line off the
    // page has no field to read.
    if (leaveBy == QLatin1String("page")) {
        QCOMPARE(c.screen->page(), 1);
        c.screen->goToPage(0);
    }
    QCOMPARE(table->countField(*line->guid)->text(), QString::number(counted, 'f', 2));
    // Only that line was counted, once.
    int countedLines = 0;
    // Going through the whole take shows that the value did not also land in another line, for
    // instance in the one that has the same row on the next page.
    for (const auto& each : f.takes().linesOf(*take))
        countedLines += each->counted ? 1 : 0;
    QCOMPARE(countedLines, 1);
}

void TestStockTakeScreens::scanReachesTheTakeWhereverTheFocusIs_data()
{
    QTest::addColumn<QString>("focus");
    QTest::newRow("a count field") << "count";
    QTest::newRow("the search") << "search";
    QTest::newRow("after a page change") << "page";
    QTest::newRow("after a search") << "searched";
    QTest::newRow("a note") << "note";
}

// A keyboard-wedge burst counts the product whatever has the focus, and what a field held
// before it is left as it was: the barcode is never a count or a search.
void TestStockTakeScreens::scanReachesTheTakeWhereverTheFocusIs()
{
    QFETCH(QString, focus);
    StockTakeFixture f;
    addUsers(f, true);
    // With 23 products, p21 stands on the third page. In the rows that do not search, the scan
    // must therefore turn the page as well as count, from the first page or from the second.
    const auto take = takeOf(f, 23);
    f.box("barcodeBox")
        ->add(
            std::make_shared<Barcode>(BarcodeFields {.guid = "b-1", .productGuid = "p21", .barcode = "6001234567891"}));
    Counting c;
    QVERIFY(person::show(&c.window));
    VTableStockTakeLines* table = c.screen->countTable();
    const auto first = c.screen->shownLines().front();
    if (focus == QLatin1String("count")) {
        QVERIFY(person::click(table->countField(*first->guid)));
    } else if (focus == QLatin1String("search")) {
        QVERIFY(person::click(c.screen->searchField()));
    } else if (focus == QLatin1String("page")) {
        QVERIFY(person::press(c.screen->findChild<QAbstractButton*>(QStringLiteral("pageForward"))));
        QCOMPARE(c.screen->page(), 1);
    } else if (focus == QLatin1String("searched")) {
        // The search leaves p00 to p09 on the screen, so the product scanned next is not among the
        // lines shown. It has to be found in the take and not just in the table.
        QVERIFY(person::typeInto(c.screen->searchField(), QStringLiteral("p0")));
        QTRY_COMPARE_WITH_TIMEOUT(int(c.screen->shownLines().size()), 10, 10000);
    } else {
        // The note's field is there to click once the line's note is being edited, so this has to
        // come before the click.
        table->editNote(*first->guid);
        QVERIFY(person::click(table->noteField(*first->guid)));
    }
    // Kept for comparison after the scan: p0 in the row that searched, empty in the others. Digits
    // of the barcode that leaked into the search field would change it.
    const QString searchBefore = c.screen->searchField()->text();
    QSignalSpy scanned(table, &VTableStockTakeLines::scanHandled);
    // Stamped as the scanner stamps its keys, however busy the machine is.
    QVERIFY(person::scanBurst(QStringLiteral("6001234567891")));
    // wait() notices signals that come after it is called. The burst may already have been handled
    // by then, so the list is looked at first; otherwise the test would wait ten seconds and fail
    // on a scan that worked.
    QVERIFY(!scanned.isEmpty() || scanned.wait(10000));
    const auto scannedLine = f.takes().lineOfProduct(*take, QStringLiteral("p21"));
    QCOMPARE(scannedLine->actual, 1.0);
    QCOMPARE(c.screen->searchField()->text(), searchBefore);
    if (focus != QLatin1String("searched"))
        QCOMPARE(c.screen->page(), 2);
    // The highlight marks the scanned line, also where the search was hiding it before.
    QVERIFY(table->highlightedLine() == *scannedLine->guid);
    // The line whose field may have had the focus stays uncounted, which shows that no digits of
    // the barcode were taken as its count.
    QVERIFY(!first->counted);
    if (focus == QLatin1String("note"))
        QVERIFY(first->note.value_or(QString()).isEmpty());
    // A second scan, the focus wherever the first left it, counts again.
    QVERIFY(person::scan(QStringLiteral("6001234567891")));
    QTRY_COMPARE_WITH_TIMEOUT(scannedLine->actual, 2.0, 10000);
}

// The codes are short runs of digits that would also pass as a quantity, so their form cannot tell
// a scan from a count. What is left to go by is the speed of the keys.
void TestStockTakeScreens::aShortUnknownCodeScannedIntoACountIsAScan_data()
{
    QTest::addColumn<QString>("code");
    QTest::newRow("three digits") << "123";
    QTest::newRow("four digits") << "4711";
    QTest::newRow("six digits") << "987654";
}

// A short code no product has, scanned while a count field has the focus, is a scan that finds
// nothing: the field keeps what it held and the line stays uncounted. A person typing as many
// digits key by key into the same field counts them.
void TestStockTakeScreens::aShortUnknownCodeScannedIntoACountIsAScan()
{
    QFETCH(QString, code);
    StockTakeFixture f;
    addUsers(f, true);
    const auto take = takeOf(f, 3);
    Counting c;
    QVERIFY(person::show(&c.window));
    VTableStockTakeLines* table = c.screen->countTable();
    const auto line = c.screen->shownLines().front();
    VTextFieldQty* field = table->countField(*line->guid);
    QVERIFY(person::click(field));
    QSignalSpy scanned(table, &VTableStockTakeLines::scanHandled);
    // Sends the code at a scanner's pace into the focused count field. The table has to recognise
    // the burst and take back what the field received, as the 0.00 checked below shows.
    QVERIFY(person::scanBurst(code));
    QVERIFY(!scanned.isEmpty() || scanned.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(toastTitles(&c.window).contains(QStringLiteral("Product Not Found")), 10000);
    QTest::qWait(50);
    QVERIFY(!line->counted);
    QCOMPARE(table->countField(*line->guid)->text(), QStringLiteral("0.00"));
    for (const auto& other : f.takes().linesOf(*take))
        QVERIFY(!other->counted);

    // The same digits from a person, a key at a time.
    QVERIFY(person::typeInto(table->countField(*line->guid), QString()));
    for (const QChar digit : code) {
        // Waiting twice the gap that separates a scanner's keys from a person's puts each key
        // clearly on the person's side, even if a timer runs a little short.
        QTest::qWait(2 * StockTakeScreens::wedgeKeyGapMs);
        QVERIFY(person::type(QString(digit)));
    }
    // Return needs the same distance from the last digit, or the end of the typing could be taken
    // for the end of a scan.
    QTest::qWait(2 * StockTakeScreens::wedgeKeyGapMs);
    QVERIFY(person::pressKey(Qt::Key_Return));
    QTRY_VERIFY(line->counted);
    QCOMPARE(line->actual, code.toDouble());
}

void TestStockTakeScreens::completeAsksAboutUncountedLines()
{
    StockTakeFixture f;
    addUsers(f, true);
    const auto take = takeOf(f, 3);
    Counting c;
    QVERIFY(person::show(&c.window));
    const auto line = c.screen->shownLines().front();
    QVERIFY(person::typeInto(c.screen->countTable()->countField(*line->guid), QStringLiteral("4")));
    // Complete straight from the field: the typed count is part of it; two lines are not counted.
    QVERIFY(person::press(c.screen->action(QStringLiteral("complete"))));
    CustomerConfirmDialog* dialog = nullptr;
    // The lambda stores what it finds, so the pointer is set by the time the wait succeeds. The
    // dialog opens some time after the press because the typed count is taken first, as the next
    // two checks confirm.
    QVERIFY(waitUntil([&] { return (dialog = c.window.findChild<CustomerConfirmDialog*>()) != nullptr; }, 10000));
    QVERIFY(line->counted);
    QCOMPARE(line->actual, 4.0);
    const QString text = dialog->findChild<QLabel*>(QStringLiteral("text"))->text();
    QVERIFY2(text.contains(QStringLiteral("2 products have not been counted (of 3)")), qPrintable(text));
    // The dialog may be deleted once it is answered, and a plain pointer would then dangle. The
    // QPointer becomes null in that case, so the wait accepts a dialog that is gone as well as one
    // that is hidden.
    const QPointer<CustomerConfirmDialog> asked(dialog);
    QVERIFY(person::press(dialog, QStringLiteral("Cancel")));
    QTRY_VERIFY_WITH_TIMEOUT(!asked || !asked->isVisible(), 10000);
    // Leaves time for a completion that started in spite of Cancel to show itself in the take's
    // status or at the backend.
    QTest::qWait(100);
    QCOMPARE(take->status, 0);
    QVERIFY(f.backend()->requestsTo("/stocktake").isEmpty());
    QVERIFY(person::press(c.screen->action(QStringLiteral("complete"))));
    QVERIFY(waitUntil([&] { return (dialog = c.window.findChild<CustomerConfirmDialog*>()) != nullptr; }, 10000));
    QVERIFY(person::press(dialog, QStringLiteral("Complete")));
    QTRY_VERIFY_WITH_TIMEOUT(c.finished, 10000);
    QCOMPARE(take->status, 1);
    // Completion drops the uncounted lines: of three lines the counted one remains. The stock of
    // its product becomes 4, and p01, which nobody counted, keeps its 5 and is not set to 0.
    QCOMPARE(f.takes().linesOf(*take).size(), std::size_t(1));
    QCOMPARE(f.storedOnhand("p00")->onhandQty, 4.0);
    QCOMPARE(f.storedOnhand("p01")->onhandQty, 5.0);
}

// The widths lie on both sides of the change of form: 960 still gives the four buttons and 959
// gives the icons. The offered texts and the object names are separate columns because the narrow
// form uses other widgets, not the same ones made smaller.
void TestStockTakeScreens::headerFollowsTheWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("menuIcon");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("bannerInARow");
    const QStringList wide {"Count Sheet", "Refresh", "Cancel", "Complete"};
    const QStringList icons {"Refresh", "Cancel", "Complete"};
    QTest::newRow("wide") << 1280 << false << wide << QStringList {"countSheet", "refresh", "cancel", "complete"}
                          << true;
    QTest::newRow("at the side menu's breakpoint")
        << 1200 << true << wide << QStringList {"countSheet", "refresh", "cancel", "complete"} << true;
    QTest::newRow("four buttons fit") << 960 << true << wide
                                      << QStringList {"countSheet", "refresh", "cancel", "complete"} << true;
    QTest::newRow("three icons") << 959 << true << icons << QStringList {"refreshIcon", "closeIcon", "completeIcon"}
                                 << false;
    QTest::newRow("phone") << 480 << true << icons << QStringList {"refreshIcon", "closeIcon", "completeIcon"} << false;
}

// The header on the list frame: the menu icon up to the side menu's breakpoint, the back arrow
// always, four buttons from 960 wide and three icons below (the narrow form offers no count
// sheet); the banner's parts stand in a row beside the wide header and stack beside the narrow one.
void TestStockTakeScreens::headerFollowsTheWidth()
{
    QFETCH(int, width);
    QFETCH(bool, menuIcon);
    QFETCH(QStringList, offered);
    QFETCH(QStringList, names);
    QFETCH(bool, bannerInARow);
    StockTakeFixture f;
    addUsers(f, true);
    const auto take = takeOf(f, 3);
    // An older take and a newer tender bring up the moved-stock banner, whose layout is part of
    // what is checked.
    take->createdAt = QDateTime::currentDateTime().addSecs(-60);
    take->save();
    f.box("tenderBox")
        ->add(std::make_shared<Tender>(TenderFields {.guid = "t-1", .updatedAt = QDateTime::currentDateTime()}));
    Counting c(width);
    QTRY_COMPARE(c.screen->header()->isMenuIconShown(), menuIcon);
    QCOMPARE(c.screen->offeredActions(), offered);
    for (const QString& name : names)
        QVERIFY2(c.screen->action(name) && c.screen->action(name)->isVisible(), qPrintable(name));
    // The count sheet's action is missing altogether in the narrow form: the lookup gives null,
    // where a merely hidden button would still be found.
    QCOMPARE(bool(c.screen->action(QStringLiteral("countSheet"))), width >= 960);
    QVERIFY(c.screen->action(QStringLiteral("backChevron"))->isVisible());
    QVERIFY(c.screen->countText().isEmpty());
    QVERIFY(c.screen->isBannerShown());
    auto* banner = c.screen->findChild<QWidget*>(QStringLiteral("movedStockBanner"));
    // The cast gives null unless the layout is a horizontal one, so a banner that stacks its parts
    // in a vertical layout reads as false.
    QCOMPARE(bool(qobject_cast<QHBoxLayout*>(banner->layout())), bannerInARow);
    // From top to bottom: the header, the banner, the overview, the search, the table.
    const auto top = [&](QWidget* widget) { return widget->mapTo(c.screen, QPoint(0, 0)).y(); };
    QVERIFY(top(c.screen->header()) < top(banner));
    QVERIFY(top(banner) < top(c.screen->overview()));
    QVERIFY(top(c.screen->overview()) < top(c.screen->searchField()));
    QVERIFY(top(c.screen->searchField()) < top(c.screen->countTable()));

    // The back arrow asks before the take is discarded.
    QTest::mouseClick(c.screen->action(QStringLiteral("backChevron")), Qt::LeftButton);
    // Asking is as far as it goes: the screen has not closed and the take is still in progress as
    // long as the question has no answer.
    QTRY_VERIFY(c.window.findChild<CustomerConfirmDialog*>());
    QCOMPARE(c.closed, 0);
    QVERIFY(f.takes().takeInProgress());
}

// While a refresh runs its panel stands in for the overview, the search and the table, every
// action is held, and afterwards the same table shows the counts made before it.
void TestStockTakeScreens::refreshShowsItsPanelAndKeepsTheCounts()
{
    StockTakeFixture f;
    addUsers(f, true);
    const auto take = takeOf(f, 12);
    Counting c;
    VTableStockTakeLines* table = c.screen->countTable();
    const auto line = c.screen->shownLines().front();
    // The count is made before the refresh, so that a refresh which rebuilt the lines or reset the
    // fields would lose it in plain sight.
    table->submitCount(*line->guid, QStringLiteral("4"));
    QTRY_COMPARE(line->actual, 4.0);
    // Slows the on-hand answer by 400 ms. Without it the refresh could be over before the checks
    // of the panel and the held actions have looked.
    f.backend()->setFault("/onhand", DevBackend::delayFault(400));
    // The quick refresh (the narrow header's): the on-hand download without the health check first.
    c.screen->refresh(StockTakeCountScreen::RefreshKind::quick);
    QVERIFY(c.screen->panelInPlaceOfList() && c.screen->panelInPlaceOfList()->isVisible());
    QVERIFY(c.screen->isBusy());
    QVERIFY(!c.screen->overview()->isVisible());
    QVERIFY(!c.screen->searchField()->isVisible());
    QVERIFY(!c.screen->body()->isVisible());
    for (const char* name : {"countSheet", "refresh", "cancel", "complete", "backChevron"})
        QVERIFY2(!c.screen->action(QString::fromLatin1(name))->isEnabled(), name);
    QTRY_VERIFY_WITH_TIMEOUT(!c.screen->isBusy(), 10000);
    QVERIFY(!c.screen->panelInPlaceOfList());
    QVERIFY(c.screen->overview()->isVisible());
    QVERIFY(c.screen->searchField()->isVisible() && c.screen->searchField()->isEnabled());
    // Compares pointers: it must be the same table widget as before the refresh and not a new one
    // with the same contents.
    QCOMPARE(c.screen->countTable(), table);
    QCOMPARE(c.screen->pageText(), QStringLiteral("Page 1 of 2"));
    QCOMPARE(table->countField(*line->guid)->text(), QStringLiteral("4.00"));
    QCOMPARE(f.takes().lineOfProduct(*take, *line->productGuid)->actual, 4.0);
    for (const char* name : {"countSheet", "refresh", "cancel", "complete", "backChevron"})
        QVERIFY2(c.screen->action(QString::fromLatin1(name))->isEnabled(), name);
}

// The table's rows are refilled for each page: every page shows its own lines, their counts and
// nothing of the page before, and only the scanned line's row is tinted.
void TestStockTakeScreens::everyPageShowsItsOwnLines()
{
    StockTakeFixture f;
    addUsers(f, true);
    const auto take = takeOf(f, 23);
    Counting c;
    VTableStockTakeLines* table = c.screen->countTable();
    // The lines of the whole take in the order of the pages, not just those on the screen. A
    // line's page is its index divided by 10 and its row is the remainder, so shown[12] is on the
    // second page in the third row.
    const auto shown = c.screen->shownLines();
    table->submitCount(*shown[1]->guid, QStringLiteral("3"));
    // This line is not on the page being shown and has no field. The count still reaches it,
    // because a count is addressed by the line's guid and not by a row.
    table->submitCount(*shown[12]->guid, QStringLiteral("8"));
    QTRY_VERIFY(shown[1]->counted && shown[12]->counted);
    const auto checkPage = [&](int page) {
        c.screen->goToPage(page);
        QCOMPARE(c.screen->page(), page);
        const auto& lines = table->lines();
        // For page 2 this is 23 - 20 = 3 lines; for the first two pages the limit of 10 applies.
        QCOMPARE(int(lines.size()), std::min(10, 23 - page * 10));
        for (int row = 0; row < table->table()->rowCount(); ++row) {
            QWidget* rowWidget = table->table()->rowWidget(row);
            // The table keeps its rows when a page has fewer lines. The spare ones must be hidden,
            // or the last page would still show seven lines of the page before.
            if (row >= int(lines.size())) {
                QVERIFY(rowWidget->isHidden());
                continue;
            }
            QVERIFY(!rowWidget->isHidden());
            const auto& line = lines[std::size_t(row)];
            QCOMPARE(line, shown[std::size_t(page * 10 + row)]);
            QCOMPARE(table->countField(*line->guid)->text(), QString::number(line->actual.value_or(0), 'f', 2));
            // The field sits two levels below its row. This ties the guid to the row it is drawn
            // in, so a lookup that pointed to another row's field after a refill would fail here.
            QCOMPARE(table->countField(*line->guid)->parentWidget()->parentWidget(), rowWidget);
            const auto product = f.takes().lineByGuid(line->guid)->productGuid;
            QCOMPARE(rowWidget->findChild<QLabel*>(QStringLiteral("productName"))->text(),
                service<ProductBloc>().productByGuid(product)->name.value_or(QString()));
        }
        // Fields of lines off the page are not offered.
        for (const auto& line : shown) {
            if (std::find(lines.begin(), lines.end(), line) == lines.end())
                QVERIFY(!table->countField(*line->guid));
        }
    };
    // The order matters: going from page 0 to the short page 2 hides rows, and going on to page 1
    // has to show them again with new contents. The return to page 0 shows that its counts come
    // back too.
    for (const int page : {0, 2, 1, 0})
        checkPage(page);
    QCOMPARE(table->countField(*shown[1]->guid)->text(), QStringLiteral("3.00"));
    // A search that finds nothing shows the empty panel; clearing it shows the first page again.
    c.screen->searchField()->setText(QStringLiteral("no such product"));
    c.screen->runSearch();
    QVERIFY(c.screen->isEmptyCardShown());
    QVERIFY(table->lines().empty());
    c.screen->searchField()->clear();
    c.screen->runSearch();
    QVERIFY(!c.screen->isEmptyCardShown());
    QCOMPARE(c.screen->countTable(), table);
    checkPage(0);

    // Goes through hidden rows as well, so a tint left behind on a reused row is counted even when
    // the row cannot be seen.
    const auto tinted = [&] {
        int rows = 0;
        for (int row = 0; row < table->table()->rowCount(); ++row)
            rows += table->table()->rowWidget(row)->autoFillBackground() ? 1 : 0;
        return rows;
    };
    // The indexes move the highlight in two ways: from 21 to 4 it changes page, from the third to
    // the first, and from 4 to 5 it moves one row down on the same page, where the old row must
    // lose its tint.
    for (const int index : {21, 4, 5}) {
        QSignalSpy scanned(table, &VTableStockTakeLines::scanHandled);
        const auto product = service<ProductBloc>().productByGuid(shown[std::size_t(index)]->productGuid);
        table->handleScannedCode(*product->sku);
        QVERIFY(!scanned.isEmpty() || scanned.wait(10000));
        QCOMPARE(c.screen->page(), index / 10);
        QCOMPARE(table->highlightedLine(), *shown[std::size_t(index)]->guid);
        QCOMPARE(tinted(), 1);
        QVERIFY(table->table()->rowWidget(index % 10)->autoFillBackground());
    }
    QCOMPARE(f.takes().lineOfProduct(*take, *shown[21]->productGuid)->actual, 1.0);
}

void TestStockTakeScreens::actionsAreHeldWhileCompleting()
{
    StockTakeFixture f;
    addUsers(f, true);
    const auto take = takeOf(f, 2);
    // Counting one of two lines leaves a line open, so that the question about uncounted lines
    // comes up before anything is completed.
    awaitTask(f.takes().updateStockTakeLine(take, f.takes().linesOf(*take).front(), 1));
    // The take's upload is slowed by 300 ms to keep the completion running while the checks below
    // look at the held actions.
    f.backend()->setFault("/stocktake", DevBackend::delayFault(300));
    Counting c;
    c.screen->complete(true);
    // One line of two is not counted: the question comes first.
    CustomerConfirmDialog* dialog = nullptr;
    QVERIFY(waitUntil([&] { return (dialog = c.window.findChild<CustomerConfirmDialog*>()) != nullptr; }, 10000));
    // The screen is not busy while the question is open. Its actions are held from the answer on,
    // when the work begins.
    QVERIFY(!c.screen->isBusy());
    dialog->confirm();
    QTRY_VERIFY_WITH_TIMEOUT(c.screen->isBusy(), 10000);
    for (const char* name : {"complete", "refresh", "cancel", "backChevron", "bannerRefresh"})
        QVERIFY2(!c.screen->action(QString::fromLatin1(name))->isEnabled(), name);
    // A second Complete and a Refresh while the first runs start nothing.
    c.screen->complete(true);
    c.screen->refresh(StockTakeCountScreen::RefreshKind::local);
    c.screen->askToDiscard();
    QTRY_VERIFY_WITH_TIMEOUT(c.finished, 10000);
    QCOMPARE(c.finished->status, 1);
    QCOMPARE(f.backend()->requestsTo("/stocktake").size(), 1);
    // The line goes with the upload pass the completion starts.
    QTRY_COMPARE_WITH_TIMEOUT(f.backend()->requestsTo("/stocktakelines").size(), 1, 10000);
    // Time for a second sending of the line to arrive. The count of 1 above would be satisfied by
    // the first request even if another followed it.
    QTest::qWait(200);
    QCOMPARE(f.backend()->requestsTo("/stocktakelines").size(), 1);
    // The discard asked for during the completion came to nothing: the take is still stored.
    QVERIFY(f.takes().takeByGuid(take->guid));
}

void TestStockTakeScreens::completingNeedsThePermissionOrAPin()
{
    StockTakeFixture f;
    addUsers(f, false);
    const auto take = takeOf(f, 1);
    // The take's single line is counted, so no question about uncounted lines stands before the
    // PIN dialog. The 9 differs from the 5 on hand, so a completion that went through would be
    // seen in the stock.
    awaitTask(f.takes().updateStockTakeLine(take, f.takes().linesOf(*take).front(), 9));
    Counting c;
    c.screen->complete(false);
    ManagerPinDialog* dialog = nullptr;
    QVERIFY(waitUntil([&] { return (dialog = c.window.findChild<ManagerPinDialog*>()) != nullptr; }, 10000));
    QTest::mouseClick(dialog->cancelButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!c.screen->isBusy(), 10000);
    QCOMPARE(take->status, 0);
    QCOMPARE(f.storedOnhand("p00")->onhandQty, 5.0);
    QVERIFY(f.backend()->requestsTo("/stocktake").isEmpty());
}

// The first two rows fail after the take was completed on the till: its status is 1 and it counts
// as not sent. The last fails before that: the status stays 0 and nothing goes to the backend. A 1
// under posts stands for at least one request and not for an exact number.
void TestStockTakeScreens::aFailedCompletionIsToldInTheTillsWords_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("words");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("posts");
    QTest::newRow("refused by the backend") << "refused"
                                            << "Stock Take Not Sent"
                                            << "the backend did not accept it" << 1 << 1;
    QTest::newRow("connection dropped") << "dropped"
                                        << "Stock Take Not Sent"
                                        << "the backend could not be reached" << 1 << 1;
    QTest::newRow("not stored on the till") << "local"
                                            << "Stock Take Not Completed"
                                            << "could not be stored on this till" << 0 << 0;
}

void TestStockTakeScreens::aFailedCompletionIsToldInTheTillsWords()
{
    QFETCH(QString, fault);
    QFETCH(QString, title);
    QFETCH(QString, words);
    QFETCH(int, status);
    QFETCH(int, posts);
    // A database error as a backend may return it. The person at the till must not see its text,
    // while the log must hold it word for word.
    const QByteArray reply = R"({"error":"SQLSTATE[23000]: Integrity constraint violation: 1062 stocktake_guid"})";
    StockTakeFixture f;
    addUsers(f, true);
    const auto take = takeOf(f, 1);
    awaitTask(f.takes().updateStockTakeLine(take, f.takes().linesOf(*take).front(), 5));
    Counting c;
    if (fault == QLatin1String("refused"))
        f.backend()->setFault("/stocktake", DevBackend::statusFault(500, reply));
    else if (fault == QLatin1String("dropped"))
        f.backend()->setFault("/stocktake", DevBackend::fault(DevBackend::FaultKind::dropConnection));
    else
        QVERIFY(QDir(localStore().folder()).mkdir(StockTakeBloc::completionMarkerFile()));
    // The capture starts before the press, so that it also gets what is logged early in the
    // completion.
    BackendLogCapture log;
    QVERIFY(person::press(c.screen->action(QStringLiteral("complete"))));
    VToastCard* card = nullptr;
    QVERIFY(waitUntil(
        [&] {
            for (VToastCard* shown : c.window.findChildren<VToastCard*>()) {
                // Other toasts may be on the window too, so the card is picked by its title. The
                // pointer is kept because the message is checked next.
                if (shown->content().title == title)
                    card = shown;
            }
            return card != nullptr;
        },
        5000));
    QVERIFY2(card->content().message.contains(words), qPrintable(card->content().message));
    QVERIFY2(!card->content().message.contains(QStringLiteral("SQLSTATE")), qPrintable(card->content().message));
    QVERIFY(!toastTitles(&c.window).contains(QStringLiteral("Stock Take Complete")));
    QCOMPARE(take->status, status);
    // The upload pass the completion starts may send the take again meanwhile.
    QCOMPARE(f.backend()->requestsTo("/stocktake").isEmpty(), posts == 0);
    // The backend's reply stays in the log for whoever looks into it.
    if (fault == QLatin1String("refused"))
        QVERIFY(log.anyContains(QString::fromUtf8(reply)));
}

void TestStockTakeScreens::discardNeedsThePermissionOrAPin_data()
{
    QTest::addColumn<bool>("allowed");
    QTest::newRow("with the right") << true;
    QTest::newRow("without it") << false;
}

// Discarding throws the counts away: the back arrow asks, then the right or a manager's PIN.
void TestStockTakeScreens::discardNeedsThePermissionOrAPin()
{
    QFETCH(bool, allowed);
    StockTakeFixture f;
    addUsers(f, allowed);
    const auto take = takeOf(f, 2);
    // One line holds a count of 3, so there is something to lose. The end of the test checks that
    // a cancelled PIN leaves that very count in place.
    awaitTask(f.takes().updateStockTakeLine(take, f.takes().linesOf(*take).front(), 3));
    Counting c;
    QVERIFY(person::show(&c.window));
    QVERIFY(person::press(c.screen->action(QStringLiteral("backChevron"))));
    CustomerConfirmDialog* question = nullptr;
    QVERIFY(waitUntil([&] { return (question = c.window.findChild<CustomerConfirmDialog*>()) != nullptr; }, 10000));
    QVERIFY(person::press(question, QStringLiteral("Delete")));
    if (allowed) {
        QTRY_COMPARE_WITH_TIMEOUT(c.closed, 1, 10000);
        QVERIFY(!f.takes().takeByGuid(take->guid));
        return;
    }
    ManagerPinDialog* pin = nullptr;
    QVERIFY(waitUntil([&] { return (pin = c.window.findChild<ManagerPinDialog*>()) != nullptr; }, 10000));
    // Without the right, confirming the question is not enough. Cancelling the PIN ends the
    // attempt, after which the screen is free again and the take is unchanged.
    QVERIFY(person::press(pin->cancelButton()));
    QTRY_VERIFY_WITH_TIMEOUT(!c.screen->isBusy(), 10000);
    QCOMPARE(c.closed, 0);
    QVERIFY(f.takes().takeByGuid(take->guid));
    QCOMPARE(f.takes().linesOf(*take).front()->actual, 3.0);
}

// 699 and 700 lie on the two sides of the modal's width: at exactly 700 the cards still stand side
// by side.
void TestStockTakeScreens::startModalStacksBelowItsWidth_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("stacked");
    QTest::newRow("phone") << 480 << true;
    QTest::newRow("just under the modal") << 699 << true;
    QTest::newRow("the modal's width") << 700 << false;
    QTest::newRow("wide") << 1280 << false;
}

// The type cards stand side by side where the 700-pixel modal fits, and stack where it does not.
void TestStockTakeScreens::startModalStacksBelowItsWidth()
{
    QFETCH(int, width);
    QFETCH(bool, stacked);
    StockTakeFixture f;
    addUsers(f, true);
    QWidget window;
    window.resize(width, 900);
    auto* modal = new StocktakeTypeScreen([] {}, &window);
    window.show();
    modal->toggleStocktakeType();
    QWidget* full = nullptr;
    QWidget* partial = nullptr;
    // The lookups are part of the condition, so they are repeated with each try. Both cards may
    // not exist yet just after the type is changed, and a lookup made once beforehand could stay
    // null.
    QTRY_VERIFY((full = modal->findChild<QWidget*>(QStringLiteral("fullCount")))
        && (partial = modal->findChild<QWidget*>(QStringLiteral("partialCount"))) && partial->isVisible());
    const QPoint a = full->mapTo(modal, QPoint(0, 0));
    const QPoint b = partial->mapTo(modal, QPoint(0, 0));
    // In a row the cards share their top and differ in their left edge; stacked, it is the other
    // way round. Checking both also rules out cards that lie on top of each other or stand
    // diagonally.
    QCOMPARE(a.y() == b.y(), !stacked);
    QCOMPARE(a.x() == b.x(), stacked);
}

// One modal goes through its refusals in turn, so the order of the steps counts. The type changes
// with each toggle: partial for the first check, full and back to partial for the dropped choice,
// and full again for the last. The started callback must not be called by any of them.
void TestStockTakeScreens::startModalRefuses()
{
    StockTakeFixture f;
    addUsers(f, true);
    f.product("p1");
    QWidget window;
    window.resize(1280, 800);
    int started = 0;
    auto* modal = new StocktakeTypeScreen([&] { ++started; }, &window);
    window.show();
    // A partial count with neither a category nor a brand.
    modal->toggleStocktakeType();
    modal->start();
    QTRY_VERIFY_WITH_TIMEOUT(toastTitles(&window).contains(QStringLiteral("Check that all fields are filled")), 10000);
    QCOMPARE(f.box("stockTakeBox")->length(), 0);
    // A choice of the empty value is refused.
    modal->chooseCategory(QString());
    QVERIFY(!modal->categoryGuid());
    // A choice the pickers no longer show (they are made again for a partial count) is not kept.
    modal->chooseCategory(QStringLiteral("c1"));
    modal->toggleStocktakeType();
    modal->toggleStocktakeType();
    QVERIFY(!modal->categoryGuid());
    // The choice is made again because the toggles dropped it. Without it, start() would stop at
    // the missing fields and not get as far as finding the backend unreachable.
    modal->chooseCategory(QStringLiteral("c1"));
    // Offline: nothing is made.
    f.backend()->setRefusingConnections(true);
    modal->start();
    QTRY_VERIFY_WITH_TIMEOUT(toastTitles(&window).contains(QStringLiteral("Offline")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(!modal->isLoading(), 10000);
    QCOMPARE(f.box("stockTakeBox")->length(), 0);
    f.backend()->setRefusingConnections(false);
    // A take in progress: a second start is refused.
    awaitTask(f.takes().createFullStockTake());
    modal->toggleStocktakeType();
    modal->start();
    QTRY_VERIFY_WITH_TIMEOUT(toastTitles(&window).contains(QStringLiteral("Stock Take In Progress")), 10000);
    QCOMPARE(f.box("stockTakeBox")->length(), 1);
    QCOMPARE(started, 0);
}

// The modal closed while a big take is being made: the take is still handed on to be counted, and
// with all its lines.
void TestStockTakeScreens::startModalClosedWhileTheTakeIsMade()
{
    StockTakeFixture f;
    addUsers(f, true);
    // Two full batches and ten more products need a third batch, so making the lines takes several
    // steps and the modal can be closed between them.
    const int products = int(StockTakeBloc::kScanBatch) * 2 + 10;
    std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> many;
    for (int i = 0; i < products; ++i) {
        const QString guid = QStringLiteral("bulk-%1").arg(i);
        // The backend's products, as the download stores them.
        auto product = std::make_shared<Product>(ProductFields {.guid = guid,
            .name = guid,
            .live = QStringLiteral("1"),
            .sku = guid.toUpper(),
            .type = 1,
            .isPhysical = 1,
            .createdAt = QDateTime::currentDateTime()});
        // Marked as already uploaded, so an upload pass has none of these products to send while
        // the take is being made.
        product->isUploaded = true;
        product->isSynced = true;
        // The keys start at a million to stay clear of those the box has given to other records.
        // Collecting the products first lets putAll store them in one go.
        many.emplace_back(BoxKey(1'000'000 + i), std::move(product));
    }
    f.box("productBox")->putAll(many);
    QWidget window;
    window.resize(1280, 800);
    int started = 0;
    // Should the modal have deleted itself by the time it is closed below, this pointer is null,
    // and deleting null does nothing.
    QPointer<StocktakeTypeScreen> modal = new StocktakeTypeScreen([&] { ++started; }, &window);
    window.show();
    modal->start();
    // The take is in the box before the making of it is over. Closing the modal at this point
    // means closing it between the take and its start callback.
    QVERIFY(waitUntil([&] { return f.box("stockTakeBox")->length() == 1; }, 10000));
    delete modal.data();
    QTRY_COMPARE_WITH_TIMEOUT(started, 1, 20000);
    const auto take = f.takes().takeInProgress();
    QVERIFY(take);
    // The count of lines shows that closing the modal did not cut the work short after the first
    // batch.
    QCOMPARE(int(f.takes().linesOf(*take).size()), products);
}

void TestStockTakeScreens::hubResumesOnlyOneTake()
{
    StockTakeFixture f;
    addUsers(f, true);
    auto paused = std::make_shared<StockTake>(
        StockTakeFields {.guid = "paused", .sguid = kSite, .status = 2, .updatedAt = QDateTime::currentDateTime()});
    f.box("stockTakeBox")->add(paused);
    // The take says 3 while its one line says 2. The two disagree on purpose: the figure shown
    // later tells whether the detail added up the lines or repeated the stored total.
    auto done = std::make_shared<StockTake>(StockTakeFields {
        .guid = "done", .sguid = kSite, .actual = 3, .status = 1, .updatedAt = QDateTime::currentDateTime()});
    f.box("stockTakeBox")->add(done);
    auto counted = std::make_shared<StockTakeLine>(
        StockTakeLineFields {.guid = "l-1", .stocktakeGuid = "done", .expected = 1, .actual = 2});
    counted->counted = true;
    // Takes the backend already holds: the upload pass that the detail's health check may start
    // has nothing of theirs to mark, so a write below is the detail's own.
    paused->isUploaded = paused->isSynced = true;
    done->isUploaded = done->isSynced = true;
    counted->isUploaded = counted->isSynced = true;
    f.box("stockTakeLineBox")->add(counted);
    f.product("p1");
    awaitTask(f.takes().createFullStockTake());
    InventoryScreen hub;
    hub.resize(1400, 900);
    hub.show();
    QCOMPARE(hub.selectedTab(), int(InventoryScreen::stockTake));
    // With a take in progress the hub opens the counting screen by itself, without anyone choosing
    // it.
    QTRY_VERIFY(qobject_cast<StockTakeCountScreen*>(hub.content()));
    // While a take is counted, a paused one stays paused.
    hub.openStockTake(paused);
    QCOMPARE(paused->status, 2);
    QVERIFY(toastTitles(&hub).contains(QStringLiteral("Stock Take In Progress")));
    // A completed take's detail computes its figures and never rewrites the take.
    QSignalSpy writes(f.box("stockTakeBox"), &Box::keysWritten);
    hub.openStockTake(done);
    StockTakeDetailScreen* detail = nullptr;
    QTRY_VERIFY((detail = qobject_cast<StockTakeDetailScreen*>(hub.content())) != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!detail->isLoading(), 10000);
    // 2.00 is the sum of the lines, not the 3 stored in the take, and the next check shows that
    // the stored 3 was not corrected either.
    QCOMPARE(detail->overview()->figure(QStringLiteral("Actual")), QStringLiteral("2.00"));
    QCOMPARE(done->actual, 3.0);
    QCOMPARE(writes.count(), 0);
}

void TestStockTakeScreens::listPagesAndSearch()
{
    StockTakeFixture f;
    addUsers(f, true);
    const QDateTime base(QDate(2025, 3, 4), QTime(10, 15));
    // 51 takes are one more than a page of 50. Each is a day older than the one before it, so t0
    // is the newest and has to stand first. It is also the one take at site s-2, which the
    // searches by site name use to tell it from the other 50.
    for (int i = 0; i < 51; ++i)
        f.box("stockTakeBox")
            ->add(std::make_shared<StockTake>(StockTakeFields {.guid = QStringLiteral("t%1").arg(i),
                .sguid = i == 0 ? QStringLiteral("s-2") : kSite,
                .type = i % 2,
                .status = 1,
                .updatedAt = base.addDays(-i)}));
    QWidget window;
    window.resize(1400, 900);
    auto* layout = new QVBoxLayout(&window);
    auto* list = new StockTakeManageScreen([] {}, [] {}, [](std::shared_ptr<StockTake>) {}, &window);
    layout->addWidget(list);
    window.show();
    // "Choose a Date" stands over the range field, 250 pixels wide.
    auto* rangeLabel = list->findChild<QLabel*>(QStringLiteral("dateRangeLabel"));
    QVERIFY(rangeLabel);
    QCOMPARE(rangeLabel->text(), QStringLiteral("Choose a Date"));
    QCOMPARE(list->findChild<QWidget*>(QStringLiteral("dateRangeFilter"))->maximumWidth(), 250);
    {
        // Its clear button empties the range and says so in the log.
        auto* range = list->findChild<VDatePickerField*>(QStringLiteral("dateRangeFilter"));
        QVERIFY(range && range->clearButton());
        // Captures just this logging category, starting before the button's action, and is limited
        // to this block so that it does not gather the log of the rest of the test.
        LogCapture log({"tuvane.helpers"});
        range->setText(QStringLiteral("2025-03-01 to 2025-03-04"));
        range->clear();
        QVERIFY2(log.contains(QStringLiteral("Pressed clear")), qPrintable(log.lines().join('\n')));
    }
    QCOMPARE(list->pageText(), QStringLiteral("Page 1 of 2"));
    QCOMPARE(list->takesShown().front()->guid, QStringLiteral("t0"));
    // The date is searched as text. 4 March 2025 is the day of t0 and of no other take, since the
    // takes are a day apart.
    QCOMPARE(StockTakeManageScreen::filtered(QStringLiteral("2025-03-04"), {}, {}).size(), std::size_t(1));
    // BEACH finds the take at s-2, t0, in spite of the capitals; main road, further down, finds
    // the 50 at the other site.
    QCOMPARE(StockTakeManageScreen::filtered(QStringLiteral("BEACH"), {}, {}).size(), std::size_t(1));
    // The range holds its edges: t1 and t2 lie on them, t3 just outside.
    QCOMPARE(StockTakeManageScreen::filtered(QString(), base.addDays(-2), base.addDays(-1)).size(), std::size_t(2));
    // Starting one second later puts t2 just outside the range, which leaves t1, still on the
    // upper edge.
    QCOMPARE(StockTakeManageScreen::filtered(QString(), base.addDays(-2).addSecs(1), base.addDays(-1)).size(),
        std::size_t(1));
    QTest::keyClicks(list->searchField(), QStringLiteral("main road"));
    // The search runs on a timer after the last key: late on a busy machine.
    QTRY_COMPARE_WITH_TIMEOUT(int(list->shown().size()), 50, 10000);
    QCOMPARE(list->pageText(), QStringLiteral("Page 1 of 1"));
    if (qEnvironmentVariableIsSet("TUVANE_SCREENSHOTS"))
        saveScreenshot(&window, QStringLiteral("stock-take-list"));
}

// The count table and the completed take's detail show each product's own picture.
void TestStockTakeScreens::bothTablesShowTheProductsPictures()
{
    auto pictures = std::make_shared<SolidPictures>();
    VImageFetcher::setDefault(pictures);
    VImageCache::clear();
    {
        // The fixture and the windows live in this inner block, so they are gone before the
        // default fetcher is taken away at the end.
        StockTakeFixture f;
        addUsers(f, true);
        f.product("p1", {.imagePath = QStringLiteral("https://img.test/green.png")});
        f.product("p2");
        f.onhand("p1", 5);
        QVERIFY(awaitTask(f.takes().createFullStockTake()));
        const auto take = f.takes().takeInProgress();
        {
            Counting c;
            QTRY_VERIFY(pictures->asked.contains(QStringLiteral("https://img.test/green.png")));
            // p2 has no picture path and must not cause a request, so one address is the whole
            // list.
            QCOMPARE(pictures->asked.size(), 1);
        }
        // Counting the line keeps it in the completed take, as completion drops uncounted lines.
        // The detail then still has a product with a picture to show.
        awaitTask(f.takes().updateStockTakeLine(take, f.takes().linesOf(*take).front(), 3));
        QVERIFY(awaitTask(f.takes().completeStockTake(take)).completedLocally);
        // The counting screen has already loaded this picture. With the cache and the list
        // emptied, a new request can come only from the detail screen.
        VImageCache::clear();
        pictures->asked.clear();
        QWidget window;
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(new StockTakeDetailScreen(
            take, [] {}, [] {}, &window));
        window.show();
        QTRY_VERIFY_WITH_TIMEOUT(pictures->asked.contains(QStringLiteral("https://img.test/green.png")), 10000);
    }
    VImageFetcher::setDefault(nullptr);
}

void TestStockTakeScreens::pictures_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

// Pictures of every stock-take screen to look at, light and dark; only when TUVANE_SCREENSHOTS
// names a folder.
void TestStockTakeScreens::pictures()
{
    // Skips before the theme is touched, so an ordinary run of the tests leaves no trace of this
    // one.
    if (!qEnvironmentVariableIsSet("TUVANE_SCREENSHOTS"))
        QSKIP("Pictures only when TUVANE_SCREENSHOTS names a folder");
    QFETCH(bool, dark);
    const QString theme = dark ? QStringLiteral("-dark") : QStringLiteral("-light");
    // Applied before the widgets are made, so they are built in the theme they are pictured in. It
    // stays set beyond this test, which is why the light theme is put back at the end.
    applyTheme(dark ? darkTheme() : lightTheme());
    {
        StockTakeFixture f;
        addUsers(f, true);
        for (int i = 0; i < 14; ++i) {
            const QString guid = QStringLiteral("p%1").arg(i, 2, 10, QLatin1Char('0'));
            ProductFields fields;
            fields.name = QStringLiteral("Product %1 Sparkling Water 500ml").arg(i + 1);
            f.product(guid, fields);
            f.onhand(guid, 5 + i);
        }
        awaitTask(f.takes().createFullStockTake());
        const auto take = f.takes().takeInProgress();
        take->createdAt = QDateTime::currentDateTime().addSecs(-60);
        take->save();
        const auto lines = f.takes().linesOf(*take);
        // One count above and one below what is expected, so that the pictures show a difference
        // of each kind: 7 where 5 is expected, and 4 where 6 is.
        awaitTask(f.takes().updateStockTakeLine(take, lines[0], 7));
        awaitTask(f.takes().updateStockTakeLine(take, lines[1], 4));
        f.takes().updateStockTakeLineNote(lines[1], QStringLiteral("Two damaged"));
        f.box("tenderBox")
            ->add(std::make_shared<Tender>(TenderFields {.guid = "t-1", .updatedAt = QDateTime::currentDateTime()}));
        // The two widths fall on either side of 960, which gives a picture of the header with its
        // four buttons and one with its icons.
        for (const int width : {1280, 480}) {
            Counting c(width);
            QTest::qWait(100);
            saveScreenshot(&c.window, QStringLiteral("stock-take-count-%1%2").arg(width).arg(theme));
        }
        // Stored after the first pictures were taken: the same take is now shown blind, by screens
        // made anew.
        f.box("generalSettingBox")
            ->add(std::make_shared<GeneralSetting>(GeneralSettingFields {.guid = "g-1",
                .cguid = "c-1",
                .sguid = kSite,
                .setting = "blind_stocktake",
                .value = "1",
                .active = 1}));
        for (const int width : {1280, 480}) {
            Counting c(width);
            QTest::qWait(100);
            saveScreenshot(&c.window, QStringLiteral("stock-take-count-blind-%1%2").arg(width).arg(theme));
        }
    }
    {
        StockTakeFixture f;
        addUsers(f, true);
        f.product(QStringLiteral("p1"));
        QWidget window;
        window.resize(1280, 800);
        auto* modal = new StocktakeTypeScreen([] {});
        window.show();
        SlideUpModal::open(&window, modal, SlideUpModal::Dismiss::byTapOutside);
        // Lets the modal finish sliding in, so that the picture does not catch it halfway.
        QTest::qWait(400);
        saveScreenshot(&window, QStringLiteral("stock-take-start%1").arg(theme));
        modal->toggleStocktakeType();
        QTest::qWait(300);
        saveScreenshot(&window, QStringLiteral("stock-take-start-partial%1").arg(theme));
    }
    {
        StockTakeFixture f;
        addUsers(f, true);
        const QDateTime base(QDate(2025, 3, 4), QTime(10, 15));
        for (int i = 0; i < 6; ++i)
            f.box("stockTakeBox")
                ->add(std::make_shared<StockTake>(StockTakeFields {.guid = QStringLiteral("t%1").arg(i),
                    .sguid = kSite,
                    .type = i % 2,
                    .expected = 120.0 + i,
                    .actual = 118.0 + i,
                    .status = i == 1 ? 2 : 1,
                    .updatedAt = base.addDays(-i)}));
        for (const int width : {1400, 480}) {
            QWidget window;
            window.resize(width, 800);
            auto* layout = new QVBoxLayout(&window);
            layout->addWidget(new StockTakeManageScreen([] {}, [] {}, [](std::shared_ptr<StockTake>) {}, &window));
            window.show();
            QTest::qWait(150);
            saveScreenshot(&window, QStringLiteral("stock-take-list-%1%2").arg(width).arg(theme));
        }
        auto done = f.box("stockTakeBox")->valuesAs<StockTake>().front();
        // The differences come out as -1, 0 and 1, so the three lines show a shortage, a match and
        // a surplus; the first also carries a note.
        for (int i = 0; i < 3; ++i) {
            const QString guid = QStringLiteral("p%1").arg(i);
            ProductFields fields;
            fields.name = QStringLiteral("Rooibos Tea %1").arg(i + 1);
            f.product(guid, fields);
            auto line = std::make_shared<StockTakeLine>(StockTakeLineFields {.guid = QStringLiteral("l%1").arg(i),
                .stocktakeGuid = done->guid,
                .productGuid = guid,
                .expected = 10.0,
                .actual = 9.0 + i,
                .difference = i - 1.0,
                .note = i == 0 ? std::optional<QString>(QStringLiteral("Shelf 3")) : std::nullopt});
            // The counted mark is not among the fields given above and has to be set by itself; an
            // actual quantity alone does not make a line counted.
            line->counted = true;
            f.box("stockTakeLineBox")->add(line);
        }
        for (const int width : {1400, 480}) {
            QWidget window;
            window.resize(width, 800);
            auto* layout = new QVBoxLayout(&window);
            auto* detail = new StockTakeDetailScreen(
                done, [] {}, [] {}, &window);
            layout->addWidget(detail);
            window.show();
            // The page text is ready once the detail has loaded its lines, so the picture is not
            // taken of a screen that is still loading.
            QTRY_COMPARE_WITH_TIMEOUT(detail->pageText(), QStringLiteral("Page 1 of 1"), 8000);
            QTest::qWait(150);
            saveScreenshot(&window, QStringLiteral("stock-take-detail-%1%2").arg(width).arg(theme));
        }
    }
    applyTheme(lightTheme());
}

// Supplies the main function with the application object that widgets need. The moc file is
// included after it because the class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_MAIN(TestStockTakeScreens)
#include "test_stock_take_screens.moc"
