// A stock take on the whole application: the demo owner signs in, opens Inventory, starts a
// partial take of the Drinks category, counts one product by typing and one by scanning (its line
// on a page not shown yet), and completes; the stand-in holds the take and each line once and the
// store's stock on hand holds the counts. Offline, the take completes locally, shows as unsent and
// goes up with the upload pass.

#include "../e2e/e2e_fixture.h"
#include "../e2e/stock_take_steps.h"
#include "../pdfs/pdf_readers.h"
#include "../reports/shown_report.h"
#include "../support/fake_platform.h"
#include "../support/held_disk.h"
#include "../support/person.h"

#include "app/upload_pass.h"
#include "app/v_sync_modal_screen.h"
#include "backend/write_journal.h"
#include "blocs/onhand_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/stock_take_bloc.h"
#include "components/customer_confirm_dialog.h"
#include "components/v_textfield_qty.h"
#include "flows/products/product_table_model.h"
#include "models/onhand.h"
#include "models/product.h"
#include "models/stock_take.h"
#include "models/stock_take_line.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/inventory/stock_take/stock_take_count_overview.h"
#include "screens/inventory/stock_take/stock_take_count_screen.h"
#include "screens/inventory/stock_take/stock_take_detail_screen.h"
#include "screens/inventory/stock_take/stock_take_documents.h"
#include "screens/inventory/stock_take/stock_take_manage_screen.h"
#include "screens/inventory/stock_take/stocktake_type_screen.h"
#include "screens/inventory/stock_take/v_table_stock_take_lines.h"
#include "screens/products/price_block.h"
#include "screens/products/product_editor.h"
#include "screens/products/products_manage.h"
#include "screens/products/standard_editor.h"
#include "sync/retrieval_utility.h"

#include "../suppliers/supplier_document_steps.h"
#include "components/v_table.h"
#include "screens/reports/movements/movement_reports.h"
#include "screens/reports/report_filters.h"
#include "screens/reports/report_screen_base.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/report_table.h"
#include "screens/reports/reports_group_screen.h"
#include "screens/reports/reports_screen.h"
#include "screens/reports/stock/stock_reports.h"

#include <QLabel>
#include <QtTest>
#include <map>

using namespace e2e;

namespace {

const char* kDrinks = "demo-category-drinks";

// Twelve more drinks, so that the category's take has two pages; "Zest Soda 12" sorts last.
void addSodas(DevBackend& backend)
{
    for (int i = 1; i <= 12; ++i) {
        const std::string n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')).toStdString();
        const std::string guid = "e2e-soda-" + n;
        backend.addRecord(QStringLiteral("/products"),
            {{"guid", guid}, {"cguid", "demo-company-0001"}, {"name", "Zest Soda " + n}, {"sku", "ZST-" + n},
                {"cost", 5.0}, {"sell", 12.0}, {"markup", 0}, {"vat", 15}, {"type", 1}, {"live", 1}, {"is_physical", 1},
                {"print_label", 0}, {"favourite", 0}, {"unit", "each"}, {"category_id", kDrinks}});
        backend.addRecord(QStringLiteral("/onhand"),
            {{"sguid", "demo-site-0001"}, {"pguid", guid}, {"onhand", "10.0"}, {"checked", 0}, {"sell", 12.0},
                {"cost", 5.0}});
    }
}

// Many drinks, named "Bulk Cola 0001" on, so that the count's search is prepared over many turns.
void addColas(DevBackend& backend, int count)
{
    for (int i = 1; i <= count; ++i) {
        const std::string n = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')).toStdString();
        const std::string guid = "e2e-cola-" + n;
        backend.addRecord(QStringLiteral("/products"),
            {{"guid", guid}, {"cguid", "demo-company-0001"}, {"name", "Bulk Cola " + n}, {"sku", "BLK-" + n},
                {"cost", 5.0}, {"sell", 12.0}, {"markup", 0}, {"vat", 15}, {"type", 1}, {"live", 1}, {"is_physical", 1},
                {"print_label", 0}, {"favourite", 0}, {"unit", "each"}, {"category_id", kDrinks}});
    }
}

QString formOf(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return {};
}

std::shared_ptr<Onhand> onhandOf(Store& store, const QString& productGuid)
{
    for (const auto& record : store.box(QStringLiteral("onhandBox"))->valuesAs<Onhand>()) {
        if (record->productGuid == productGuid)
            return record;
    }
    return nullptr;
}

// The text of the last document the till opened, read by pdftotext.
QString openedText(const FakeFileOpener& opener)
{
    QFile file(opener.openedWithDefault.back());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return pdf_readers::PdfFile(file.readAll()).text();
}

// The texts of the labels under a widget, in the order they were made.
QStringList labelTexts(QWidget* root)
{
    QStringList texts;
    if (!root)
        return texts;
    for (QLabel* label : root->findChildren<QLabel*>())
        texts << label->text();
    return texts;
}

// The texts of the labels in each row of a screen's one table, the heading left out.
QList<QStringList> tableRows(QWidget* screen, const QString& tableName)
{
    QList<QStringList> rows;
    auto* table = screen ? screen->findChild<VTable*>(tableName) : nullptr;
    if (!table)
        return rows;
    for (int row = 0; row < table->rowCount(); ++row)
        rows << labelTexts(table->rowWidget(row));
    return rows;
}

QStringList reportColumn(const VReportTable* table, int index)
{
    QStringList out;
    for (int row = 0; table && row < table->reportModel()->rowCount(); ++row)
        out << table->rowTexts(row).value(index);
    return out;
}

} // namespace

class TestStockTakeApp : public QObject
{
    Q_OBJECT

private slots:
    void partialTakeCountedAndCompleted_data();
    void partialTakeCountedAndCompleted();
    void openingStockIsTheOneFigureEverywhere();
    void expectedIsOneFigureAfterSalesDuringTheTake();
    void searchTypedBeforeALargeTakeIsReadyWaitsForIt();
    void fullTakeOfALargeStoreCountedOnItsFirstPageAtOnce();
    void aSlowDiskHoldsTheCompletedTakeButNotTheTill_data();
    void aSlowDiskHoldsTheCompletedTakeButNotTheTill();

private:
    InventoryScreen* openInventory(SaleWorld& world);
};

