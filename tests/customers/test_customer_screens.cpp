/*
 * Drives the customer list, editor, pickers and editor modal through real widgets and checks what
 * reaches the local store and the backend. Tests that need records or requests begin with a
 * CustomersFixture, declared before the windows so that it is destroyed after them. Widgets are
 * found by object name and pressed through small helpers, while file pickers, folders and openers
 * are replaced by fakes that hand back prepared answers or note what they were asked. Screens
 * answer through the event loop, so results that arrive later are polled with QTRY macros, and a
 * short fixed wait comes before some checks that nothing happened.
 */
#include "app/root_stack.h"
#include "blocs/local_config_bloc.h"
#include "components/customer_confirm_dialog.h"
#include "components/image_pickers/image_file_picker.h"
#include "components/searchable_dropdown/custom_search_bar.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "components/slide_up_modal.h"
#include "components/themes.h"
#include "components/v_dropdown_communities.h"
#include "components/v_dropdown_customer_detailed.h"
#include "components/v_palette.h"
#include "components/v_switch.h"
#include "components/v_table_customers.h"
#include "components/v_toast_service.h"
#include "customers_fixture.h"
#include "flows/customers/customer_table_model.h"
#include "output/impex/impex_files.h"
#include "platform/file_opener.h"
#include "platform/file_picker.h"
#include "platform/folders.h"
#include "screens/customers/customer_editor_screen.h"
#include "screens/customers/customer_editor_view.h"
#include "screens/customers/customer_picture_box.h"
#include "screens/customers/customers_editor_modal.h"
#include "screens/customers/customers_manage_screen.h"
#include "screens/customers/customers_section.h"
#include "store/box.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

// Lets a shared Community travel through a QtTest data table, whose cells are stored as QVariant;
// detailedEntries fetches its record this way.
Q_DECLARE_METATYPE(std::shared_ptr<Community>)

namespace {

// Turns a fixed list into the asynchronous loader the pickers expect. The lambda holds its own
// copy of the vector, so a picker can be opened again after the caller's list is gone. Copying the
// vector shares the Community objects rather than cloning them.
VCommunityLoader loaderOf(std::vector<std::shared_ptr<Community>> records)
{
    return [records]() -> QCoro::Task<std::vector<std::shared_ptr<Community>>> { co_return records; };
}

// Spins the event loop until the dropdown has a card that is past its loading page, or the default
// timeout of qWaitFor runs out. A false result has to be checked by the caller, since nothing
// fails here. Other pages count as ready too, not just one with entries.
bool waitForList(SearchableDropdown* dropdown)
{
    return QTest::qWaitFor([dropdown] {
        return dropdown->openCard() && dropdown->openCard()->page() != SearchableDropdownCard::Page::loading;
    });
}

// Looks through the whole subtree, not just direct children, and gives null when no object has
// both this type and this name. Tests use that null to check that a control was not built at all.
template<class T> T* named(QWidget* in, const QString& name)
{
    return in->findChild<T*>(name);
}

// The screen rebuilds its action row when the online state or a grant changes, and the old
// buttons go at the next turn: press the one that is showing, once one shows.
QAbstractButton* shownButton(QWidget* in, const QString& name)
{
    // Two buttons can share a name during a rebuild, so a plain findChild could return the
    // outgoing one. isVisible() also needs visible ancestors, so the window must be shown before
    // this can find anything.
    for (auto* button : in->findChildren<QAbstractButton*>(name)) {
        if (button->isVisible())
            return button;
    }
    return nullptr;
}

// The checks in here return from this helper alone: a failure is recorded, but the calling test
// goes on to its next line.
void press(QWidget* in, const QString& name)
{
    // The button has to exist already; the wait below is for its visibility, not for its creation.
    QVERIFY2(named<QAbstractButton>(in, name), qPrintable(name));
    QTRY_VERIFY2(shownButton(in, name), qPrintable(name + " hidden"));
    // Looked up afresh because the wait above ran the event loop, which may have swapped the
    // buttons. No events run between this lookup and the click.
    shownButton(in, name)->click();
}

// The toast service is one instance for the whole process, so the cards are asked for per window.
QList<VToastCard*> toasts(QWidget* window)
{
    return VToastService::instance().cards(window);
}

// Answers a file request at once with the prepared path and ignores the title and filters. An
// unset path is handed back as an empty optional.
class FakePicker : public FilePicker
{
public:
    std::optional<QString> path;
    QCoro::Task<std::optional<QString>> pickFile(QString, QStringList) override { co_return path; }
};

// Hands back whatever is in `picked` at the time of the call, so a test can change the answer
// between picks; resetting it plays a cancelled pick.
class FakeImages : public ImageFilePicker
{
public:
    std::optional<PickedFile> picked;
    QCoro::Task<std::optional<PickedFile>> pickImageFile(ImagePickRequest) override { co_return picked; }
};

// Points downloads and documents at the same directory, so an export is found there whichever of
// the two the code asks for.
class TempFolders : public Folders
{
public:
    QString folder;
    QString downloadsFolder() const override { return folder; }
    QString documentsFolder() const override { return folder; }
};

// Notes the paths it is asked to open instead of starting a program. Both ways of opening end in
// the same list, so a test sees that a file was opened but not by which call. `viewer` decides
// whether the screen is told that a program for the file exists.
class QuietOpener : public FileOpener
{
public:
    QStringList opened;
    bool viewer = true;
    bool hasViewerFor(const QString&) override { return viewer; }
    std::optional<QString> openWithDefaultApplication(const QString& path) override
    {
        opened << path;
        return std::nullopt;
    }
    std::optional<QString> openWithShell(const QString& path) override { return openWithDefaultApplication(path); }
};

// Gives a bare window the theme's background colour, for screenshots. The colour is read once, at
// the call, so the theme must be set beforehand.
void paintBackground(QWidget& window)
{
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, VPalette::roles().background);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
}

