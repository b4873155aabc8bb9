#include "supplier_directory_fixture.h"

#include "blocs/local_config_bloc.h"
#include "blocs/supplier_search_index.h"
#include "components/catalogue_form_widgets.h"
#include "components/customer_confirm_dialog.h"
#include "components/image_pickers/image_file_picker.h"
#include "components/v_image_cache.h"
#include "components/v_list_body.h"
#include "components/v_switch.h"
#include "components/v_table_suppliers.h"
#include "flows/list_filters.h"
#include "flows/suppliers/supplier_form.h"
#include "flows/suppliers/supplier_table_model.h"
#include "impex_endpoints.h"
#include "models/v_image.h"
#include "output/impex/impex_files.h"
#include "report_endpoints.h"
#include "screens/customers/customer_picture_box.h"
#include "support/person.h"
#include "support/settle_time.h"
#include "support/solid_pictures.h"

#include "app/upload_pass.h"
#include "blocs/screen_context.h"
#include "sync/cloud_sync_utility.h"
#include "sync/retrieval_utility.h"
#include "sync/upload_templates.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>

// Stands at global scope because the macro specialises a Qt template, which cannot be done from
// inside the unnamed namespace below.
Q_DECLARE_METATYPE(SupplierField)

namespace {

// Answers a pick at once with whatever the test put in picked, without opening a dialog. The
// editor is handed its address, so the object has to live as long as the editor may still ask for
// a picture.
class FakeImages : public ImageFilePicker
{
public:
    // Empty until a test fills it, which is the answer of a pick that chose no file.
    std::optional<PickedFile> picked;
    QCoro::Task<std::optional<PickedFile>> pickImageFile(ImagePickRequest) override { co_return picked; }
};

// Encodes a small picture into real PNG bytes in memory, so the editor gets something it can
// decode and show without a file on disk.
QByteArray pngBytes()
{
    // A QImage made from a size has uninitialised pixels, so it is filled before it is encoded.
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // QImage::save writes to a device that is already open, so the buffer is opened for writing
    // first.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Copies the requests to a path that used the given method, in the order they were recorded, so
// last() is the newest. The result is a snapshot: a wait has to call this again on each try, as
// the QTRY_COMPARE lines below do.
QList<DevBackend::RecordedRequest> requestsOf(CustomersFixture& f, const QString& path, const QByteArray& method)
{
    QList<DevBackend::RecordedRequest> found;
    for (const auto& request : f.backend().requestsTo(path)) {
        if (request.request.method == method)
            found.append(request);
    }
    return found;
}

// Gives the text of the first part with that name. A part that was not sent reads as "<absent>",
// so a failed comparison tells a missing part from one sent empty.
QString partText(const DevBackend::RecordedRequest& request, const QString& name)
{
    for (const auto& part : request.parts) {
        if (part.name == name)
            return QString::fromUtf8(part.bytes);
    }
    return QStringLiteral("<absent>");
}

// Reads the names from the model's current page, in the order of its rows. With 51 suppliers
// listed it gives 50 names on the first page and one on the second. A supplier without a name
// shows up as an empty string instead of being skipped.
QStringList shownNames(SuppliersManageScreen* screen)
{
    QStringList names;
    for (const auto& supplier : screen->suppliersModel()->page())
        names << supplier->name.value_or(QString());
    return names;
}

// What the table shows in a column of each row of its page.
QStringList columnTexts(VTableSuppliers* table, int column, int role = Qt::DisplayRole)
{
    QStringList texts;
    for (int row = 0; row < table->model()->rowCount(); ++row)
        texts << table->model()->index(row, column).data(role).toString();
    return texts;
}

// A press and release on the row, where a pointer would make them.
void clickRow(VTableSuppliers* table, int row)
{
    // visualRect answers in the viewport's coordinates, so both the bounds check and the click go
    // to the viewport and not to the table. A row scrolled out of sight has its centre outside the
    // viewport and fails the check, where a click would have hit nothing.
    const QRect cell = table->visualRect(table->model()->index(row, SupplierTableModel::supplierColumn));
    QVERIFY(table->viewport()->rect().contains(cell.center()));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

void typeInto(QLineEdit* field, const QString& text)
{
    // As a person: a tap on the field, then the keys.
    QVERIFY(person::typeInto(field, text));
}

// The list's table once it is laid out, and the list's opening connection check has had its turn
// (its upload pass would otherwise send the edits a test makes next).
VTableSuppliers* settledTable(SuppliersManageScreen* list)
{
    QTest::qWait(60);
    // Null when the list shows some other widget as its table; callers that go on to use the table
    // check for that first. The wait for a visible, non-empty viewport matters for clickRow and
    // for grabbed pixels, which need real row positions.
    auto* table = qobject_cast<VTableSuppliers*>(list->tableWidget());
    if (table)
        (void)QTest::qWaitFor([table] { return table->isVisible() && table->viewport()->height() > 0; });
    return table;
}

// A top-level window with the supplier section filling it. The default width gives the wide table,
// while 560 gives the narrow table and the stacked editor. Tests declare it after the fixture, so
// the screens are destroyed before the box and backend they work on.
struct Window
{
    explicit Window(int width = 1280)
    {
        window.resize(width, 800);
        host = new SupplierSectionHost;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        // Adding the host to the window's layout makes it a child of the window, which deletes it.
        // The raw pointer in host is therefore good for as long as this struct lives.
        layout->addWidget(host);
        window.show();
    }
    QWidget window;
    SupplierSectionHost* host;
};

} // namespace

// Each slot builds its own fixture, so suppliers, permissions and recorded requests do not carry
// over from one test to the next. A slot ending in _data supplies the rows for the slot of the
// same name, which then runs once for each row.
class TestSupplierDirectory : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this after each test function and each data row, also when a check failed and
    // returned early. The file services are static and some tests set them to objects on their own
    // stack, so they are cleared before the next list could use a dangling pointer.
    void cleanup() { SuppliersManageScreen::setFileServices({}); }
    // The last lists' refreshes end their wait before the process does.
    void cleanupTestCase() { QTest::qWait(2500); }

    void listsSuppliersByNameWithTheirBadges();
    void rowsShowTheSuppliersPictures();
    void pagerFollowsTheListedCount_data();
    void pagerFollowsTheListedCount();
    void searchIgnoresCaseAcrossContactFields();
    void searchIndexAgreesWithTheSharedFilter();
    void permissionsGateTheListAndTheEditor_data();
    void permissionsGateTheListAndTheEditor();
    void formValidation_data();
    void formValidation();
    void supplierAddedWithPictureEditedAndDeleted();
    void offlineAddIsReportedAndKeepsItsPicture();
    void offlineUpdateIsReported_data();
    void offlineUpdateIsReported();
    void refusedDeleteKeepsTheSupplierOutOfThePickers();
    void editsGoByTheRecordsKeyNotItsPosition();
    void cancelOnNewSupplierStoresNothing();
    void importOfASmallCsvReachesTheBackend();
    void exportIsSavedAnnouncedAndOpenedOnlyOnRequest();
    void exportThatIsNotAWorkbookIsNotSaved();
    void standInReadsCsvAndXlsxSheets();
    void demoCompanyHasTwoActiveSites();
};

// Checks order, badges and contact texts in the wide table, then narrows the same window and
// expects the same table to rearrange itself instead of being replaced.
void TestSupplierDirectory::listsSuppliersByNameWithTheirBadges()
{
    CustomersFixture f;
    // The lower-case names show two rules at once. "bakery direct" sorts after "Zest Foods", since
    // capitals come first, and the initials built from "ann" and "lee" are raised to "AL".
    addSupplier(f, {.guid = "s-b", .name = "bakery direct", .fname = "ann", .sname = "lee"});
    addSupplier(f, {.guid = "s-z", .name = "Zest Foods", .live = "0"});
    addSupplier(f, {.guid = "s-a", .name = "Acme Dairy"});
    addSupplier(f, {.guid = "s-d", .name = "Gone Ltd", .deletedAt = QDateTime::currentDateTime()});
    f.addCustomer({.guid = "c-1", .name = "A customer", .type = "0"});
    // A supplier by its type but without a name, so it must be missing from the list and also
    // disappear from the store. The removal happens some time after the list opens, which is why
    // it is awaited further down.
    f.addCustomer({.guid = "c-2", .name = "", .type = "1"});
    Window w;
    SuppliersManageScreen* list = w.host->list();
    // Capitals first; inactive listed; deleted, customers and nameless (cleaned away) not.
    QTRY_COMPARE(shownNames(list), QStringList({"Acme Dairy", "Zest Foods", "bakery direct"}));
    QCOMPARE(list->countText(), QStringLiteral("Count: 3"));
    QTRY_VERIFY(!f.bloc().communityByGuid("c-2"));
    auto* table = settledTable(list);
    QVERIFY(table);
    QVERIFY(!table->isNarrow());
    QCOMPARE(columnTexts(table, SupplierTableModel::statusColumn), QStringList({"Active", "Inactive", "Active"}));
    // The initials come from the contact person and not from the supplier's name, so "Acme Dairy"
    // and "Zest Foods", added here without a contact, have none.
    QCOMPARE(columnTexts(table, SupplierTableModel::supplierColumn, SupplierTableModel::initialsRole),
        QStringList({"", "", "AL"}));
    QCOMPARE(columnTexts(table, SupplierTableModel::contactColumn).value(2), QStringLiteral("ann lee"));
    QVERIFY(!table->isColumnHidden(SupplierTableModel::contactColumn));
    QVERIFY(!table->isColumnHidden(SupplierTableModel::statusColumn));
    QCOMPARE(table->model()->headerData(SupplierTableModel::contactColumn, Qt::Horizontal).toString(),
        QStringLiteral("Contact Person"));
    saveScreenshot(&w.window, "suppliers_list_wide");

    // Narrow: the contact person and the badge go under the name, in the same table.
    w.window.resize(560, 800);
    // The table changes its layout when the resize reaches it, so the switch is awaited. The
    // checks after it rely on that and compare at once.
    QTRY_VERIFY(table->isNarrow());
    QCOMPARE(list->tableWidget(), table);
    QVERIFY(table->isColumnHidden(SupplierTableModel::contactColumn));
    QVERIFY(table->isColumnHidden(SupplierTableModel::statusColumn));
    QVERIFY(table->rowHeight(0) > VTableSuppliers::wideRowHeight);
    QCOMPARE(list->isCompact(), true);
}

// A supplier's picture comes through the shared image cache; its avatar's colour while it loads,
// and for good when it cannot be had.
void TestSupplierDirectory::rowsShowTheSuppliersPictures()
{
    auto pictures = std::make_shared<SolidPictures>();
    // The fetcher and the cache are shared by the whole process. The fetcher is replaced before a
    // screen exists, and the cache is emptied so that an address loaded earlier cannot be answered
    // without being asked again.
    VImageFetcher::setDefault(pictures);
    VImageCache::clear();
    {
        // The fixture and the window live in an inner block, so the screens that load pictures are
        // gone before the default fetcher is put back at the end.
        CustomersFixture f;
        addSupplier(f, {.guid = "s-1", .name = "Alpha", .imagePath = QStringLiteral("https://img.test/alpha.png")});
        addSupplier(f, {.guid = "s-2", .name = "Beta", .imagePath = QStringLiteral("https://img.test/broken.png")});
        addSupplier(f, {.guid = "s-3", .name = "Gamma"});
        Window w;
        VTableSuppliers* table = settledTable(w.host->list());
        QVERIFY(table);
        // The middle of the round avatar at the row's left.
        const auto avatarColour = [table](int row) {
            // Both the cell's rectangle and the grabbed image start at the viewport's corner, so a
            // point found in one can be used directly in the other.
            const QRect cell = table->visualRect(table->model()->index(row, SupplierTableModel::supplierColumn));
            const QImage shot = table->viewport()->grab().toImage();
            const QPoint middle(cell.left() + 20 + VTableSuppliers::avatarSize / 2, cell.center().y());
            // A point outside the grabbed image gives an invalid colour, which equals none of the
            // expected ones. A table not yet laid out thus makes QTRY_COMPARE try again instead of
            // reading a pixel that is not there.
            return shot.rect().contains(middle) ? shot.pixelColor(middle) : QColor();
        };
        QTRY_COMPARE(avatarColour(0), QColor(Qt::red));
        // Before the broken address has been asked for, the plain avatar colour would prove
        // nothing, since it is shown while loading too. Waiting for the request first makes the
        // next comparison about the picture that cannot be had.
        QTRY_VERIFY(pictures->asked.contains("https://img.test/broken.png"));
        QCOMPARE(avatarColour(1), QColor(0x21, 0x96, 0xF3));
        QCOMPARE(avatarColour(2), QColor(0x21, 0x96, 0xF3));
        // A search shows the same rows again: each address is asked once.
        QTest::keyClicks(w.host->list()->searchField(), "a");
        // "Alpha", "Beta" and "Gamma" all contain an "a", so the search leaves the three rows in
        // place and makes the table show them afresh. The count of one request for alpha.png then
        // shows that the second showing came from the cache.
        QTRY_COMPARE(shownNames(w.host->list()).size(), 3);
        QTRY_COMPARE(avatarColour(0), QColor(Qt::red));
        QCOMPARE(pictures->asked.count("https://img.test/alpha.png"), 1);
    }
    VImageFetcher::setDefault(nullptr);
    VImageCache::clear();
}

void TestSupplierDirectory::pagerFollowsTheListedCount_data()
{
    QTest::addColumn<int>("suppliers");
    QTest::addColumn<QString>("pageText");
    QTest::addColumn<bool>("forward");
    // A page holds 50 suppliers and there is at least one page. None still reads "Page 1 of 1", 50
    // just fill the first page, and 51 open a second one with a single row.
    QTest::newRow("none") << 0 << "Page 1 of 1" << false;
    QTest::newRow("fifty") << 50 << "Page 1 of 1" << false;
    QTest::newRow("fifty-one") << 51 << "Page 1 of 2" << true;
}

void TestSupplierDirectory::pagerFollowsTheListedCount()
{
    QFETCH(int, suppliers);
    QFETCH(QString, pageText);
    QFETCH(bool, forward);
    CustomersFixture f;
    // The numbers are padded to three digits so that order by name is order by number. With 51
    // suppliers they run from "Supplier 000" to "Supplier 050", and the last is alone on page two.
    // Without padding "Supplier 10" would sort before "Supplier 2".
    for (int i = 0; i < suppliers; ++i)
        addSupplier(f,
            {.guid = QStringLiteral("s-%1").arg(i), .name = QStringLiteral("Supplier %1").arg(i, 3, 10, QChar('0'))});
    Window w;
    SuppliersManageScreen* list = w.host->list();
    // Compared without waiting: the first page and its pager are expected to stand as soon as the
    // window has been built.
    QCOMPARE(list->pageText(), pageText);
    QCOMPARE(list->canGoBack(), false);
    QCOMPARE(list->canGoForward(), forward);
    QCOMPARE(list->isEmptyCardShown(), suppliers == 0);
    if (forward) {
        list->goForward();
        QCOMPARE(shownNames(list), QStringList({"Supplier 050"}));
        QVERIFY(list->canGoBack());
    }
}

void TestSupplierDirectory::searchIgnoresCaseAcrossContactFields()
{
    CustomersFixture f;
    // Each of the first three fields searched has its own supplier. "ANN" finds Bayside by the
    // first name "ann", Coastal by "annex" in its e-mail and "ANNA Imports" by its name, while
    // "555" finds Dune by its phone number alone.
    addSupplier(f, {.guid = "s-1", .name = "Bayside", .fname = "ann"});
    addSupplier(f, {.guid = "s-2", .name = "Coastal", .email = "orders@annex.test"});
    addSupplier(f, {.guid = "s-3", .name = "Dune", .number = "021 555"});
    addSupplier(f, {.guid = "s-4", .name = "ANNA Imports"});
    Window w;
    SuppliersManageScreen* list = w.host->list();
    // A QPointer turns null when its widget is destroyed, so the later check can tell a table that
    // stayed from a new one that took its place.
    QPointer<VTableSuppliers> table = settledTable(list);
    QVERIFY(table);
    list->goForward();
    QTest::keyClicks(list->searchField(), "ANN");
    QTRY_COMPARE(shownNames(list), QStringList({"ANNA Imports", "Bayside", "Coastal"}));
    QCOMPARE(list->pageIndex(), 0);
    QCOMPARE(list->countText(), QStringLiteral("Count: 3"));
    list->searchField()->clear();
    QTest::keyClicks(list->searchField(), "555");
    QTRY_COMPARE(shownNames(list), QStringList({"Dune"}));
    // A search changes the table's rows, never the table: the rows shown are the found ones.
    QVERIFY(table);
    QCOMPARE(list->tableWidget(), table.data());
    QCOMPARE(columnTexts(table, SupplierTableModel::supplierColumn), QStringList({"Dune"}));
    // The row must be looked up among the found suppliers. Row 0 is now Dune, s-3; in the full
    // list row 0 was "ANNA Imports", s-4, so a click resolved against the unfiltered list would
    // open the wrong supplier.
    clickRow(table, 0);
    QTRY_VERIFY(w.host->editor());
    QCOMPARE(*w.host->editor()->form().supplier()->guid, QStringLiteral("s-3"));
}

// Runs the same queries through the index and through filterSuppliers and expects the same
// suppliers in the same order. A change to the matching or sorting rule of one therefore has to be
// made in the other too.
void TestSupplierDirectory::searchIndexAgreesWithTheSharedFilter()
{
    CustomersFixture f;
    const QStringList names {"Ann's Dairy", "ann's dairy", "Zeta", "", "Émile Foods", "bob"};
    // The fields vary with different periods, so that they mix. Names repeat every 6, first names
    // every 3, phone numbers every 4 and the live flag every 5, and these meet again only after 60
    // records. Every seventh is deleted. Record 0, for example, has no first name and no number,
    // is inactive and is deleted.
    for (int i = 0; i < 60; ++i) {
        addSupplier(f,
            {.guid = QStringLiteral("s-%1").arg(i),
                .name = names[i % names.size()],
                .fname = i % 3 ? QStringLiteral("Ann") : QString(),
                .email = QStringLiteral("s%1@trade.test").arg(i),
                .number = i % 4 ? std::optional<QString>(QStringLiteral("021 %1").arg(i)) : std::nullopt,
                .live = i % 5 ? "1" : "0",
                .deletedAt = i % 7 ? QDateTime() : QDateTime::currentDateTime()});
    }
    // A customer whose name matches "ann", so the two filters must also agree on how they treat
    // records that are not suppliers.
    f.addCustomer({.guid = "c-1", .name = "Ann Customer", .type = "0"});
    SupplierSearchIndex index(f.box("communityBox"));
    const auto guids = [](const std::vector<std::shared_ptr<Community>>& list) {
        QStringList out;
        for (const auto& c : list)
            out << *c->guid;
        return out;
    };
    // Besides plain text the queries cover the edges: the empty query, a lone blank, a line break,
    // a letter outside ASCII in the other case, text that runs across a word boundary, and one
    // that matches nothing.
    for (const QString query : {"", "ann", "ANN", "émile", "021 1", "trade.test", "'s d", "\n", "zzz", " "}) {
        std::vector<std::shared_ptr<Community>> shared;
        // The shared filter hands its result to a callback, and it has done so by the time the
        // call returns; the comparison below reads the list straight away.
        filterSuppliers(
            nullptr, [&](std::vector<std::shared_ptr<Community>> found) { shared = found; }, query);
        QCOMPARE(guids(index.filter(query)), guids(shared));
    }
    // A change to the box is seen by the next search.
    f.bloc().communityByGuid("s-2")->name = QStringLiteral("Renamed Zeta");
    // Saving the record is what changes the box. The index was built before and has already
    // answered queries, so finding "renamed" shows that it does not go on answering from what it
    // gathered then. Record 2 is neither deleted nor nameless, so it can be found.
    f.bloc().communityByGuid("s-2")->save();
    QCOMPARE(guids(index.filter("renamed")), QStringList({"s-2"}));
}

void TestSupplierDirectory::permissionsGateTheListAndTheEditor_data()
{
    QTest::addColumn<QStringList>("granted");
    QTest::addColumn<bool>("online");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<bool>("opens");
    const QString files = "Allow Supplier Import and Export";
    const QString add = "Allow Add Suppliers";
    const QString edit = "Allow Edit or Delete Suppliers";
    QTest::newRow("all") << QStringList {files, add, edit} << true << QStringList {"Import", "Export", "Add Supplier"}
                         << true;
    // Without a connection Import and Export are withdrawn even though the right is granted, while
    // adding and editing stay possible.
    QTest::newRow("all offline") << QStringList {files, add, edit} << false << QStringList {"Add Supplier"} << true;
    QTest::newRow("files only") << QStringList {files} << true << QStringList {"Import", "Export"} << false;
    // The right to edit puts no button on the list; it shows only in whether a tap on a row opens
    // the supplier.
    QTest::newRow("edit only") << QStringList {edit} << true << QStringList {} << true;
    QTest::newRow("none") << QStringList {} << true << QStringList {} << false;
}

void TestSupplierDirectory::permissionsGateTheListAndTheEditor()
{
    QFETCH(QStringList, granted);
    QFETCH(bool, online);
    QFETCH(QStringList, offered);
    QFETCH(bool, opens);
    CustomersFixture f;
    grantOnly(f, granted);
    // The passes that end, counted: the list's opening one must be over before anything is edited.
    int passesEnded = 0;
    // Replaces the upload pass by one that does the same sync and counts when it has finished.
    // Requests alone would not tell this, since a pass can still be running after its first
    // request was recorded.
    setUploadPass([&passesEnded](std::shared_ptr<ScreenContext> context) -> QCoro::Task<void> {
        CloudSyncUtility sync;
        co_await sync.syncAllData(*context);
        ++passesEnded;
    });
    // The replaced pass holds a reference to passesEnded, so it must be taken out before that
    // variable dies. The guard is declared after the counter and is thus destroyed before it, also
    // when a check returns early.
    const auto restorePass = qScopeGuard([] { setUploadPass({}); });
    if (online) {
        awaitTask(service<LocalConfigBloc>().updateConnectionOnline());
    } else {
        // The list checks the connection for itself when it opens. With /health refused, that
        // check agrees with the offline state set here instead of turning the till online again.
        f.backend().setFault("/health", DevBackend::statusFault(503));
        awaitTask(service<LocalConfigBloc>().updateConnectionOffline());
    }
    auto stored = addSupplier(f, {.guid = "s-1", .name = "Bayside", .fname = "Ann", .email = "a@b.test"}, true);
    Window w;
    SuppliersManageScreen* list = w.host->list();
    QCOMPARE(list->offeredActions(), offered);
    // The list's opening connection check, and the upload pass it starts, are over before anything
    // is edited: that pass would send the edits made below before "Update" does.
    QTRY_VERIFY(!f.backend().requestsTo("/health").isEmpty());
    if (online)
        QTRY_VERIFY_WITH_TIMEOUT(passesEnded >= 1, settleMs);
    QTest::qWait(300);

    // A tap opens the supplier only with the right to edit, asked at the tap.
    auto* table = settledTable(list);
    QVERIFY(table);
    clickRow(table, 0);
    QCOMPARE(bool(w.host->editor()), opens);

    // The editor asks for itself, whoever opened it.
    w.host->showEditor(stored);
    SupplierEditorScreen* editor = w.host->editor();
    const bool mayEdit = granted.contains("Allow Edit or Delete Suppliers");
    QCOMPARE(editor->field(SupplierField::name)->isReadOnly(), !mayEdit);
    QCOMPARE(editor->header()->state().saveEnabled, mayEdit);
    QCOMPARE(editor->header()->state().deleteOffered, mayEdit);
    // Goes past the read-only field straight to the form. Without the right the form itself must
    // drop the change, so the stored name is still "Bayside"; with it the record is changed at
    // once, before a save.
    editor->form().setText(SupplierField::name, "Changed");
    QCOMPARE(*f.bloc().communityByGuid("s-1")->name, mayEdit ? QString("Changed") : QString("Bayside"));
    editor->save();
    // The PATCH is expected in the offline row too: only /health is refused there, and the save
    // still tries /communities. The short wait and second count afterwards catch a repeated send,
    // or a late one where none is allowed.
    if (mayEdit)
        QTRY_COMPARE(requestsOf(f, "/communities", "PATCH").size(), 1);
    QTest::qWait(100);
    QCOMPARE(requestsOf(f, "/communities", "PATCH").size(), mayEdit ? 1 : 0);

    w.host->showEditor(nullptr);
    SupplierEditorScreen* adding = w.host->editor();
    const bool mayAdd = granted.contains("Allow Add Suppliers");
    QCOMPARE(adding->form().mayWrite(), mayAdd);
    // Name, first name and phone number are enough for a valid form. If nothing is posted, it is
    // the missing right that stopped it and not the validation.
    for (auto [field, text] :
        {std::pair {SupplierField::name, "New Co"}, {SupplierField::fname, "Nia"}, {SupplierField::number, "021"}})
        adding->field(field)->setText(text);
    adding->save();
    if (mayAdd)
        QTRY_COMPARE(requestsOf(f, "/communities", "POST").size(), 1);
    QTest::qWait(100);
    QCOMPARE(requestsOf(f, "/communities", "POST").size(), mayAdd ? 1 : 0);
    if (!mayAdd)
        QVERIFY(named<QLabel>(adding, "permissionNotice"));
}

void TestSupplierDirectory::formValidation_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fname");
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("number");
    QTest::addColumn<bool>("valid");
    // The rule these rows spell out is a name, a first name, and at least one of e-mail and phone
    // number. A tax number is not asked for.
    QTest::newRow("phone only, no tax number") << "Bayside"
                                               << "Ann"
                                               << ""
                                               << "021" << true;
    QTest::newRow("e-mail only") << "Bayside"
                                 << "Ann"
                                 << "a@b.test"
                                 << "" << true;
    QTest::newRow("no first name") << "Bayside"
                                   << ""
                                   << "a@b.test"
                                   << "" << false;
    QTest::newRow("no name") << ""
                             << "Ann"
                             << "a@b.test"
                             << "021" << false;
    QTest::newRow("neither e-mail nor phone") << "Bayside"
                                              << "Ann"
                                              << ""
                                              << "" << false;
    // Text is taken as typed, without trimming. A single blank satisfies name and first name, and
    // the blank e-mail stands in for the missing phone number.
    QTest::newRow("a blank counts as text") << " "
                                            << " "
                                            << " "
                                            << "" << true;
}