InventoryScreen* TestStockTakeApp::openInventory(SaleWorld& world)
{
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    main->onTabSelected(2);
    auto* hub = qobject_cast<InventoryScreen*>(main->currentNavigator()->firstScreen());
    if (!hub)
        return nullptr;
    hub->selectTab(InventoryScreen::stockTake);
    return hub;
}

void TestStockTakeApp::partialTakeCountedAndCompleted_data()
{
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("replyLost");
    QTest::newRow("online") << false << false;
    QTest::newRow("backend gone at completion") << true << false;
    QTest::newRow("reply to the take lost, backend restarted") << false << true;
}

void TestStockTakeApp::partialTakeCountedAndCompleted()
{
    QFETCH(bool, offline);
    QFETCH(bool, replyLost);
    SaleWorld world;
    QTemporaryDir backendFolder;
    world.backend.keepIn(backendFolder.filePath(QStringLiteral("backend.json")));
    addSodas(world.backend.backend());
    QVERIFY(world.signInToTheTill());
    InventoryScreen* hub = openInventory(world);
    QVERIFY(hub);
    StockTakeManageScreen* list = nullptr;
    QVERIFY(waitUntil([&] { return (list = qobject_cast<StockTakeManageScreen*>(hub->content())) != nullptr; }, 10000));

    // "New Stock Take", a partial count of Drinks, Start.
    list->newStockTake();
    StocktakeTypeScreen* start = nullptr;
    QVERIFY(waitUntil([&] { return (start = openModal<StocktakeTypeScreen>(world.window())) != nullptr; }, 10000));
    QTest::qWait(300);
    QTest::mouseClick(start->findChild<QWidget*>(QStringLiteral("fullCount")), Qt::LeftButton);
    QCOMPARE(start->chosenType(), 1);
    start->chooseCategory(QString::fromLatin1(kDrinks));
    QTest::mouseClick(start->findChild<QWidget*>(QStringLiteral("startButton")), Qt::LeftButton);
    StockTakeCountScreen* counting = nullptr;
    QVERIFY(
        waitUntil([&] { return (counting = qobject_cast<StockTakeCountScreen*>(hub->content())) != nullptr; }, 20000));
    QVERIFY(waitUntil([&] { return counting->isLoaded() && counting->countTable(); }, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(int(counting->shownLines().size()), 15, 10000);
    QCOMPARE(counting->pageText(), QStringLiteral("Page 1 of 2"));
    const auto take = counting->take();
    QCOMPARE(take->type, 1);
    QCOMPARE(take->categoryGuid, QString::fromLatin1(kDrinks));
    if (qEnvironmentVariableIsSet("TUVANE_SCREENSHOTS"))
        saveScreenshot(world.window(), QStringLiteral("stock-take-counting"));

    // Typed: a tap on the espresso's count field, 7, Enter.
    StockTakeBloc& takes = service<StockTakeBloc>();
    const auto espresso = takes.lineOfProduct(*take, QStringLiteral("demo-product-espresso"));
    QVERIFY(espresso);
    VTextFieldQty* field = counting->countTable()->countField(*espresso->guid);
    QVERIFY(field);
    QVERIFY(person::typeInto(field, QStringLiteral("7")));
    QVERIFY(person::pressKey(Qt::Key_Return));
    QTRY_VERIFY_WITH_TIMEOUT(espresso->counted, 10000);
    QCOMPARE(espresso->actual, 7.0);
    // Letters are refused and leave the count as it was.
    field = counting->countTable()->countField(*espresso->guid);
    field->setText(QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_Return);
    QTest::qWait(100);
    QCOMPARE(espresso->actual, 7.0);

    // Scanned twice through the keyboard wedge: the last soda's line is on page 2, not shown yet.
    const auto soda = takes.lineOfProduct(*take, QStringLiteral("e2e-soda-12"));
    QVERIFY(soda);
    QVERIFY(!counting->countTable()->countField(*soda->guid));
    for (int i = 0; i < 2; ++i) {
        counting->countTable()->takeScanFocus();
        QSignalSpy scanned(counting->countTable(), &VTableStockTakeLines::scanHandled);
        QTest::keyClicks(counting->countTable(), QStringLiteral("ZST-12"));
        QTest::keyClick(counting->countTable(), Qt::Key_Return);
        QVERIFY(!scanned.isEmpty() || scanned.wait(10000));
    }
    QCOMPARE(soda->actual, 2.0);
    QCOMPARE(counting->page(), 1);
    QCOMPARE(counting->pageText(), QStringLiteral("Page 2 of 2"));
    QVERIFY(counting->countTable()->countField(*soda->guid));
    QCOMPARE(counting->countTable()->countField(*soda->guid)->text(), QStringLiteral("2.00"));
    QCOMPARE(counting->countTable()->highlightedLine(), *soda->guid);
    QTRY_COMPARE(counting->overview()->figure(QStringLiteral("Actual")), QStringLiteral("9.00"));

    // The count sheet lists every line of the take, the soda on the second page of the screen too.
    QTemporaryDir documents;
    FakeFolders folders;
    folders.documents = documents.path();
    FakeFileOpener opener;
    StockTakeDocuments::setOutput(PdfOutput {&folders, &opener});
    auto* countSheet = counting->action(QStringLiteral("countSheet"));
    QVERIFY(countSheet);
    QVERIFY(countSheet->isEnabled());
    QTest::mouseClick(countSheet, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return opener.openedWithDefault.size() == 1; }, 15000));
    QVERIFY(opener.openedWithDefault.back().endsWith(QStringLiteral("stock_take_count.pdf")));
    const QString sheet = openedText(opener);
    QVERIFY2(sheet.contains(QStringLiteral("Stock Take Count Sheet")), qPrintable(sheet));
    QVERIFY(sheet.contains(QStringLiteral("ZST-12")));
    QVERIFY(sheet.contains(QStringLiteral("Zest Soda 01")));

    // Complete.
    world.backend->clearRequests();
    if (offline)
        // The backend refuses with its own error: a definite answer, so the next pass sends it again at once.
        world.backend->setFault(QStringLiteral("/stocktake"), DevBackend::statusFault(500));
    if (replyLost)
        // The backend stores the take and the answer never arrives.
        world.backend->setFault(QStringLiteral("/stocktake"), DevBackend::fault(DevBackend::FaultKind::loseReply));
    QVERIFY(person::press(counting->action(QStringLiteral("complete"))));
    // Thirteen of the fifteen drinks were not counted: asked first.
    CustomerConfirmDialog* question = nullptr;
    QVERIFY(
        waitUntil([&] { return (question = world.window()->findChild<CustomerConfirmDialog*>()) != nullptr; }, 10000));
    QVERIFY2(question->findChild<QLabel*>(QStringLiteral("text"))->text().contains(QStringLiteral("13 products")),
        qPrintable(question->findChild<QLabel*>(QStringLiteral("text"))->text()));
    QVERIFY(person::press(question, QStringLiteral("Complete")));
    QVERIFY(counting->isBusy());
    QVERIFY(!counting->action(QStringLiteral("refresh"))->isEnabled());
    StockTakeDetailScreen* detail = nullptr;
    QVERIFY(
        waitUntil([&] { return (detail = qobject_cast<StockTakeDetailScreen*>(hub->content())) != nullptr; }, 20000));
    QCOMPARE(take->status, 1);
    QCOMPARE(takes.linesOf(*take).size(), std::size_t(2));
    QCOMPARE(onhandOf(world.store(), QStringLiteral("demo-product-espresso"))->onhandQty, 7.0);
    QCOMPARE(onhandOf(world.store(), QStringLiteral("e2e-soda-12"))->onhandQty, 2.0);
    QCOMPARE(take->expected, 34.0); // 24 espresso, 10 soda
    QCOMPARE(take->difference, -25.0);
    QTRY_VERIFY_WITH_TIMEOUT(!detail->isLoading(), 10000);
    QCOMPARE(detail->overview()->figure(QStringLiteral("Actual")), QStringLiteral("9.00"));
    // "Complete" opened the result sheet: the two counted lines, both off their expected quantity.
    QVERIFY(waitUntil([&] { return opener.openedWithDefault.size() == 2; }, 15000));
    QVERIFY(opener.openedWithDefault.back().endsWith(QStringLiteral("stock_take.pdf")));
    QString result = openedText(opener);
    QVERIFY2(
        result.contains(QStringLiteral("Stock Take")) && result.contains(QStringLiteral("ZST-12")), qPrintable(result));
    QVERIFY(!result.contains(QStringLiteral("Zest Soda 01")));
    // The detail's Print gives the same sheet again.
    auto* print = detail->findChild<QWidget*>(QStringLiteral("print"));
    QVERIFY(print);
    QVERIFY(print->isEnabled());
    QTest::mouseClick(print, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return opener.openedWithDefault.size() == 3; }, 15000));
    result = openedText(opener);
    QVERIFY(result.contains(QStringLiteral("ZST-12")));
    QVERIFY(result.contains(QStringLiteral("-25")));
    StockTakeDocuments::setOutput(std::nullopt);
    if (qEnvironmentVariableIsSet("TUVANE_SCREENSHOTS"))
        saveScreenshot(world.window(), QStringLiteral("stock-take-detail"));

    if (offline) {
        // Refused: the take waits, shown among the pending uploads, and the pass sends it.
        QVERIFY(!take->isUploaded);
        QVERIFY(world.backend->records(QStringLiteral("/stocktake")).empty());
        world.backend->clearFaults();
        world.backend->clearRequests();
        awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
        QTRY_VERIFY_WITH_TIMEOUT(take->isUploaded, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(espresso->isUploaded && soda->isUploaded, 10000);
    }
    if (replyLost) {
        // Whether the backend holds it is unknown: the take waits. The backend restarts; once the
        // journal's wait is over, the pass reads the take back and finds it there.
        QVERIFY(!take->isUploaded);
        QCOMPARE(world.backend->records(QStringLiteral("/stocktake")).size(), std::size_t(1));
        world.backend.restart();
        QVERIFY(writeJournal().isMarked(QStringLiteral("/stocktake"), *take->guid));
        writeJournal().markAgain(
            QStringLiteral("/stocktake"), *take->guid, QDateTime::currentDateTimeUtc().addSecs(-3600));
        awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
        QTRY_VERIFY_WITH_TIMEOUT(take->isUploaded, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(espresso->isUploaded && soda->isUploaded, 10000);
        QCOMPARE(world.backend->appliedCount(QStringLiteral("stockTake"), *take->guid), 1);
    }
    // One insert of the take, never an update (the backend has none for takes).
    QList<DevBackend::RecordedRequest> takePosts;
    for (const auto& request : world.backend.allRequestsTo(QStringLiteral("/stocktake"))) {
        QVERIFY(request.request.method != "PATCH");
        if (request.request.method == "POST")
            takePosts.append(request);
    }
    QCOMPARE(takePosts.size(), 1);
    QCOMPARE(world.backend->records(QStringLiteral("/stocktake")).size(), std::size_t(1));
    QCOMPARE(formOf(takePosts[0].form, "status"), QStringLiteral("1"));
    QCOMPARE(formOf(takePosts[0].form, "guid"), *take->guid);
    // The detail screen reads the take's lines back (a GET); the lines were sent once each, by the
    // upload pass the completion started.
    QList<DevBackend::RecordedRequest> linePosts;
    const auto postedLines = [&] {
        linePosts.clear();
        for (const auto& request : world.backend.allRequestsTo(QStringLiteral("/stocktakelines"))) {
            if (request.request.method == "POST")
                linePosts.append(request);
        }
        return linePosts.size();
    };
    QTRY_COMPARE_WITH_TIMEOUT(postedLines(), 2, 10000);
    QVERIFY(waitUntil([&] { return espresso->isUploaded && soda->isUploaded; }, 10000));
    QCOMPARE(postedLines(), 2);
    QCOMPARE(world.backend->appliedCount(QStringLiteral("stockTake"), *take->guid), 1);
    QCOMPARE(formGuid(linePosts[0].form) != formGuid(linePosts[1].form), true);
    QCOMPARE(world.backend->records(QStringLiteral("/stocktakelines")).size(), std::size_t(2));
    // The stand-in's stock on hand took the counts.
    for (const auto& record : world.backend->records(QStringLiteral("/onhand"))) {
        if (jsonText(record, "sguid") != QLatin1String("demo-site-0001"))
            continue;
        if (jsonText(record, "pguid") == QLatin1String("demo-product-espresso"))
            QCOMPARE(jsonText(record, "onhand"), QStringLiteral("7.0"));
        if (jsonText(record, "pguid") == QLatin1String("e2e-soda-12"))
            QCOMPARE(jsonText(record, "onhand"), QStringLiteral("2.0"));
    }
}

// A product made in the editor with a current quantity of 20 has 20 on hand at the site, here and
// at the backend; a sale, a count of 25 and the downloads between them move that one figure, and
// the list, the editor, the till's product and the take's expected read it alike at each step.
void TestStockTakeApp::openingStockIsTheOneFigureEverywhere()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    main->onTabSelected(2);
    auto* hub = qobject_cast<InventoryScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    hub->selectTab(InventoryScreen::products);
    QVERIFY(person::show(world.window()));
    QVERIFY(waitUntil(
        [&] {
            auto* list = qobject_cast<ProductsManageScreen*>(hub->content());
            if (!list || !list->isVisible())
                return false;
            return person::press(list, QStringLiteral("Add Product"));
        },
        10000));
    ProductsEditorScreen* editor = nullptr;
    QVERIFY(waitUntil(
        [&] {
            editor = qobject_cast<ProductsEditorScreen*>(hub->content());
            return editor && editor->isVisible() && editor->nameField()->isVisible();
        },
        10000));
    auto* standard = editor->findChild<StandardEditor*>();
    QVERIFY(standard);
    QVERIFY(person::typeInto(editor->nameField(), QStringLiteral("Harbour Lager")));
    QVERIFY(person::typeInto(editor->skuField(), QStringLiteral("HLAGER")));
    QVERIFY(person::typeInto(standard->prices()->costField(), QStringLiteral("10")));
    QVERIFY(person::typeInto(standard->prices()->sellField(), QStringLiteral("23")));
    auto* opening = standard->findChild<QLineEdit*>(QStringLiteral("qtyField"));
    QVERIFY(opening && opening->isEnabled());
    QVERIFY(person::typeInto(opening, QStringLiteral("20")));
    QVERIFY(person::leaveByTab());
    QVERIFY(person::press(editor, QStringLiteral("Add")));
    QVERIFY(waitUntil([&] { return !hub->findChild<ProductsEditorScreen*>(); }, 10000));
    std::shared_ptr<Product> lager;
    for (const auto& product : world.store().box(QStringLiteral("productBox"))->valuesAs<Product>()) {
        if (product->name == QStringLiteral("Harbour Lager"))
            lager = product;
    }
    QVERIFY(lager && lager->guid);
    const QString guid = *lager->guid;
    const auto backendOnhand = [&]() -> QString {
        QString found = QStringLiteral("<none>");
        int records = 0;
        for (const auto& record : world.backend->records(QStringLiteral("/onhand"))) {
            if (jsonText(record, "sguid") == QLatin1String("demo-site-0001") && jsonText(record, "pguid") == guid) {
                found = jsonText(record, "onhand");
                ++records;
            }
        }
        return records > 1 ? QStringLiteral("<%1 records>").arg(records) : found;
    };
    const auto listText = [&]() -> QString {
        ProductsManageScreen* shown = hub->findChild<ProductsManageScreen*>();
        if (!shown)
            return QStringLiteral("<no list>");
        shown->model()->setOnhand(service<OnhandBloc>());
        return shown->model()->inventoryText(*lager);
    };
    const auto editorText = [&]() -> QString {
        StandardEditor reopened(lager);
        return reopened.findChild<QLineEdit*>(QStringLiteral("qtyField"))->text();
    };
    // The whole list of the site's stock: a change read by the site's stamp can miss a move the
    // backend made within the second of the stamp the last read stored.
    const auto download = [&] {
        RetrievalUtility retrieval;
        DetachedScreenContext context;
        awaitTask(retrieval.fetchAllOnhand(context));
    };
    const auto expectAll = [&](double qty, const char* step) {
        const QString text = QString::number(qty, 'f', 1);
        QVERIFY2(waitUntil([&] { return backendOnhand() == text; }, 5000),
            qPrintable(QStringLiteral("%1: backend %2").arg(step, backendOnhand())));
        QVERIFY2(listText() == text, qPrintable(QStringLiteral("%1: list %2").arg(step, listText())));
        QVERIFY2(editorText() == text, qPrintable(QStringLiteral("%1: editor %2").arg(step, editorText())));
        QVERIFY2(service<OnhandBloc>().quantityShown(*lager) == qty, step);
    };
    expectAll(20.0, "created");
    // Sent once, and a second upload pass sends no other level.
    const auto onhandPosts = [&] {
        int posts = 0;
        for (const auto& request : world.backend->requestsTo(QStringLiteral("/onhand")))
            posts += request.request.method == "POST" && formOf(request.form, "pguid") == guid ? 1 : 0;
        return posts;
    };
    QCOMPARE(onhandPosts(), 1);
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QCOMPARE(onhandPosts(), 1);
    download();
    expectAll(20.0, "downloaded");
    QCOMPARE(lager->qty, std::optional<double>(20.0));

    // One sold at the till.
    QVERIFY(world.backToTheTill());
    QString failed;
    QVERIFY2(world.sell({QStringLiteral("HLAGER")}, {{"Cash", "50"}}, &failed), qPrintable(failed));
    QVERIFY(waitUntil([&] { return backendOnhand() == QLatin1String("19.0"); }, 10000));
    download();
    expectAll(19.0, "sold");
    QCOMPARE(lager->qty, std::optional<double>(19.0));

    // Counted: the take expects 19, and 25 are there.
    StockTakeBloc& takes = service<StockTakeBloc>();
    QVERIFY(awaitTask(takes.createFullStockTake()));
    const auto take = takes.takeInProgress();
    const auto line = takes.lineOfProduct(*take, guid);
    QVERIFY(line);
    QCOMPARE(line->expected, 19.0);
    awaitTask(takes.updateStockTakeLine(take, line, 25));
    const StockTakeCompletion done = awaitTask(takes.completeStockTake(take));
    QVERIFY(done.completedLocally);
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    expectAll(25.0, "counted");
    QCOMPARE(world.backend->appliedCount(QStringLiteral("stockTake"), *take->guid), 1);
    download();
    expectAll(25.0, "counted and downloaded");
    QCOMPARE(lager->qty, std::optional<double>(25.0));

    // Ten received, three returned and two transferred to the kiosk, each made and processed through
    // its editor's own widgets; each moves the one figure once.
    main->onTabSelected(3);
    auto* suppliers = qobject_cast<SuppliersScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(suppliers);
    using supplier_steps::DocumentSteps;
    const struct
    {
        DocumentSteps steps;
        const char* kind;
        double after;
    } documents[] = {
        {{int(SuppliersScreen::received), "receiveStock", "lager", "Harbour Lager", "10", "INV-HL1",
             "Bayside Bakery Supplies", {}, "Demo Store"},
            "document", 35.0},
        {{int(SuppliersScreen::returns), "returnStock", "lager", "Harbour Lager", "3", "RT-HL1",
             "Bayside Bakery Supplies", "Demo Store", {}},
            "document", 32.0},
        {{int(SuppliersScreen::transfers), "transferStock", "lager", "Harbour Lager", "2", "TR-HL1", {}, "Demo Store",
             "Demo Harbour Kiosk"},
            "transferOut", 30.0},
    };
    for (const auto& document : documents) {
        const QString processed = supplier_steps::processThroughButtons(suppliers, document.steps);
        QVERIFY2(!processed.isEmpty(), qPrintable(document.steps.create));
        QCOMPARE(world.backend->appliedCount(QString::fromLatin1(document.kind), processed), 1);
        // The till's own stock follows once the upload pass has the document processed.
        QVERIFY2(waitUntil([&] { return service<OnhandBloc>().quantityShown(*lager) == document.after; }, 10000),
            qPrintable(
                QStringLiteral("%1: %2").arg(document.steps.create).arg(service<OnhandBloc>().quantityShown(*lager))));
        expectAll(document.after, qPrintable(document.steps.create));
    }
    QCOMPARE(lager->qty, std::optional<double>(30.0));

    // In Stock and Item Audit say the same: the stock the product opened with, every movement since
    // and the balance it closes on, which is the stock on hand.
    // Each report fetches its figures a moment after it shows, not two seconds.
    ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(50));
    const auto restoreDelay = qScopeGuard([] { ReportScreenBase::setFirstFetchDelay(ReportScreens::firstFetchDelay); });
    main->onTabSelected(4);
    auto* reports = qobject_cast<ReportsScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(reports);
    auto* inStock = shownReport<InStockScreen>(reports, ReportsScreen::stock, QStringLiteral("In Stock"));
    QVERIFY(inStock);
    QStringList stockRow;
    for (VReportTable* table : inStock->categoryTables()) {
        for (int row = 0; row < table->reportModel()->rowCount(); ++row) {
            if (table->rowTexts(row).value(1) == QLatin1String("Harbour Lager"))
                stockRow = table->rowTexts(row);
        }
    }
    QVERIFY2(!stockRow.isEmpty(), "no In Stock row of the lager");
    QCOMPARE(stockRow.value(0), QStringLiteral("HLAGER"));
    QCOMPARE(stockRow.value(4), QStringLiteral("30.00"));
    auto* audit = shownReport<ItemAuditScreen>(reports, ReportsScreen::movements, QStringLiteral("Item Audit"));
    QVERIFY(audit);
    VReportTable* lagerAudit = nullptr;
    for (VReportTable* table : audit->tables()) {
        for (QLabel* label : table->parentWidget()->parentWidget()->findChildren<QLabel*>()) {
            if (label->text() == QLatin1String("Harbour Lager"))
                lagerAudit = lagerAudit ? lagerAudit : table;
        }
    }
    QVERIFY(lagerAudit);
    // Opening and closing rows first and last; the movements between them are stamped to the
    // second, and two made within one second (a count and the receipt after it) may stand in
    // either order, so they are compared as a set.
    const QStringList kinds = reportColumn(lagerAudit, 1);
    const QStringList figures = reportColumn(lagerAudit, 2);
    QCOMPARE(kinds.size(), 7);
    QCOMPARE(figures.size(), 7);
    QCOMPARE(figures.front(), QStringLiteral("20.00"));
    QCOMPARE(figures.back(), QStringLiteral("30.00"));
    QStringList moved;
    for (qsizetype i = 1; i + 1 < kinds.size(); ++i)
        moved << kinds[i] + QLatin1Char(' ') + figures[i];
    moved.sort();
    QCOMPARE(moved,
        (QStringList {"Received 10.00", "Return -3.00", "Sale -1.00", "Stock Take Difference 6.00", "Transfer -2.00"}));
}