// Saves what a widget shows when TUVANE_SCREENSHOTS names a folder.
void shoot(QWidget* widget, const QString& name)
{
    saveScreenshot(widget, name);
}

} // namespace

// QtTest runs the private slots in the order declared here. A slot ending in _data fills the table
// for the slot of the same name without the ending, which then runs once per row.
class TestCustomerScreens : public QObject
{
    Q_OBJECT

private slots:
    void tableTapNeedsThePermission();
    void detailedEntries_data();
    void detailedEntries();
    void detailedSearchFindsByPhoneAndOffersAdd();
    void plainPickerShowsUnknownAndStaysShutWhenDisabled();
    void listPagesAndSearchesFromPageOne();
    void actionsFollowOnlineStateAndWidth_data();
    void actionsFollowOnlineStateAndWidth();
    void importAndExportGoThroughImpex();
    void exportInTheApplication();
    void exportWithNoViewerSaysSo();
    void editorRefusesAnIncompleteForm();
    void editorDiscardsANewCustomerAndKeepsAnEditedOne();
    void editorPictureFailureKeepsTheOldPicture();
    void modalWidth_data();
    void modalWidth();
    void addCustomerInTheApplication();
    void screenshots_data();
    void screenshots();
};

// Taps the same row of the same table before and after the grant is taken away. As the table is
// not rebuilt in between, this shows that the permission is looked up at the tap and not when the
// table is made.
void TestCustomerScreens::tableTapNeedsThePermission()
{
    CustomersFixture f;
    auto cafe = f.addCustomer({.guid = "t1", .name = "Cafe", .type = "0", .live = "1"});
    QList<std::shared_ptr<Community>> tapped;
    VTableCustomers table({cafe}, [&](std::shared_ptr<Community> c) { tapped << c; });
    table.resize(600, 300);
    table.show();
    table.tapRow(0);
    // Compared without waiting, so the callback has to run inside tapRow().
    QCOMPARE(tapped.size(), 1);
    // A cashier without grants: nothing happens.
    for (const auto& user : f.box("userBox")->valuesAs<User>()) {
        user->technician = false;
        user->save();
    }
    table.tapRow(0);
    QCOMPARE(tapped.size(), 1);
}

void TestCustomerScreens::detailedEntries_data()
{
    QTest::addColumn<std::shared_ptr<Community>>("record");
    QTest::addColumn<QString>("initials");
    QTest::addColumn<QString>("contact");
    QTest::addColumn<QString>("balance");
    QTest::newRow("e-mail only, account")
        << std::make_shared<Community>(CommunityFields {.name = "Corner Cafe", .email = "cc@cafe.test", .type = "0"})
        << "CC"
        << "cc@cafe.test"
        << "0.00";
    QTest::newRow("both, no account") << std::make_shared<Community>(
        CommunityFields {.name = "x", .email = "a@b", .number = "021", .type = "2"})
                                      << "X"
                                      << "a@b - 021"
                                      << "<none>";
    QTest::newRow("number only") << std::make_shared<Community>(
        CommunityFields {.number = "082", .type = "0", .currentBalance = 7.5})
                                 << ""
                                 << "082"
                                 << "7.50";
}

void TestCustomerScreens::detailedEntries()
{
    QFETCH(std::shared_ptr<Community>, record);
    QFETCH(QString, initials);
    QFETCH(QString, contact);
    QFETCH(QString, balance);
    QCOMPARE(VDropdownCustomerDetailed::initialsOf(*record), initials);
    QCOMPARE(VDropdownCustomerDetailed::contactLine(*record), contact);
    // Built without a parent, so the unique_ptr is its sole owner.
    std::unique_ptr<QWidget> entry(VDropdownCustomerDetailed::entryWidget(*record, nullptr));
    auto* shown = entry->findChild<QLabel*>("balance");
    QCOMPARE(shown ? shown->text() : QStringLiteral("<none>"), balance);
}