void TestSupplierDirectory::formValidation()
{
    QFETCH(QString, name);
    QFETCH(QString, fname);
    QFETCH(QString, email);
    QFETCH(QString, number);
    QFETCH(bool, valid);
    CustomersFixture f;
    Window w;
    w.host->showEditor(nullptr);
    // A successful save closes the editor, which may then be deleted before the test looks again.
    // The QPointer makes both endings readable: null, or still there and closed.
    QPointer<SupplierEditorScreen> editor = w.host->editor();
    editor->form().setText(SupplierField::name, name);
    editor->form().setText(SupplierField::fname, fname);
    editor->form().setText(SupplierField::email, email);
    editor->form().setText(SupplierField::number, number);
    QCOMPARE(editor->form().isValid(), valid);
    editor->save();
    if (!valid) {
        QTRY_VERIFY(
            toastTexts(&w.window).contains("Validation Error: Please check that all required fields are filled."));
        QVERIFY(!editor->isClosed());
        // The invalid draft must leave nothing behind on the till either: validation comes before
        // the supplier is put in the box, not just before it is sent.
        QCOMPARE(f.box("communityBox")->length(), 0);
    } else {
        QTRY_VERIFY(!editor || editor->isClosed());
        QCOMPARE(f.box("communityBox")->length(), 1);
    }
}