// The espresso is counted at 20 while 24 are expected; one is sold at the till before the take is
// completed. The count then becomes the stock where 23 were held, and the detail's lines, its
// overview and the list all say 23 expected and 3 short, as does what the backend received.
void TestStockTakeApp::expectedIsOneFigureAfterSalesDuringTheTake()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    InventoryScreen* hub = openInventory(world);
    QVERIFY(hub);
    StockTakeManageScreen* list = nullptr;
    QVERIFY(waitUntil([&] { return (list = qobject_cast<StockTakeManageScreen*>(hub->content())) != nullptr; }, 10000));
    list->newStockTake();
    StocktakeTypeScreen* start = nullptr;
    QVERIFY(waitUntil([&] { return (start = openModal<StocktakeTypeScreen>(world.window())) != nullptr; }, 10000));
    QTest::qWait(300);
    QTest::mouseClick(start->findChild<QWidget*>(QStringLiteral("fullCount")), Qt::LeftButton);
    start->chooseCategory(QString::fromLatin1(kDrinks));
    QTest::mouseClick(start->findChild<QWidget*>(QStringLiteral("startButton")), Qt::LeftButton);
    StockTakeCountScreen* counting = nullptr;
    QVERIFY(
        waitUntil([&] { return (counting = qobject_cast<StockTakeCountScreen*>(hub->content())) != nullptr; }, 20000));
    QVERIFY(waitUntil([&] { return counting->isLoaded() && counting->countTable(); }, 10000));
    const auto take = counting->take();
    StockTakeBloc& takes = service<StockTakeBloc>();
    const auto espresso = takes.lineOfProduct(*take, QStringLiteral("demo-product-espresso"));
    QVERIFY(espresso);
    QCOMPARE(espresso->expected, 24.0);
    QVERIFY(waitUntil([&] { return counting->countTable()->countField(*espresso->guid) != nullptr; }, 10000));
    QVERIFY(person::typeInto(counting->countTable()->countField(*espresso->guid), QStringLiteral("20")));
    QVERIFY(person::leaveByTab());
    QTRY_VERIFY_WITH_TIMEOUT(espresso->counted, 10000);

    // One sold at the till meanwhile; the stock the till holds follows the backend's.
    QVERIFY(world.backToTheTill());
    QString failed;
    QVERIFY2(world.sell({QString::fromLatin1(kEspressoBarcode)}, {{"Cash", "50"}}, &failed), qPrintable(failed));
    const auto backendEspresso = [&] {
        for (const auto& record : world.backend->records(QStringLiteral("/onhand"))) {
            if (jsonText(record, "sguid") == QLatin1String("demo-site-0001")
                && jsonText(record, "pguid") == QLatin1String("demo-product-espresso"))
                return jsonText(record, "onhand");
        }
        return QStringLiteral("<none>");
    };
    QVERIFY2(
        waitUntil([&] { return backendEspresso() == QLatin1String("23.0"); }, 10000), qPrintable(backendEspresso()));
    {
        RetrievalUtility retrieval;
        DetachedScreenContext context;
        awaitTask(retrieval.fetchAllOnhand(context));
    }
    QCOMPARE(onhandOf(world.store(), QStringLiteral("demo-product-espresso"))->onhandQty, 23.0);

    // Back to the take (the section opens on the take in progress, or its list has it), and Complete.
    QVERIFY((hub = openInventory(world)));
    QVERIFY(waitUntil(
        [&] {
            counting = qobject_cast<StockTakeCountScreen*>(hub->content());
            list = qobject_cast<StockTakeManageScreen*>(hub->content());
            return counting || (list && !tableRows(list, "historyTable").isEmpty());
        },
        10000));
    if (!counting) {
        QVERIFY(person::click(list->findChild<VTable*>(QStringLiteral("historyTable"))->rowWidget(0)));
        QVERIFY(waitUntil(
            [&] { return (counting = qobject_cast<StockTakeCountScreen*>(hub->content())) != nullptr; }, 10000));
    }
    QCOMPARE(counting->take(), take);
    QVERIFY(waitUntil([&] { return counting->isLoaded() && counting->countTable(); }, 10000));
    world.backend->clearRequests();
    QVERIFY(person::press(counting->action(QStringLiteral("complete"))));
    CustomerConfirmDialog* question = nullptr;
    QVERIFY(
        waitUntil([&] { return (question = world.window()->findChild<CustomerConfirmDialog*>()) != nullptr; }, 10000));
    QVERIFY(person::press(question, QStringLiteral("Complete")));
    StockTakeDetailScreen* detail = nullptr;
    QVERIFY(
        waitUntil([&] { return (detail = qobject_cast<StockTakeDetailScreen*>(hub->content())) != nullptr; }, 20000));
    QTRY_VERIFY_WITH_TIMEOUT(!detail->isLoading(), 10000);
    QCOMPARE(onhandOf(world.store(), QStringLiteral("demo-product-espresso"))->onhandQty, 20.0);

    // The detail: its overview and its one line.
    QCOMPARE(detail->overview()->figure(QStringLiteral("Expected")), QStringLiteral("23.00"));
    QCOMPARE(detail->overview()->figure(QStringLiteral("Actual")), QStringLiteral("20.00"));
    QList<QStringList> rows;
    QVERIFY(waitUntil([&] { return (rows = tableRows(detail, "detailTable")).size() == 1; }, 10000));
    QVERIFY2(rows[0].contains(QStringLiteral("23.0")) && rows[0].contains(QStringLiteral("20.0"))
            && rows[0].contains(QStringLiteral("-3.0")) && !rows[0].contains(QStringLiteral("24.0")),
        qPrintable(rows[0].join(QStringLiteral(" | "))));

    // The list, once the detail is left by its Back.
    QVERIFY(person::click(detail->backButton()));
    QVERIFY(waitUntil([&] { return (list = qobject_cast<StockTakeManageScreen*>(hub->content())) != nullptr; }, 10000));
    QVERIFY(waitUntil([&] { return !tableRows(list, "historyTable").isEmpty(); }, 10000));
    rows = tableRows(list, "historyTable");
    QVERIFY2(rows[0].contains(QStringLiteral("23.00")) && rows[0].contains(QStringLiteral("20.00")),
        qPrintable(rows[0].join(QStringLiteral(" | "))));
    QCOMPARE(take->expected, 23.0);
    QCOMPARE(take->difference, -3.0);

    // What the backend received says the same.
    QTRY_VERIFY_WITH_TIMEOUT(espresso->isUploaded, 10000);
    const auto posted = [&](const QString& path) {
        for (const auto& request : world.backend.allRequestsTo(path)) {
            if (request.request.method == "POST")
                return request.form;
        }
        return TextPairs {};
    };
    QCOMPARE(formOf(posted(QStringLiteral("/stocktake")), "expected"), QStringLiteral("23.0"));
    QCOMPARE(formOf(posted(QStringLiteral("/stocktake")), "difference"), QStringLiteral("-3.0"));
    QCOMPARE(formOf(posted(QStringLiteral("/stocktakelines")), "expected"), QStringLiteral("23.0"));
    QCOMPARE(formOf(posted(QStringLiteral("/stocktakelines")), "difference"), QStringLiteral("-3.0"));
    QVERIFY(waitUntil([&] { return backendEspresso() == QLatin1String("20.0"); }, 10000));
}