// Walks one picker through two rounds: finding a customer by part of a phone number, then
// searching for someone who is not there and asking to add them.
void TestCustomerScreens::detailedSearchFindsByPhoneAndOffersAdd()
{
    CustomersFixture f;
    auto ann = f.addCustomer({.guid = "a1", .name = "Zebra Deli", .number = "0215550001", .type = "0", .live = "1"});
    auto bob = f.addCustomer({.guid = "b1", .name = "Apple Bar", .email = "bob@bar.test", .type = "2", .live = "1"});
    QWidget window;
    window.resize(800, 600);
    QStringList chosen;
    QStringList added;
    auto* picker = new VDropdownCustomerDetailed(
        loaderOf({ann, bob}), [&](const QString& guid) { chosen << guid; }, [&](const QString& text) { added << text; },
        &window);
    picker->setGeometry(20, 20, 500, 44);
    window.show();
    picker->showDropdownDialog();
    QVERIFY(waitForList(picker));
    // The loader delivers Zebra Deli first, so this order shows that the picker sorts by name.
    QCOMPARE(picker->openCard()->shownLabels(), QStringList({"Apple Bar", "Zebra Deli"}));
    // "5550" occurs inside 0215550001 and in neither name, so the match can come from nothing but
    // the number.
    QTest::keyClicks(picker->openCard()->searchBar()->lineEdit(), "5550");
    QTRY_COMPARE(picker->openCard()->shownLabels(), QStringList({"Zebra Deli"}));
    // The index counts the filtered entries: 0 is now Zebra Deli, which was second before the
    // search.
    picker->openCard()->tapEntry(0);
    QCOMPARE(chosen, QStringList({"a1"}));
    // Choosing an entry closes the card, but not necessarily at once. The second round must not
    // begin while the old card is still there, or waitForList() could accept that one.
    QTRY_VERIFY(!picker->openCard());

    picker->showDropdownDialog();
    QVERIFY(waitForList(picker));
    QTest::keyClicks(picker->openCard()->searchBar()->lineEdit(), "nobody");
    QTRY_COMPARE(picker->openCard()->page(), SearchableDropdownCard::Page::addEntry);
    picker->openCard()->tapAddEntry();
    QCOMPARE(added, QStringList({"nobody"}));
    // Unlike choosing an entry, asking to add one hands over the typed text and leaves the card
    // open.
    QVERIFY(picker->openCard());
}

// Sets two plain pickers side by side: an enabled one for the labels and the search, and a
// disabled one that must ignore a click.
void TestCustomerScreens::plainPickerShowsUnknownAndStaysShutWhenDisabled()
{
    CustomersFixture f;
    auto named_ = std::make_shared<Community>(CommunityFields {.guid = "s1", .name = "Beans", .number = "0215"});
    auto nameless = std::make_shared<Community>(CommunityFields {.guid = "s2"});
    QWidget window;
    window.resize(800, 600);
    QList<std::optional<QString>> changes;
    auto* picker = new VDropdownCommunities(
        "Choose a Supplier *", loaderOf({named_, nameless}),
        [&](const std::optional<QString>& guid) { changes << guid; }, true, &window);
    picker->setGeometry(20, 20, 400, 44);
    auto* shut = new VDropdownCommunities("Choose a Supplier *", loaderOf({named_}), {}, false, &window);
    shut->setGeometry(20, 100, 400, 44);
    window.show();
    picker->showDropdownDialog();
    QVERIFY(waitForList(picker));
    // "Unknown" stands before "Beans", although the loader gives Beans first and U comes after B.
    // The nameless record is therefore placed by its missing name and not by the label shown for
    // it.
    QCOMPARE(picker->openCard()->shownLabels(), QStringList({"Unknown", "Beans"}));
    // Only the name is searched.
    QTest::keyClicks(picker->openCard()->searchBar()->lineEdit(), "0215");
    QTRY_VERIFY(picker->openCard()->shownLabels().isEmpty());
    picker->closeCard();
    QTest::mouseClick(shut->face(), Qt::LeftButton);
    // There is no event to wait for when nothing should happen, so the loop runs briefly to give a
    // card the chance to appear.
    QTest::qWait(50);
    QVERIFY(!shut->openCard());
}

// Checks counting, paging and searching together. The 151 customers make four pages and the 75
// matches make two, as pages of 50 give: 3 x 50 + 1, and 50 + 25.
void TestCustomerScreens::listPagesAndSearchesFromPageOne()
{
    CustomersFixture f;
    // i runs from 0 to 150, so 75 records have an odd number (1 to 149) and 76 an even one. The
    // word "odd" occurs in the e-mail alone, which makes the later count a test of searching that
    // field.
    for (int i = 0; i < 151; ++i) {
        f.addCustomer({.guid = QStringLiteral("g%1").arg(i),
            .name = QStringLiteral("Customer %1").arg(i, 3, 10, QLatin1Char('0')),
            .email = i % 2 ? QStringLiteral("odd%1@mail.test").arg(i) : QStringLiteral("even%1@mail.test").arg(i),
            .type = "0",
            .live = "1"});
    }
    // A record of type "1" is not a customer: the count below stays at 151 with it in the store.
    f.addCustomer({.guid = "sup", .name = "Supplier", .type = "1"});
    QWidget window;
    window.resize(1280, 800);
    auto* screen = new CustomersManageScreen({}, {}, &window);
    screen->resize(window.size());
    window.show();
    QCOMPARE(screen->countText(), QString("Count: 151"));
    // Fetched once and read again after paging and searching, which relies on the screen updating
    // this label in place.
    auto* pageText = named<QLabel>(screen, "pageText");
    QCOMPARE(pageText->text(), QString("Page 1 of 4"));
    QVERIFY(!named<QAbstractButton>(screen, "pageBack")->isEnabled());
    press(screen, "pageForward");
    press(screen, "pageForward");
    QCOMPARE(pageText->text(), QString("Page 3 of 4"));
    // Typed in capitals against lower-case addresses, so the search has to ignore case. It starts
    // from page 3 to show that a new search goes back to the first page.
    QTest::keyClicks(screen->searchField(), "ODD");
    QTRY_COMPARE(screen->countText(), QString("Count: 75"));
    // The model counts pages from 0, the label from 1.
    QCOMPARE(screen->model()->pageIndex(), 0);
    QCOMPARE(pageText->text(), QString("Page 1 of 2"));
    screen->searchField()->setText("nobody here");
    QTRY_VERIFY(screen->isEmptyPanelShown());
}