// Follows one supplier through its whole life in a single window. The later steps use the record
// and the guid left by the earlier ones, so the order of the sections matters.
void TestSupplierDirectory::supplierAddedWithPictureEditedAndDeleted()
{
    CustomersFixture f;
    awaitTask(service<LocalConfigBloc>().updateConnectionOnline());
    Window w;
    SupplierSectionHost* host = w.host;
    QTRY_VERIFY(shownButton(host->list(), "addSupplierButton"));
    shownButton(host->list(), "addSupplierButton")->click();
    SupplierEditorScreen* editor = host->editor();
    QVERIFY(editor);
    QCOMPARE(editor->header()->title(), QStringLiteral("Add Supplier"));
    FakeImages images;
    images.picked = PickedFile {"/tmp/logo.png", pngBytes()};
    editor->setImagePicker(&images);

    // A picture picked before "Add" waits: nothing goes out with an empty owner.
    QTest::mouseClick(editor->pictureBox(), Qt::LeftButton);
    QTRY_VERIFY(editor->form().hasPendingPicture());
    QVERIFY(editor->pictureBox()->hasPicture());
    QVERIFY(f.backend().requestsTo("/images").isEmpty());
    QVERIFY(!named<QLabel>(editor, "sizeHint")->isVisible());

    typeInto(editor->field(SupplierField::name), "Harbour Fresh");
    typeInto(editor->field(SupplierField::fname), "Ann");
    typeInto(editor->field(SupplierField::sname), "Lee");
    typeInto(editor->field(SupplierField::number), "0215550101");
    typeInto(editor->field(SupplierField::city), "Cape Town");
    // Typing into a new supplier stores nothing; the record enters the box with "Add". An existing
    // supplier behaves differently, as the edit further down shows.
    QCOMPARE(f.box("communityBox")->length(), 0);
    saveScreenshot(&w.window, "supplier_editor_new");
    shownButton(editor, "addButton")->click();
    // The host has no list while the editor is shown, so the pointer is tested before it is used.
    // The list's return is the sign that the save has ended well.
    QTRY_VERIFY(host->list() && host->list()->isVisible());

    QCOMPARE(f.box("communityBox")->length(), 1);
    const auto saved = f.box("communityBox")->valuesAs<Community>().front();
    const QString guid = saved->guid.value_or(QString());
    QVERIFY(!guid.isEmpty());
    QCOMPARE(saved->type, QString("1"));
    QCOMPARE(saved->cguid, QString(kCompany));
    const auto posts = requestsOf(f, "/communities", "POST");
    QCOMPARE(posts.size(), 1);
    QCOMPARE(formValueOf(posts[0].form, "guid"), guid);
    QCOMPARE(formValueOf(posts[0].form, "type"), QString("1"));
    QCOMPARE(formValueOf(posts[0].form, "name"), QString("Harbour Fresh"));
    // One upload, carrying the guid the supplier received when it was added. The picture had to
    // wait for that guid, since the backend files it under its owner.
    const auto uploads = requestsOf(f, "/images", "POST");
    QCOMPARE(uploads.size(), 1);
    QCOMPARE(partText(uploads[0], "guid"), guid);
    QCOMPARE(partText(uploads[0], "cguid"), QString(kCompany));
    QCOMPARE(partText(uploads[0], "type"), QString("Community"));
    QVERIFY(saved->imagePath && saved->imagePath->contains(guid));
    QVERIFY(saved->isUploaded);
    QTRY_COMPARE(shownNames(host->list()), QStringList({"Harbour Fresh"}));

    // Edited: each change is stored at once; "Update" sends it.
    clickRow(settledTable(host->list()), 0);
    QTRY_VERIFY(host->editor());
    editor = host->editor();
    QCOMPARE(editor->header()->title(), QStringLiteral("Update Supplier"));
    QCOMPARE(editor->field(SupplierField::city)->text(), QStringLiteral("Cape Town"));
    // Tapped after the name, the rest of it typed.
    typeInto(editor->field(SupplierField::name), " Produce");
    // The click puts the cursor behind the existing text, so "Harbour Fresh" becomes "Harbour
    // Fresh Produce". The stored record has it before "Update" is pressed, and isSynced turns
    // false to mark a change the backend does not have yet.
    QCOMPARE(*saved->name, QString("Harbour Fresh Produce"));
    QVERIFY(!saved->isSynced);
    editor->activeRow()->toggle()->click();
    QCOMPARE(editor->activeRow()->text(), QStringLiteral("Inactive"));
    QCOMPARE(saved->live, QString("0"));
    saveScreenshot(&w.window, "supplier_editor_update");
    shownButton(editor, "updateButton")->click();
    QTRY_VERIFY(host->list() && host->list()->isVisible());
    // The upload pass may have sent the picture's change before; "Update" sends the edits.
    const auto patches = requestsOf(f, "/communities", "PATCH");
    QVERIFY(!patches.isEmpty());
    QCOMPARE(formValueOf(patches.last().form, "name"), QString("Harbour Fresh Produce"));
    QCOMPARE(formValueOf(patches.last().form, "live"), QString("0"));
    // Marked sent once the answer is read, which a busy machine may bring after the list.
    QTRY_VERIFY(saved->isSynced);

    // Deleted: asked first, kept in the store as deleted, gone from the list.
    host->showEditor(saved);
    editor = host->editor();
    shownButton(editor, "deleteButton")->click();
    CustomerConfirmDialog* dialog = nullptr;
    // The dialog appears some time after the click, so it is looked up again on each try. The
    // inner parentheses keep the assignment as one condition and leave the dialog in the variable
    // for the next lines.
    QTRY_VERIFY((dialog = w.window.findChild<CustomerConfirmDialog*>()));
    QCOMPARE(dialog->title(), QStringLiteral("Delete \"Harbour Fresh Produce\"?"));
    dialog->confirm();
    QTRY_VERIFY(host->list() && host->list()->isVisible());
    QTRY_COMPARE(requestsOf(f, "/communities", "DELETE").size(), 1);
    QCOMPARE(formValueOf(requestsOf(f, "/communities", "DELETE")[0].form, "guid"), guid);
    // The record stays in the box with its deletion time set and live at "0". The list leaves it
    // out, but the till still has what it needs to tell the backend.
    QVERIFY(saved->deletedAt.isValid());
    QCOMPARE(saved->live, QString("0"));
    QCOMPARE(f.box("communityBox")->length(), 1);
    QCOMPARE(shownNames(host->list()), QStringList());
}