// A take of 2,000 drinks: the search typed as soon as the counting screen shows, before its lines
// are ready, finds its one line once they are; that line is counted and reaches the stand-in.
void TestStockTakeApp::searchTypedBeforeALargeTakeIsReadyWaitsForIt()
{
    SaleWorld world;
    addColas(world.backend.backend(), 2000);
    QVERIFY(world.signInToTheTill());
    InventoryScreen* hub = openInventory(world);
    QVERIFY(hub);
    StockTakeManageScreen* list = nullptr;
    QVERIFY(waitUntil([&] { return (list = qobject_cast<StockTakeManageScreen*>(hub->content())) != nullptr; }, 10000));
    list->newStockTake();
    StocktakeTypeScreen* start = nullptr;
    QVERIFY(waitUntil([&] { return (start = openModal<StocktakeTypeScreen>(world.window())) != nullptr; }, 10000));
    QTest::qWait(300);
    QTest::mouseClick(start->findChild<QWidget*>(QStringLiteral("fullCount")), Qt::LeftButton);
    start->chooseCategory(QString::fromLatin1(kDrinks));
    QTest::mouseClick(start->findChild<QWidget*>(QStringLiteral("startButton")), Qt::LeftButton);
    StockTakeCountScreen* counting = nullptr;
    QVERIFY(
        waitUntil([&] { return (counting = qobject_cast<StockTakeCountScreen*>(hub->content())) != nullptr; }, 60000));
    QVERIFY(!counting->isLoaded());
    QVERIFY(person::typeInto(counting->searchField(), QStringLiteral("blk-1234")));
    QVERIFY(!counting->isLoaded());
    QVERIFY(waitUntil([&] { return counting->isLoaded(); }, 30000));
    QTRY_COMPARE_WITH_TIMEOUT(int(counting->shownLines().size()), 1, 10000);
    const auto line = counting->shownLines().front();
    QCOMPARE(line->productGuid, QStringLiteral("e2e-cola-1234"));
    QCOMPARE(counting->pageText(), QStringLiteral("Page 1 of 1"));
    QVERIFY(counting->countTable()->countField(*line->guid));
    QCOMPARE(counting->countTable()->lines().size(), std::size_t(1));

    // The search cleared: every line by name, the colas one after the other in their order.
    QVERIFY(person::erase(counting->searchField()));
    QTRY_VERIFY_WITH_TIMEOUT(counting->shownLines().size() > 2000, 10000);
    QStringList colas;
    for (const auto& shown : counting->shownLines()) {
        if (shown->productGuid.value_or(QString()).startsWith(QLatin1String("e2e-cola-")))
            colas.append(*shown->productGuid);
    }
    QCOMPARE(colas.size(), 2000);
    QCOMPARE(colas.first(), QStringLiteral("e2e-cola-0001"));
    QCOMPARE(colas.last(), QStringLiteral("e2e-cola-2000"));
    QVERIFY(std::is_sorted(colas.begin(), colas.end()));

    // Counted through the search again, by typing, and completed.
    QVERIFY(person::typeInto(counting->searchField(), QStringLiteral("Bulk Cola 1234")));
    QTRY_COMPARE_WITH_TIMEOUT(int(counting->shownLines().size()), 1, 10000);
    QVERIFY(person::typeInto(counting->countTable()->countField(*line->guid), QStringLiteral("3")));
    QVERIFY(person::pressKey(Qt::Key_Return));
    QTRY_VERIFY_WITH_TIMEOUT(line->counted, 10000);
    QCOMPARE(line->actual, 3.0);
    QVERIFY(person::press(counting->action(QStringLiteral("complete"))));
    CustomerConfirmDialog* question = nullptr;
    QVERIFY(
        waitUntil([&] { return (question = world.window()->findChild<CustomerConfirmDialog*>()) != nullptr; }, 10000));
    QVERIFY(person::press(question, QStringLiteral("Complete")));
    QVERIFY(waitUntil([&] { return qobject_cast<StockTakeDetailScreen*>(hub->content()) != nullptr; }, 30000));
    QTRY_VERIFY_WITH_TIMEOUT(line->isUploaded, 20000);
    int posted = 0;
    for (const auto& request : world.backend.allRequestsTo(QStringLiteral("/stocktakelines"))) {
        if (request.request.method == "POST" && formGuid(request.form) == *line->guid) {
            ++posted;
            QCOMPARE(formOf(request.form, "actual").toDouble(), 3.0);
        }
    }
    QCOMPARE(posted, 1);
    QCOMPARE(world.backend->records(QStringLiteral("/stocktakelines")).size(), std::size_t(1));
}