// The widths lie on either side of the 720 limit for the compact layout. Width changes which
// control carries an action, not which actions are offered; going offline removes everything
// except adding a customer.
void TestCustomerScreens::actionsFollowOnlineStateAndWidth_data()
{
    QTest::addColumn<bool>("online");
    QTest::addColumn<int>("width");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<QString>("addControl");
    QTest::newRow("online, wide") << true << 1280 << QStringList {"Statements", "Import", "Export", "Add Customer"}
                                  << "addCustomerButton";
    QTest::newRow("offline, wide") << false << 1280 << QStringList {"Add Customer"} << "addCustomerButton";
    QTest::newRow("online, narrow") << true << 640 << QStringList {"Statements", "Import", "Export", "Add Customer"}
                                    << "addCustomerIcon";
    QTest::newRow("offline, narrow") << false << 640 << QStringList {"Add Customer"} << "addCustomerIcon";
}

void TestCustomerScreens::actionsFollowOnlineStateAndWidth()
{
    QFETCH(bool, online);
    QFETCH(int, width);
    QFETCH(QStringList, offered);
    QFETCH(QString, addControl);
    CustomersFixture f;
    if (!online) {
        // Dropping the connection on the health check and then running that check takes the till
        // offline by the same route as a real outage. Both happen before the screen is built, so
        // its first action row already reflects the state.
        f.backend().setFault("/health", DevBackend::fault(DevBackend::FaultKind::dropConnection));
        awaitTask(service<LocalConfigBloc>().updateConnectionOffline());
    }
    QWidget window;
    window.resize(width, 700);
    auto* screen = new CustomersManageScreen({}, {}, &window);
    screen->resize(window.size());
    window.show();
    QTRY_COMPARE(screen->isCompact(), width < 720);
    QCOMPARE(screen->offeredActions(), offered);
    QVERIFY(named<QWidget>(screen, addControl));
    // Converting the pointer to bool asks whether the control exists, not whether it shows.
    // Offline there is no menu even when narrow, because the one remaining action has its own
    // control.
    QCOMPARE(bool(named<QWidget>(screen, "actionsMenu")), online && width < 720);
    QCOMPARE(bool(named<QWidget>(screen, "importButton")), online && width >= 720);
    QCOMPARE(bool(named<QWidget>(screen, "statementsButton")), online && width >= 720);
    // This icon has a limit of its own, 1200, apart from the 720 above. It is looked up in both
    // layouts, so it must exist even when hidden.
    QCOMPARE(named<QWidget>(screen, "menuIcon")->isVisible(), width <= 1200);
}