// "Add" while the backend refuses it: the supplier is kept on this till, the editor stays
// with "Failed to save supplier", and the picture picked first is not sent for an owner the backend
// does not have. Once the upload pass has sent the supplier, "Update" sends the picture too.
void TestSupplierDirectory::offlineAddIsReportedAndKeepsItsPicture()
{
    CustomersFixture f;
    awaitTask(service<LocalConfigBloc>().updateConnectionOnline());
    Window w;
    SupplierSectionHost* host = w.host;
    QTRY_VERIFY(shownButton(host->list(), "addSupplierButton"));
    shownButton(host->list(), "addSupplierButton")->click();
    SupplierEditorScreen* editor = host->editor();
    QVERIFY(editor);
    FakeImages images;
    images.picked = PickedFile {"/tmp/logo.png", pngBytes()};
    editor->setImagePicker(&images);
    QTest::mouseClick(editor->pictureBox(), Qt::LeftButton);
    QTRY_VERIFY(editor->form().hasPendingPicture());
    typeInto(editor->field(SupplierField::name), "Harbour Fresh");
    typeInto(editor->field(SupplierField::fname), "Ann");
    typeInto(editor->field(SupplierField::number), "0215550101");
    // Set after the form is filled, so that it meets the "Add" itself. Only /communities is
    // refused; /images would accept an upload, so its silence below shows that the editor held the
    // picture back.
    f.backend().setFault("/communities", DevBackend::statusFault(500));
    shownButton(editor, "addButton")->click();
    QTRY_VERIFY(!editor->isBusy());
    QCOMPARE(host->editor(), editor);
    QVERIFY(editor->isNotSavedToServer());
    bool reported = false;
    // Visible labels alone count, because a label can carry the text while it is hidden.
    for (QLabel* label : w.window.findChildren<QLabel*>())
        reported = reported || (label->isVisible() && label->text() == QLatin1String("Failed to save supplier"));
    QVERIFY(reported);
    QCOMPARE(f.box("communityBox")->length(), 1);
    const auto saved = f.box("communityBox")->valuesAs<Community>().front();
    QVERIFY(!saved->isUploaded);
    QVERIFY(editor->form().hasPendingPicture());
    QVERIFY(f.backend().requestsTo("/images").isEmpty());

    f.backend().clearFaults();
    // Sends the supplier that "Add" could not, but not the picture, which the editor still holds.
    // Once the supplier is uploaded the open editor offers "Update" in place of "Add", and that
    // button is awaited next.
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QTRY_VERIFY(shownButton(editor, "updateButton"));
    shownButton(editor, "updateButton")->click();
    QTRY_VERIFY(host->list() && host->list()->isVisible());
    QCOMPARE(requestsOf(f, "/images", "POST").size(), 1);
    QCOMPARE(partText(requestsOf(f, "/images", "POST")[0], "guid"), saved->guid.value_or(QString()));
    QVERIFY(saved->imagePath && saved->imagePath->contains(*saved->guid));
    QVERIFY(saved->isUploaded);
}