// A full count of a store of some two thousand products, counted the moment its first page shows:
// the page holds the first lines by name (a reference sorted in the test), and the counts typed
// there are the ones the stand-in receives.
void TestStockTakeApp::fullTakeOfALargeStoreCountedOnItsFirstPageAtOnce()
{
    SaleWorld world;
    addColas(world.backend.backend(), 2000);
    QVERIFY(world.signInToTheTill());
    InventoryScreen* hub = openInventory(world);
    QVERIFY(hub);
    StockTakeManageScreen* list = nullptr;
    QVERIFY(waitUntil([&] { return (list = qobject_cast<StockTakeManageScreen*>(hub->content())) != nullptr; }, 10000));
    list->newStockTake();
    StocktakeTypeScreen* start = nullptr;
    QVERIFY(waitUntil([&] { return (start = openModal<StocktakeTypeScreen>(world.window())) != nullptr; }, 10000));
    QTest::qWait(300);
    QCOMPARE(start->chosenType(), 0);
    QTest::mouseClick(start->findChild<QWidget*>(QStringLiteral("startButton")), Qt::LeftButton);
    StockTakeCountScreen* counting = nullptr;
    QVERIFY(waitUntil(
        [&] {
            counting = qobject_cast<StockTakeCountScreen*>(hub->content());
            return counting && counting->isLoaded() && counting->countTable() && !counting->shownLines().empty();
        },
        60000));
    const auto take = counting->take();
    QCOMPARE(take->type, 0);

    // The reference: the take's live products' lines by lowered name, lines of one name in box order.
    struct Named
    {
        QString name;
        std::shared_ptr<StockTakeLine> line;
    };
    std::vector<Named> expected;
    for (const auto& line : service<StockTakeBloc>().linesOf(*take)) {
        const auto product = service<ProductBloc>().productByGuid(line->productGuid);
        QVERIFY(product);
        if (!product->deletedAt.isValid() && product->live != QStringLiteral("0"))
            expected.push_back({product->name.value_or(QString()).toLower(), line});
    }
    QVERIFY(expected.size() > 2000);
    std::stable_sort(expected.begin(), expected.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
    const std::vector<std::shared_ptr<StockTakeLine>> page = counting->countTable()->lines();
    QCOMPARE(int(page.size()), 10);
    for (std::size_t i = 0; i < page.size(); ++i)
        QCOMPARE(page[i]->guid, expected[i].line->guid);
    QCOMPARE(counting->pageText(), QStringLiteral("Page 1 of %1").arg((expected.size() + 9) / 10));

    // Counted at once, the first and the last line of the page, as a person types.
    const auto first = page.front();
    const auto last = page.back();
    QVERIFY(person::typeInto(counting->countTable()->countField(*first->guid), QStringLiteral("4")));
    QVERIFY(person::pressKey(Qt::Key_Return));
    QTRY_VERIFY_WITH_TIMEOUT(first->counted, 10000);
    QVERIFY(person::typeInto(counting->countTable()->countField(*last->guid), QStringLiteral("2,5")));
    QVERIFY(person::pressKey(Qt::Key_Return));
    QTRY_VERIFY_WITH_TIMEOUT(last->counted, 10000);
    QCOMPARE(first->actual, 4.0);
    QCOMPARE(last->actual, 2.5);

    QVERIFY(person::press(counting->action(QStringLiteral("complete"))));
    CustomerConfirmDialog* question = nullptr;
    QVERIFY(
        waitUntil([&] { return (question = world.window()->findChild<CustomerConfirmDialog*>()) != nullptr; }, 10000));
    QVERIFY(person::press(question, QStringLiteral("Complete")));
    QVERIFY(waitUntil([&] { return qobject_cast<StockTakeDetailScreen*>(hub->content()) != nullptr; }, 60000));
    QTRY_VERIFY_WITH_TIMEOUT(first->isUploaded && last->isUploaded, 30000);
    std::map<QString, std::vector<double>> posted;
    for (const auto& request : world.backend.allRequestsTo(QStringLiteral("/stocktakelines"))) {
        if (request.request.method == "POST")
            posted[formGuid(request.form)].push_back(formOf(request.form, "actual").toDouble());
    }
    QCOMPARE(posted[*first->guid], std::vector<double>({4.0}));
    QCOMPARE(posted[*last->guid], std::vector<double>({2.5}));
}

QTEST_MAIN(TestStockTakeApp)
void TestStockTakeApp::aSlowDiskHoldsTheCompletedTakeButNotTheTill_data()
{
    QTest::addColumn<QString>("failure");
    QTest::newRow("the disk takes it") << QString();
    QTest::newRow("the disk fails it") << QStringLiteral("the storage card was pulled");
}

// Complete is pressed while the disk takes its time: the counts are laid as the stock on hand, and
// the take goes to the backend only once the disk has them; the till turns meanwhile. A sync that
// fails shows the take as not completed, and nothing goes.
void TestStockTakeApp::aSlowDiskHoldsTheCompletedTakeButNotTheTill()
{
    QFETCH(QString, failure);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    QString failed;
    StockTakeCountScreen* counting = openCounting(world, &failed);
    QVERIFY2(counting, qPrintable(failed));
    QVERIFY2(
        typeCount(counting, QStringLiteral("demo-product-espresso"), QStringLiteral("7"), &failed), qPrintable(failed));
    const auto take = counting->take();
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    world.backend->clearRequests();
    const QString markers = QDir(world.store().folder()).filePath(StockTakeBloc::completionMarkerFile());
    HeldDisk disk;

    QVERIFY(person::press(counting->action(QStringLiteral("complete"))));
    QTRY_VERIFY_WITH_TIMEOUT(take->status == 1 || world.window()->findChild<CustomerConfirmDialog*>(), 10000);
    if (auto* question = world.window()->findChild<CustomerConfirmDialog*>(); question && take->status != 1)
        QVERIFY(person::press(question, QStringLiteral("Complete")));
    QTRY_VERIFY_WITH_TIMEOUT(take->status == 1 && disk.waiting() > 0, 10000);
    const int ticksAtHold = disk.ticks();
    QTRY_VERIFY_WITH_TIMEOUT(disk.ticks() - ticksAtHold >= 5, 10000);
    QVERIFY(disk.waiting() > 0);
    // Nothing of the take left before the disk had it, and its marker waits for the disk too.
    QVERIFY(world.backend.allRequestsTo(QStringLiteral("/stocktake")).isEmpty());
    QVERIFY(QFile::exists(markers));
    QCOMPARE(onhandOf(world.store(), QStringLiteral("demo-product-espresso"))->onhandQty, 7.0);

    InventoryScreen* hub = inventoryHub(world);
    QVERIFY(hub);
    if (failure.isEmpty()) {
        disk.release();
        StockTakeDetailScreen* detail = nullptr;
        QVERIFY(waitUntil(
            [&] { return (detail = qobject_cast<StockTakeDetailScreen*>(hub->content())) != nullptr; }, 20000));
        QTRY_VERIFY_WITH_TIMEOUT(take->isUploaded, 10000);
        QCOMPARE(world.backend->appliedCount(QStringLiteral("stockTake"), *take->guid), 1);
        QVERIFY(!QFile::exists(markers));
        // Its counted line goes with the upload pass the completion started, once.
        const auto lines = service<StockTakeBloc>().linesOf(*take);
        QCOMPARE(lines.size(), std::size_t(1));
        QTRY_VERIFY_WITH_TIMEOUT(lines.front()->isUploaded, 10000);
        QCOMPARE(world.backend->records(QStringLiteral("/stocktakelines")).size(), std::size_t(1));
        return;
    }
    disk.failWith(failure);
    const auto shownToast = [&](const QString& title) {
        for (VToastCard* card : VToastService::instance().cards(world.window())) {
            if (card->isVisible() && card->content().title == title)
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(shownToast(QStringLiteral("Stock Take Not Completed")), 10000);
    QVERIFY(!qobject_cast<StockTakeDetailScreen*>(hub->content()));
    QVERIFY(world.backend.allRequestsTo(QStringLiteral("/stocktake")).isEmpty());
    QCOMPARE(world.backend->appliedCount(QStringLiteral("stockTake"), *take->guid), 0);
    QVERIFY(QFile::exists(markers));
}

#include "test_stock_take_app.moc"