// Sends a sheet out through the import button, then brings a workbook back through the export
// button, with both running over /impex.
void TestCustomerScreens::importAndExportGoThroughImpex()
{
    CustomersFixture f;
    QTemporaryDir dir;
    QFile sheet(dir.filePath("customers.csv"));
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write("name,number\nCafe,021\n");
    // Closing flushes the text to disk before the import reads the file by its path.
    sheet.close();
    FakePicker picker;
    picker.path = sheet.fileName();
    TempFolders folders;
    folders.folder = dir.path();
    QuietOpener opener;
    // The services are static, so they apply to screens made from here on, and they are pointers
    // to this test's locals.
    CustomersManageScreen::setFileServices({&picker, &folders, &opener});
    QWidget window;
    window.resize(1280, 800);
    auto* screen = new CustomersManageScreen({}, {}, &window);
    screen->resize(window.size());
    window.show();
    press(screen, "importButton");
    // Waits until the multipart request has arrived, since the parts are examined below.
    QTRY_VERIFY(!f.backendFixture().last("/impex").parts.isEmpty());
    QTRY_VERIFY(!toasts(&window).isEmpty());
    QStringList sentType;
    for (const auto& part : f.backendFixture().last("/impex").parts) {
        if (part.name == "type")
            sentType << QString::fromUtf8(part.bytes);
    }
    QCOMPARE(sentType, QStringList({"Customers"}));
    // The export is saved and announced; it opens only when asked, from the notice's "Open".
    press(screen, "exportButton");
    QAbstractButton* open = nullptr;
    // The assignment inside the check is intended: the search is repeated until the notice has its
    // button, and the last result is kept for the click further down.
    QTRY_VERIFY((open = window.findChild<QAbstractButton*>("toastAction")));
    QVERIFY(opener.opened.isEmpty());
    const QStringList saved = QDir(dir.path()).entryList({"*.xlsx"}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    QVERIFY2(saved.first().startsWith("Customers-Export-"), qPrintable(saved.first()));
    // A colon is not allowed in Windows file names, so a time in the name may not be written with
    // one.
    QVERIFY(!saved.first().contains(QLatin1Char(':')));
    const QString path = QDir(dir.path()).filePath(saved.first());
    QFile workbook(path);
    QVERIFY(workbook.open(QIODevice::ReadOnly));
    // An xlsx file is a zip archive, and the first four bytes are enough to recognise its
    // signature.
    QVERIFY(Impex::isWorkbook(workbook.read(4)));
    QStringList notices;
    // The notice from the import may still be on show, so the export's text is looked for among
    // the cards instead of being taken from the first.
    for (VToastCard* card : toasts(&window))
        notices << card->content().title + ": " + card->content().message;
    QVERIFY2(notices.contains("Customers: " + Impex::savedNotice(path)), qPrintable(notices.join('|')));
    open->click();
    QCOMPARE(opener.opened, QStringList({path}));
    // Takes the pointers out again before the fakes they refer to leave scope; later tests share
    // these static services.
    CustomersManageScreen::setFileServices({});
}

// From the settings' Customers page of the running till: the export is the stand-in's workbook of
// its customers, saved, announced, and opened from the notice.
void TestCustomerScreens::exportInTheApplication()
{
    CustomersFixture f;
    awaitTask(service<LocalConfigBloc>().updateConnectionOnline());
    // Added to the backend and not to the local store, so finding this name in the workbook ties
    // the export to the server's data.
    f.backend().addRecord("/communities",
        {{"guid", "c-held"}, {"cguid", kCompany}, {"name", "Harbour Cafe"}, {"fname", "Ann"}, {"type", 0},
            {"live", 1}});
    QTemporaryDir dir;
    TempFolders folders;
    folders.folder = dir.path();
    QuietOpener opener;
    // Exporting never asks for a file, so no picker is given.
    CustomersManageScreen::setFileServices({nullptr, &folders, &opener});
    RootStack& root = f.app().root();
    root.pushNamed("/settings/customers");
    auto* section = qobject_cast<CustomersSection*>(root.topScreen());
    QVERIFY(section);
    // The section sets up its page by itself, and the cast stays null until the list is in place.
    QTRY_VERIFY(qobject_cast<CustomersManageScreen*>(section->page()));
    press(section->page(), "exportButton");
    QAbstractButton* open = nullptr;
    QTRY_VERIFY((open = root.findChild<QAbstractButton*>("toastAction")));
    QVERIFY(opener.opened.isEmpty());
    // The export's options travel in the query string, so the target of the latest /impex request
    // shows them.
    const auto target = f.backend().requestsTo("/impex").last().request.target;
    QVERIFY2(target.contains("type=Customers") && target.contains("file=XLSX"), target.constData());
    const QStringList saved = QDir(dir.path()).entryList({"Customers-Export-*.xlsx"}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    const QString path = QDir(dir.path()).filePath(saved.first());
    QProcess reader;
    // Reads the workbook with an independent program, which must be installed and on the path: if
    // it cannot start, the wait below returns false and the test fails.
    reader.start("xlsx2csv", {path});
    QVERIFY(reader.waitForFinished(20000));
    QVERIFY2(QString::fromUtf8(reader.readAllStandardOutput()).contains("Harbour Cafe"), qPrintable(path));
    open->click();
    QCOMPARE(opener.opened, QStringList({path}));
    CustomersManageScreen::setFileServices({});
    // The list's refresh ends its wait before the fixture goes.
    QTest::qWait(2500);
}

// On a till with nothing to show workbooks, the notice offers no "Open" that would do nothing; it
// says where the export is and that it cannot be opened here.
void TestCustomerScreens::exportWithNoViewerSaysSo()
{
    CustomersFixture f;
    QTemporaryDir dir;
    TempFolders folders;
    folders.folder = dir.path();
    QuietOpener opener;
    // Set before the export, because the notice is put together from this answer once the file is
    // saved.
    opener.viewer = false;
    CustomersManageScreen::setFileServices({nullptr, &folders, &opener});
    QWidget window;
    window.resize(1280, 800);
    auto* screen = new CustomersManageScreen({}, {}, &window);
    screen->resize(window.size());
    window.show();
    press(screen, "exportButton");
    QTRY_VERIFY(!toasts(&window).isEmpty());
    const QStringList saved = QDir(dir.path()).entryList({"Customers-Export-*.xlsx"}, QDir::Files);
    QCOMPARE(saved.size(), 1);
    const QString path = QDir(dir.path()).filePath(saved.first());
    VToastCard* card = toasts(&window).last();
    QCOMPARE(card->content().title, QString("Customers"));
    // The full message is the usual saved notice with a sentence added, so the path is still given
    // when the file cannot be opened.
    QCOMPARE(card->content().message, Impex::savedNotice(path) + ". No program on this computer opens it.");
    QVERIFY(!window.findChild<QAbstractButton*>("toastAction"));
    QVERIFY(opener.opened.isEmpty());
    CustomersManageScreen::setFileServices({});
    QTest::qWait(2500);
}

// Fills in name and e-mail but leaves out the first name, then presses Add. The form has to name
// the missing field, stay open and send nothing.
void TestCustomerScreens::editorRefusesAnIncompleteForm()
{
    CustomersFixture f;
    auto customer = awaitTask(f.bloc().createAndRetreiveCustomer());
    QWidget window;
    window.resize(1280, 800);
    bool closed = false;
    auto* editor = new CustomerEditorScreen(
        customer, {}, [&] { closed = true; }, &window);
    editor->resize(window.size());
    window.show();
    QCOMPARE(editor->view()->titleText(), QString("New Customer"));
    QTest::keyClicks(editor->view()->field(CustomerField::name), "Corner Cafe");
    QTest::keyClicks(editor->view()->field(CustomerField::email), "cc@cafe.test");
    press(editor, "addButton");
    QTRY_VERIFY(!toasts(&window).isEmpty());
    auto* card = toasts(&window).last();
    QCOMPARE(card->findChild<QLabel*>("title")->text(), QString("Validation Error"));
    QCOMPARE(card->findChild<QLabel*>("message")->text(),
        QString("Check that all required fields are filled, and try again. Missing: First Name."));
    // Clear of the form's buttons at its head.
    const QRect toastArea(card->mapTo(&window, QPoint()), card->size());
    for (const char* button : {"addButton", "cancelButton"}) {
        // A button that is absent or hidden cannot be covered and is passed over.
        if (auto* widget = editor->findChild<QWidget*>(button); widget && widget->isVisible())
            QVERIFY2(!toastArea.intersects(QRect(widget->mapTo(&window, QPoint()), widget->size())), button);
    }
    // Gives a mistaken close or upload time to happen before the two checks that neither did.
    QTest::qWait(50);
    QVERIFY(!closed);
    QVERIFY(f.requests("POST").isEmpty());
    // Typed values are in the record already, and it waits for the upload.
    QCOMPARE(customer->name, std::optional<QString>("Corner Cafe"));
    QVERIFY(!customer->isUploaded);
}

// Cancel means two different things. For a new customer it asks first and then removes the record
// from the store; for a known one it closes without a question and keeps what was typed.
void TestCustomerScreens::editorDiscardsANewCustomerAndKeepsAnEditedOne()
{
    CustomersFixture f;
    QWidget window;
    window.resize(1280, 800);
    window.show();
    auto fresh = awaitTask(f.bloc().createAndRetreiveCustomer());
    bool closed = false;
    auto* editor = new CustomerEditorScreen(
        fresh, {}, [&] { closed = true; }, &window);
    editor->resize(window.size());
    editor->show();
    QVERIFY(!named<QWidget>(editor, "deleteButton")->isVisible());
    press(editor, "cancelButton");
    auto* dialog = window.findChild<CustomerConfirmDialog*>();
    QVERIFY(dialog);
    QCOMPARE(dialog->title(), QString("Discard Customer?"));
    dialog->confirm();
    QTRY_VERIFY(closed);
    // The shared pointer keeps the object alive after its removal, which is why the record can
    // still be asked whether it is stored.
    QVERIFY(!fresh->isInBox());
    // Removes the first editor from the window before the second is made, so the two do not lie
    // over each other.
    delete editor;

    // Added with `true`, the record starts out marked as uploaded. The checks below depend on that
    // flag being set until a real edit clears it.
    auto known = f.addCustomer({.guid = "k1", .name = "Known", .fname = "Kim", .number = "021", .type = "0"}, true);
    closed = false;
    editor = new CustomerEditorScreen(
        known, {}, [&] { closed = true; }, &window);
    editor->resize(window.size());
    editor->show();
    QCOMPARE(editor->view()->titleText(), QString("Edit Known"));
    QVERIFY(named<QWidget>(editor, "deleteButton")->isVisible());
    // Focus and caret moves are not edits.
    editor->view()->field(CustomerField::city)->setFocus();
    editor->view()->field(CustomerField::name)->setCursorPosition(2);
    QVERIFY(known->isUploaded);
    QTest::keyClicks(editor->view()->field(CustomerField::city), "Paarl");
    press(editor, "cancelButton");
    QTRY_VERIFY(closed);
    QVERIFY(known->isInBox());
    QCOMPARE(known->city, std::optional<QString>("Paarl"));
    // Typing has cleared the mark, so the change is kept for a later upload, while cancelling
    // itself sends no PATCH.
    QVERIFY(!known->isUploaded);
    QVERIFY(f.requests("PATCH").isEmpty());
}

// Takes one editor through three picks: an upload the server refuses, a cancelled pick and a
// successful upload. The first two must leave the stored address as it was.
void TestCustomerScreens::editorPictureFailureKeepsTheOldPicture()
{
    CustomersFixture f;
    auto known = f.addCustomer(
        {.guid = "p1", .name = "Pic", .fname = "P", .type = "0", .imagePath = "http://127.0.0.1:1/old.png"}, true);
    QWidget window;
    window.resize(1280, 800);
    auto* editor = new CustomerEditorScreen(known, {}, {}, &window);
    editor->resize(window.size());
    window.show();
    FakeImages images;
    // Begins like a PNG file but holds no image. The escape ends after 89 because the "P" that
    // follows is not a hex digit.
    images.picked = PickedFile {"face.png", QByteArray("\x89PNG fake")};
    editor->view()->setImagePicker(&images);
    f.backend().setFault("/images", DevBackend::statusFault(500));
    editor->view()->pickImage();
    QTRY_VERIFY(!editor->view()->pictureBox()->isUploading());
    QTRY_VERIFY(!toasts(&window).isEmpty());
    QCOMPARE(known->imagePath, std::optional<QString>("http://127.0.0.1:1/old.png"));
    QVERIFY(known->isSynced);

    // Cancelling the picker changes nothing.
    images.picked.reset();
    editor->view()->pickImage();
    QTRY_VERIFY(!editor->view()->pictureBox()->isUploading());
    QCOMPARE(known->imagePath, std::optional<QString>("http://127.0.0.1:1/old.png"));

    // A stored picture replaces the address at once, without "Update".
    f.backend().clearFaults();
    images.picked = PickedFile {"face.png", QByteArray("\x89PNG fake")};
    editor->view()->pickImage();
    QTRY_VERIFY(known->imagePath != std::optional<QString>("http://127.0.0.1:1/old.png"));
    // The two flags part here: typed edits clear isUploaded, as the cancel test shows, whereas a
    // new picture clears isSynced and leaves isUploaded set.
    QVERIFY(!known->isSynced);
    QVERIFY(known->isUploaded);
}

// The limit is 700. From there up the width is a fixed 900, even for a window of exactly 700;
// below it the modal takes the window less a margin of 15 on both sides, so 699 - 2 x 15 = 669.
void TestCustomerScreens::modalWidth_data()
{
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("margin");
    QTest::newRow("wide") << 1280 << 900 << 30;
    QTest::newRow("just wide enough") << 700 << 900 << 30;
    QTest::newRow("narrow") << 699 << 669 << 15;
}

void TestCustomerScreens::modalWidth()
{
    QFETCH(int, window);
    QFETCH(int, width);
    QFETCH(int, margin);
    QCOMPARE(CustomersEditorModal::widthFor(window), width);
    QCOMPARE(CustomersEditorModal::marginFor(window), margin);
}

// Follows a new customer through the running application: from the list to the editor, back to the
// list, and then to the server by the list's own refresh.
void TestCustomerScreens::addCustomerInTheApplication()
{
    CustomersFixture f;
    RootStack& root = f.app().root();
    root.pushNamed("/settings/customers");
    auto* section = qobject_cast<CustomersSection*>(root.topScreen());
    QVERIFY(section);
    QTRY_VERIFY(qobject_cast<CustomersManageScreen*>(section->page()));
    press(section->page(), "addCustomerButton");
    QTRY_VERIFY(qobject_cast<CustomerEditorScreen*>(section->page()));
    auto* editor = qobject_cast<CustomerEditorScreen*>(section->page());
    QTest::keyClicks(editor->view()->field(CustomerField::name), "Corner Cafe");
    QTest::keyClicks(editor->view()->field(CustomerField::fname), "Ann");
    QTest::keyClicks(editor->view()->field(CustomerField::number), "0215550001");
    // A blank customer starts with an account.
    QVERIFY(editor->view()->accountBox()->isChecked());
    press(editor, "addButton");
    QTRY_VERIFY(qobject_cast<CustomersManageScreen*>(section->page()));
    // Fetched again because the section swapped its page for the editor and back; the earlier list
    // is not assumed to be the same object.
    auto* list = qobject_cast<CustomersManageScreen*>(section->page());
    // Checked without waiting for the server: the new record is counted as soon as the list is
    // back.
    QCOMPARE(list->countText(), QString("Count: 1"));
    QCOMPARE(list->model()->customerAt(0)->name, std::optional<QString>("Corner Cafe"));
    // The list's refresh: health check with its upload pass, the wait, the download.
    QTRY_VERIFY_WITH_TIMEOUT(!list->isLoading() && !f.backendFixture().last("/health").request.method.isEmpty(), 8000);
    // A second upload would come late, so the test keeps running before it counts. Without this
    // wait, the single POST below would not rule out a repeat.
    QTest::qWait(2500);
    const auto posts = f.requests("POST");
    QCOMPARE(posts.size(), 1);
    QVERIFY(!posts.first().duplicateGuid);
    QCOMPARE(formValueOf(posts.first().form, "name"), QString("Corner Cafe"));
    // Type "0" is the account type, matching the box that was ticked from the start.
    QCOMPARE(formValueOf(posts.first().form, "type"), QString("0"));
    // QCOMPARE wants the same type on both sides, hence the explicit size_t.
    QCOMPARE(f.backend().records("/communities").size(), std::size_t(1));
    shoot(&root, "customers-app-after-add");
}

void TestCustomerScreens::screenshots_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
}

void TestCustomerScreens::screenshots()
{
    QFETCH(bool, dark);
    // Skips before the shared palette is touched, so an ordinary run leaves the theme alone.
    if (qEnvironmentVariable("TUVANE_SCREENSHOTS").isEmpty())
        QSKIP("TUVANE_SCREENSHOTS names no folder");
    const QString theme = dark ? QStringLiteral("dark") : QStringLiteral("light");
    // Set before the widgets are made, as paintBackground() reads its colour from here.
    VPalette::instance().setPalette(dark ? VPalette::dark() : VPalette::light(), dark);
    CustomersFixture f;
    const QStringList names {"Corner Cafe", "Apple Bar", "Zebra Deli", "Harbour Books", "Mama's Kitchen", "Blue Door"};
    // The remainders mix the cases so that one list shows them together. For i = 13 the name is
    // "Apple Bar 13" (13 % 6 = 1), the surname Lee, the number 021 555 1013, the type "2", live
    // "0" and the balance 162.50.
    for (int i = 0; i < 57; ++i) {
        f.addCustomer({.guid = QStringLiteral("g%1").arg(i),
            .name = names[i % names.size()] + (i >= names.size() ? QStringLiteral(" %1").arg(i) : QString()),
            .fname = QStringLiteral("Ann"),
            .sname = i % 3 ? QStringLiteral("Lee") : QString(),
            .email = QStringLiteral("hello%1@shop.test").arg(i),
            .number = i % 2 ? QStringLiteral("021 555 %1").arg(1000 + i) : QString(),
            .type = i % 4 == 1 ? "2" : "0",
            .live = i % 5 == 3 ? "0" : "1",
            .currentBalance = i * 12.5});
    }
    // One width for the full layout and one for the compact one, each in a fresh window that takes
    // its screen with it when the pass ends.
    for (int width : {1280, 640}) {
        QWidget window;
        paintBackground(window);
        window.resize(width, 800);
        auto* screen = new CustomersManageScreen({}, {}, &window);
        screen->resize(window.size());
        window.show();
        QTest::qWait(100);
        shoot(&window, QStringLiteral("customers-list-%1-%2").arg(width).arg(theme));
    }
    auto customer = f.bloc().customers().front();
    // Changed on the shared record, so both editor pictures below show the limit.
    customer->dailyLimit = 1.0;
    for (int width : {1280, 560}) {
        QWidget window;
        paintBackground(window);
        window.resize(width, 900);
        auto* editor = new CustomerEditorScreen(customer, {}, {}, &window);
        editor->resize(window.size());
        window.show();
        QTest::qWait(100);
        shoot(&window, QStringLiteral("customer-editor-%1-%2").arg(width).arg(theme));
    }
    {
        QWidget window;
        paintBackground(window);
        window.resize(1280, 900);
        auto* picker = new VDropdownCustomerDetailed(loaderOf(f.bloc().customers()), &window);
        picker->setGeometry(30, 30, 520, 44);
        window.show();
        auto fresh = awaitTask(f.bloc().createAndRetreiveCustomer());
        CustomersEditorModal::open(&window, fresh, picker);
        // Longer than the other waits, to let the modal finish sliding up before the picture is
        // taken.
        QTest::qWait(600);
        shoot(&window, QStringLiteral("customer-editor-modal-%1").arg(theme));
        // The modal would otherwise lie over the pickers photographed next in this same window.
        for (auto* modal : SlideUpModal::openOver(&window))
            modal->close();
        QTest::qWait(100);
        picker->showDropdownDialog();
        QVERIFY(waitForList(picker));
        QTest::qWait(100);
        shoot(&window, QStringLiteral("customer-picker-detailed-%1").arg(theme));
        picker->closeCard();
        auto* plain
            = new VDropdownCommunities("Choose a Supplier *", loaderOf(f.bloc().customers()), {}, true, &window);
        plain->setGeometry(30, 100, 400, 44);
        // A child added to a window that is already showing stays hidden until it is shown itself.
        plain->show();
        plain->showDropdownDialog();
        QVERIFY(waitForList(plain));
        QTest::qWait(100);
        shoot(&window, QStringLiteral("customer-picker-plain-%1").arg(theme));
    }
    // The palette belongs to the whole process, so the light theme is put back for whatever runs
    // next.
    VPalette::instance().setPalette(VPalette::light(), false);
}

// Supplies main() with an application object and runs the slots. The class is declared in this
// source file, so its generated moc code has to be included below.
QTEST_MAIN(TestCustomerScreens)
#include "test_customer_screens.moc"