// A delete the backend refuses: the supplier leaves the list at once and is kept unsent, so the
// download that follows does not bring it back; the upload pass sends the DELETE it owes, which the
// backend takes, and a supplier picker lists it no more.
// "Update" of a supplier the backend has, while the backend cannot take it: with a change typed
// or with none, the editor stays and says "Failed to save supplier", and the supplier is owed.
void TestSupplierDirectory::offlineUpdateIsReported_data()
{
    QTest::addColumn<QString>("typed");
    QTest::newRow("a change typed") << " Produce";
    // With nothing typed there is no change to send, yet "Update" must still notice that the
    // backend cannot be reached and must not close as if it had saved.
    QTest::newRow("nothing changed") << "";
}

void TestSupplierDirectory::offlineUpdateIsReported()
{
    QFETCH(QString, typed);
    CustomersFixture f;
    awaitTask(service<LocalConfigBloc>().updateConnectionOnline());
    Window w;
    SupplierSectionHost* host = w.host;
    QTRY_VERIFY(shownButton(host->list(), "addSupplierButton"));
    shownButton(host->list(), "addSupplierButton")->click();
    SupplierEditorScreen* editor = host->editor();
    QVERIFY(editor);
    typeInto(editor->field(SupplierField::name), "Harbour Fresh");
    typeInto(editor->field(SupplierField::fname), "Ann");
    typeInto(editor->field(SupplierField::number), "0215550101");
    shownButton(editor, "addButton")->click();
    QTRY_VERIFY(host->list() && host->list()->isVisible());
    const auto saved = f.box("communityBox")->valuesAs<Community>().front();
    // The supplier is added through the editor first, so that it starts out known to the backend
    // and in step with it. The isSynced check at the end then shows a real change from true to
    // false.
    QVERIFY(saved->isUploaded && saved->isSynced);

    clickRow(settledTable(host->list()), 0);
    QTRY_VERIFY(host->editor());
    editor = host->editor();
    if (!typed.isEmpty())
        typeInto(editor->field(SupplierField::name), typed);
    // The connection is cut without an answer, so there is no HTTP status to judge by, unlike the
    // refused "Add" above, which gets a 500. The editor has to report both in the same words.
    f.backend().setFault("/communities", DevBackend::fault(DevBackend::FaultKind::dropConnection));
    shownButton(editor, "updateButton")->click();
    QTRY_VERIFY(!editor->isBusy());
    QCOMPARE(host->editor(), editor);
    bool reported = false;
    for (QLabel* label : w.window.findChildren<QLabel*>())
        reported = reported || (label->isVisible() && label->text() == QLatin1String("Failed to save supplier"));
    QVERIFY(reported);
    QVERIFY(!saved->isSynced);
}

// Takes a refused delete to its end in stages: refused, still owed after a download, sent by an
// upload pass, not sent twice, and at last removed from the store by another download.
void TestSupplierDirectory::refusedDeleteKeepsTheSupplierOutOfThePickers()
{
    CustomersFixture f;
    awaitTask(service<LocalConfigBloc>().updateConnectionOnline());
    const auto saved
        = addSupplier(f, {.guid = "s-1", .name = "Harbour Fresh", .fname = "Ann", .number = "0215550101"}, true);
    Window w;
    SupplierSectionHost* host = w.host;
    QTRY_COMPARE(shownNames(host->list()), QStringList({"Harbour Fresh"}));
    f.backend().setFault("/communities", DevBackend::statusFault(500));
    host->showEditor(saved);
    SupplierEditorScreen* editor = host->editor();
    shownButton(editor, "deleteButton")->click();
    CustomerConfirmDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = w.window.findChild<CustomerConfirmDialog*>()));
    dialog->confirm();
    QTRY_VERIFY(host->list() && host->list()->isVisible());
    // The list's own health check may try it again meanwhile (on a busy machine before the first
    // look); the backend refuses that too.
    QTRY_VERIFY(!requestsOf(f, "/communities", "DELETE").isEmpty());
    QVERIFY(!saved->isUploaded);
    // A pass still on its way could send another DELETE after the count below is taken, so the
    // test waits until none is in flight.
    QTRY_COMPARE(UploadPass::inFlightCount(), 0);
    // The number of refused tries varies with timing, so later counts are compared with this one.
    // Whether the list's own pass or the one started here delivers the DELETE, the sum is refused
    // + 1.
    const qsizetype refused = requestsOf(f, "/communities", "DELETE").size();
    f.backend().clearFaults();
    DetachedScreenContext context;
    RetrievalUtility retrieval;
    awaitTask(retrieval.fetchData(QStringLiteral("community"), context));
    // The download does not bring it back: it is still owed as deleted, unless a pass of the list's
    // own has sent its DELETE since the backend takes it again.
    QVERIFY(saved->deletedAt.isValid());
    if (!saved->isUploaded)
        QCOMPARE(saved->live, QString("0"));
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QVERIFY(saved->isUploaded);
    const auto deletes = requestsOf(f, "/communities", "DELETE");
    QCOMPARE(deletes.size(), refused + 1);
    QCOMPARE(formValueOf(deletes.last().form, "guid"), QString("s-1"));
    // By its DELETE, never a write of its fields that would count as sent and leave it standing.
    QVERIFY(requestsOf(f, "/communities", "PATCH").isEmpty());
    // The backend keeps a deleted record and gives it a deletion time, so the test looks for a
    // deleted_at that is present and not null instead of for a missing record.
    bool deletedThere = false;
    for (const auto& record : f.backend().records(QStringLiteral("/communities")))
        deletedThere = deletedThere
            || (record.contains("guid") && record.at("guid") == "s-1" && record.contains("deleted_at")
                && !record.at("deleted_at").is_null());
    QVERIFY(deletedThere);
    // A second pass has nothing left to send. If the first had not settled the debt, the count
    // would grow to refused + 2.
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QCOMPARE(requestsOf(f, "/communities", "DELETE").size(), refused + 1);
    awaitTask(retrieval.fetchData(QStringLiteral("community"), context));
    // Deleted at the backend, the download takes it out of this till's store too.
    QVERIFY(!saved->isInBox());
    QVERIFY(!f.bloc().communityByGuid(QStringLiteral("s-1")));
    QCOMPARE(shownNames(host->list()), QStringList());
}

void TestSupplierDirectory::editsGoByTheRecordsKeyNotItsPosition()
{
    CustomersFixture f;
    auto first = addSupplier(f, {.guid = "s-1", .name = "Alpha", .fname = "A", .email = "a@a.test"}, true);
    auto second = addSupplier(f, {.guid = "s-2", .name = "Beta", .fname = "B", .email = "b@b.test"}, true);
    auto third = addSupplier(f, {.guid = "s-3", .name = "Gamma", .fname = "G", .email = "g@g.test"}, true);
    // Taken before the box changes, so the test can look up afterwards what stands at the key the
    // editor should have written to.
    const BoxKey secondKey = *second->key();
    Window w;
    w.host->showEditor(second);
    SupplierEditorScreen* editor = w.host->editor();
    // A record before it leaves the box while the editor is open: positions move, keys do not.
    first->delete_();
    // With "Alpha" gone, "Beta" moves from position 1 to 0 and "Gamma" from 2 to 1. An editor that
    // had remembered position 1 would now write "Beta Two" over "Gamma"; the checks at the end
    // look at both records.
    typeInto(editor->field(SupplierField::name), " Two");
    shownButton(editor, "updateButton")->click();
    QTRY_VERIFY(w.host->list());
    QCOMPARE(f.box("communityBox")->length(), 2);
    const auto atKey = std::dynamic_pointer_cast<Community>(f.box("communityBox")->get(secondKey));
    QVERIFY(atKey);
    QCOMPARE(atKey->guid, QString("s-2"));
    QCOMPARE(atKey->name, QString("Beta Two"));
    QCOMPARE(*f.bloc().communityByGuid("s-3")->name, QString("Gamma"));
}

void TestSupplierDirectory::cancelOnNewSupplierStoresNothing()
{
    CustomersFixture f;
    Window w(560);
    w.host->showEditor(nullptr);
    SupplierEditorScreen* editor = w.host->editor();
    typeInto(editor->field(SupplierField::name), "Draft Co");
    // At a width of 560 the editor puts its parts below one another. That happens with the layout,
    // so it is awaited before the picture is taken.
    QTRY_VERIFY(editor->isStacked());
    saveScreenshot(&w.window, "supplier_editor_narrow");
    editor->leave();
    QTRY_VERIFY(w.host->list());
    QCOMPARE(f.box("communityBox")->length(), 0);
}

void TestSupplierDirectory::importOfASmallCsvReachesTheBackend()
{
    CustomersFixture f;
    awaitTask(service<LocalConfigBloc>().updateConnectionOnline());
    QTemporaryDir dir;
    QFile sheet(dir.filePath("suppliers.csv"));
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    // The rows test the reader's edges: a quoted name with a comma in it, an empty e-mail between
    // two filled fields, and a row without a name, which must not be imported. Three rows thus
    // give two suppliers.
    sheet.write(
        "name,fname,email,number\r\n\"Fresh, Farm\",Ann,ann@farm.test,021\r\nDune Dairy,Bo,,082\r\n,no name,,\r\n");
    sheet.close();
    FakeFilePicker picker;
    picker.answer = sheet.fileName();
    // The services are given in the order file picker, folders, file opener. The import needs just
    // the first, so the others stay null.
    SuppliersManageScreen::setFileServices({&picker, nullptr, nullptr});
    Window w;
    QTRY_VERIFY(shownButton(w.host->list(), "importButton"));
    shownButton(w.host->list(), "importButton")->click();
    QTRY_VERIFY(toastTexts(&w.window).contains("Suppliers: File imported successfully"));
    QCOMPARE(picker.askedExtensions, QStringList({"csv", "xls", "xlsx"}));
    const auto upload = f.backendFixture().last("/impex");
    QCOMPARE(partText(upload, "type"), QString("Suppliers"));
    QCOMPARE(partText(upload, "cguid"), QString(kCompany));
    QCOMPARE(partText(upload, "sguid"), QString(kSite));
    // Name and type are joined into one text, so a single comparison covers the parsed name, the
    // supplier type 1, the number of records and their order.
    QStringList held;
    for (const auto& record : f.backend().records("/communities"))
        held << QString::fromStdString(std::string(record.at("name").as_string())) + "/"
                + QString::number(record.at("type").as_int64());
    QCOMPARE(held, QStringList({"Fresh, Farm/1", "Dune Dairy/1"}));
    // They reach the store with the next opening's download, and the list at the one after.
    w.host->showList();
    // Importing fills the backend and not this till. The list opened here starts a download in the
    // background, hence the longer limit, and the next opening shows what it stored.
    QTRY_COMPARE_WITH_TIMEOUT(f.box("communityBox")->length(), 2, 8000);
    w.host->showList();
    QTRY_COMPARE(shownNames(w.host->list()), QStringList({"Dune Dairy", "Fresh, Farm"}));

    // A cancelled pick sends nothing.
    picker.answer.reset();
    const auto before = f.backend().requestsTo("/impex").size();
    // Called directly, since the import button has been tested above. With the answer reset the
    // picker reports that no file was chosen.
    w.host->list()->importSuppliers();
    QTRY_VERIFY(toastTexts(&w.window).contains("Suppliers: File selection cancelled"));
    QCOMPARE(f.backend().requestsTo("/impex").size(), before);
}

void TestSupplierDirectory::exportIsSavedAnnouncedAndOpenedOnlyOnRequest()
{
    CustomersFixture f;
    awaitTask(service<LocalConfigBloc>().updateConnectionOnline());
    // What the backend holds is exported, whatever this till has.
    const auto held = [&f](const char* guid, const char* name, const char* fname, const char* email, int type) {
        f.backend().addRecord("/communities",
            {{"guid", guid}, {"cguid", kCompany}, {"name", name}, {"fname", fname}, {"email", email}, {"type", type},
                {"live", 1}});
    };
    held("s-1", "Bayside Bakery", "Ann", "a@b.test", 1);
    held("s-2", "Coastal Greens", "Bo", "", 1);
    held("c-1", "Walk-in Cafe", "Cy", "", 0);
    // A supplier of another company, to go with the customer above: neither may appear in the
    // file, one because of its company and the other because of its type.
    f.backend().addRecord("/communities",
        {{"guid", "s-other"}, {"cguid", "another-company"}, {"name", "Not Ours"}, {"type", 1}, {"live", 1}});
    QTemporaryDir dir;
    FakeFolders folders;
    folders.downloads = dir.filePath("Downloads");
    FakeFileOpener opener;
    SuppliersManageScreen::setFileServices({nullptr, &folders, &opener});
    Window w;
    QTRY_VERIFY(shownButton(w.host->list(), "exportButton"));
    shownButton(w.host->list(), "exportButton")->click();
    QAbstractButton* open = nullptr;
    QTRY_VERIFY((open = w.window.findChild<QAbstractButton*>("toastAction")));
    // When the toast offers to open the file, nothing has been opened yet. The system gets the
    // file after the click on the toast's action, which comes near the end.
    QCOMPARE(opener.openedWithDefault.size() + opener.openedWithShell.size(), 0);

    const QStringList saved = QDir(folders.downloads).entryList(QDir::Files);
    QCOMPARE(saved.size(), 1);
    QVERIFY2(saved[0].startsWith("Suppliers-Export-") && saved[0].endsWith(".xlsx"), qPrintable(saved[0]));
    // A colon, as a time of day would bring with it, is not allowed in file names on Windows.
    QVERIFY(!saved[0].contains(':'));
    const QString path = QDir(folders.downloads).filePath(saved[0]);
    QVERIFY(toastTexts(&w.window).contains("Suppliers: " + Impex::savedNotice(path)));
    const auto target = f.backend().requestsTo("/impex").last().request.target;
    QVERIFY2(target.contains("type=Suppliers") && target.contains("file=XLSX"), target.constData());

    // Read back with a spreadsheet reader we did not write.
    QProcess reader;
    // Needs the xlsx2csv program on the search path. Where it is not installed the process does
    // not start, waitForFinished returns false and the test fails.
    reader.start("xlsx2csv", {path});
    QVERIFY(reader.waitForFinished(20000));
    QCOMPARE(reader.exitCode(), 0);
    const QString csv = QString::fromUtf8(reader.readAllStandardOutput());
    QVERIFY2(csv.startsWith("guid,name,fname,sname,email,number"), qPrintable(csv));
    QVERIFY2(csv.contains("s-1,Bayside Bakery,Ann,,a@b.test"), qPrintable(csv));
    QVERIFY2(csv.contains("Coastal Greens"), qPrintable(csv));
    QVERIFY2(!csv.contains("Walk-in Cafe") && !csv.contains("Not Ours"), qPrintable(csv));

    open->click();
    QCOMPARE(opener.openedWithDefault, QStringList({path}));

    // A saved file that is no longer a workbook is not handed to the system.
    QFile tampered(path);
    // WriteOnly empties the file before writing, so the workbook is replaced by the script while
    // its name still ends in .xlsx. The check therefore has to look at the content and not at the
    // name.
    QVERIFY(tampered.open(QIODevice::WriteOnly));
    tampered.write("#!/bin/sh\n");
    tampered.close();
    // A value returned here means the file was refused. The opener's list keeps the single entry
    // from the click before.
    QVERIFY(Impex::openExport(path, opener).has_value());
    QCOMPARE(opener.openedWithDefault.size(), 1);
}

void TestSupplierDirectory::exportThatIsNotAWorkbookIsNotSaved()
{
    CustomersFixture f;
    awaitTask(service<LocalConfigBloc>().updateConnectionOnline());
    QTemporaryDir dir;
    FakeFolders folders;
    folders.downloads = dir.path();
    FakeFileOpener opener;
    SuppliersManageScreen::setFileServices({nullptr, &folders, &opener});
    Window w;
    // Two ways an export can go wrong: an answer that claims success with status 200 but carries a
    // web page, and an error status. The first is caught by looking at the body, the second by the
    // status, and each has its own text in the toast.
    for (const auto& [fault, text] :
        {std::pair {DevBackend::statusFault(200, "<html>login</html>"), QString("The export is not a spreadsheet")},
            {DevBackend::statusFault(500), QString("Failed to download the file. Status: 500")}}) {
        f.backend().setFault("/impex", fault);
        w.host->list()->exportSuppliers();
        QTRY_VERIFY2(toastTexts(&w.window).contains("Suppliers: Error downloading file: Exception: " + text),
            qPrintable(toastTexts(&w.window).join('|')));
    }
    // The downloads folder is the temporary directory itself, which exists already, so an empty
    // listing means that no file was written, not even a partial one.
    QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    QVERIFY(opener.openedWithDefault.isEmpty());
}

void TestSupplierDirectory::standInReadsCsvAndXlsxSheets()
{
    // Three rules of the csv reader in one text: a doubled quote inside quotes gives one quote, a
    // line break inside quotes stays in the field, and a last row without a line end still counts.
    // The result is rows of two, two and one fields.
    const auto csv = readCsvRows("a,\"b, \"\"c\"\"\"\r\n\"multi\nline\",x\nlast");
    QVERIFY(csv);
    QCOMPARE(*csv, (QList<QStringList> {{"a", "b, \"c\""}, {"multi\nline", "x"}, {"last"}}));
    QVERIFY(!readCsvRows("\"open quote"));
    // Starts with the signature of a zip archive, which an xlsx file is, so the reader must fail
    // on the contents and not merely on the first bytes.
    QVERIFY(!readXlsxRows("PK\x03\x04 not a real archive"));

    const QByteArray workbook = reportXlsx("Suppliers", {"name", "number"}, {{"Dune", "082"}, {"Fresh & Co", ""}});
    const auto rows = readXlsxRows(workbook);
    QVERIFY(rows);
    QCOMPARE(rows->value(0), QStringList({"name", "number"}));
    // "082" comes back as "82": a text that looks like a number does not keep its leading zero on
    // the way through the workbook.
    QCOMPARE(rows->value(1), QStringList({"Dune", "82"}));
    // The ampersand has to be escaped in the workbook's XML and turned back on reading. Just the
    // first cell is compared, and value() tolerates a row that comes back without its empty last
    // cell.
    QCOMPARE(rows->value(2).value(0), QString("Fresh & Co"));

    // An xlsx upload is imported like a csv.
    CustomersFixture f;
    HttpRequest request;
    request.method = "POST";
    request.path = "/impex";
    QList<MultipartPart> parts {{"cguid", {}, {}, kCompany}, {"sguid", {}, {}, kSite}, {"type", {}, {}, "Suppliers"},
        {"impex", "suppliers.xlsx", {}, workbook}};
    // The handler is called directly with a request and parts built by hand, so no HTTP traffic or
    // screen is involved. The workbook has a header and two rows, and two records are expected, so
    // the header is not imported as a supplier.
    const auto answer = answerImpex(f.backend(), request, parts);
    QVERIFY(answer);
    QCOMPARE(answer->status, 201);
    QCOMPARE(f.backend().records("/communities").size(), std::size_t(2));
    // The file is the last part, so it can be swapped in place. The blank after \x02 ends the
    // escape; without it the "b" of "binary" would be read as another hex digit. Content that is
    // neither csv nor xlsx is answered with 415.
    parts.last().bytes = "\x01\x02 binary";
    parts.last().fileName = "sheet.xls";
    QCOMPARE(answerImpex(f.backend(), request, parts)->status, 415);
}

void TestSupplierDirectory::demoCompanyHasTwoActiveSites()
{
    // Uses the backend alone, without fixture or window, because the seeded data itself is what is
    // tested.
    DevBackend backend;
    backend.seedDemo();
    QStringList active;
    for (const auto& site : backend.records("/sites")) {
        // A site counts when it belongs to the demo company and is live, so inactive sites do not
        // help to reach the two. On failure the message lists the names that were found.
        if (site.at("cguid").as_string() == "demo-company-0001" && site.at("live").as_int64() == 1)
            active << QString::fromStdString(std::string(site.at("name").as_string()));
    }
    QVERIFY2(active.size() >= 2, qPrintable(active.join(", ")));
}

// Makes the application object that the widgets need and runs the private slots in the order they
// are declared. The moc file is included after it because the Q_OBJECT class is defined in this
// source and not in a header.
QTEST_MAIN(TestSupplierDirectory)
#include "test_supplier_directory.moc"
