// The products export on the whole application: after a stock receipt at a new unit cost is
// processed, the product's cost reads the same in its editor and in the exported workbook.

#include "../e2e/e2e_fixture.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"
#include "support/person.h"

#include "rules/payment_money.h"

#include "impex_endpoints.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/products/product_editor.h"
#include "screens/products/products_manage.h"

#include <QDir>
#include <QLineEdit>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

using namespace e2e;

namespace products_export {

// Site guid shared by both ends of the test: the receipt is filed and received under it, and the
// export request has to carry it as sguid.
const char* kExportSite = "demo-site-0001";

// Presses Inventory and polls until the hub's content is a visible product list. Gives null when
// the press fails; otherwise it returns the hub the last poll found, so the caller checks the
// content again for itself.
InventoryScreen* openInventory(SaleWorld& world)
{
    if (!person::press(world.window(), QStringLiteral("Inventory")))
        return nullptr;
    InventoryScreen* hub = nullptr;
    waitUntil(
        [&] {
            // Looked up afresh on each poll, because the top screen and its content can still
            // change while the section opens. A failed cast gives null, which counts as not ready
            // yet.
            auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
            hub = main ? qobject_cast<InventoryScreen*>(main->currentNavigator()->firstScreen()) : nullptr;
            auto* list = hub ? qobject_cast<ProductsManageScreen*>(hub->content()) : nullptr;
            return list && list->isVisible();
        },
        5000);
    return hub;
}

// A receipt of the espresso at 13.00 a unit, made and processed at the back office.
bool processReceipt(DevBackend& backend)
{
    backend.addRecord(QStringLiteral("/supplierorder"),
        {{"guid", "e2e-receipt-cost"}, {"sguid", kExportSite}, {"type", 2}, {"status", 1}, {"excl", 39.0},
            {"vat", 5.85}, {"supplierguid", "demo-supplier-bakery"}, {"receiving_location_guid", kExportSite},
            {"created_at", QDateTime::currentDateTime().toString(Qt::ISODate).toStdString()}});
    // The line's cost is the total for its quantity: 39.0 over 3 units is the 13.00 a unit that
    // the test later expects as 1300 cents.
    backend.addRecord(QStringLiteral("/supplierorderlines"),
        {{"guid", "e2e-receipt-cost-1"}, {"order_guid", "e2e-receipt-cost"}, {"line_no", 1},
            {"product_guid", "demo-product-espresso"}, {"qty", 3}, {"cost", 39.0}, {"sell", 13.0}, {"vat", 5.85}});
    // Processing is a separate form post that names the order by its guid, so the order and its
    // line have to be stored before it.
    QNetworkRequest request(QUrl(backend.baseUrl() + QStringLiteral("/process-order")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    QNetworkReply* reply = networkAccessManager().post(request, QByteArray("guid=e2e-receipt-cost"));
    // The wait's own result is not needed: a reply without an HTTP status reads as 0 below, and
    // the method returns false.
    waitUntil([&] { return reply->isFinished(); }, 5000);
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return status == 200;
}

// The workbook's cell of a product's row under a heading, empty when it has none.
QString cellOf(const QList<QStringList>& rows, const QString& sku, const QString& heading)
{
    if (rows.isEmpty())
        return {};
    // Columns are found by their heading in the first row, so the order of the workbook's columns
    // does not matter. A heading that is not there gives -1 and leads to the empty result.
    const qsizetype skuAt = rows.front().indexOf(QStringLiteral("sku"));
    const qsizetype at = rows.front().indexOf(heading);
    for (const QStringList& row : rows) {
        // value() gives an empty text past the end of a short row, where at() would assert.
        if (skuAt >= 0 && at >= 0 && row.value(skuAt) == sku)
            return row.value(at);
    }
    return {};
}

} // namespace products_export

class TestProductsExportApp : public QObject
{
    Q_OBJECT

private slots:
    void theExportStatesTheCostTheEditorShows();
};

void TestProductsExportApp::theExportStatesTheCostTheEditorShows()
{
    using namespace products_export;
    // The folder and the fakes are declared before the world, so they are destroyed after the
    // application that was given pointers to them.
    QTemporaryDir downloads;
    FakeFilePicker picker;
    FakeFolders folders;
    // Both folders point at the temporary directory, so the workbook can be found there by its
    // name pattern and the user's own downloads stay untouched.
    folders.downloads = folders.documents = downloads.path();
    FakeFileOpener opener;
    ProductsManageScreen::setFileServices({&picker, &folders, &opener});

    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    // Processed before Inventory is opened, so that what the list fetches on opening already
    // includes the receipt.
    QVERIFY(processReceipt(world.backend.backend()));

    // The list brings the store's stock on hand with it as it opens.
    InventoryScreen* hub = openInventory(world);
    QVERIFY(hub);
    auto* list = qobject_cast<ProductsManageScreen*>(hub->content());
    QVERIFY(list);
    const auto espresso = service<BasketBloc>().productByGuid(QStringLiteral("demo-product-espresso"));
    QVERIFY(espresso);
    // The cost arrives with a download, hence the wait. Comparing whole cents avoids an exact
    // comparison of doubles.
    QTRY_COMPARE_WITH_TIMEOUT(money::cents(espresso->cost), 1300, 10000);

    // Export, and the workbook saved to the downloads read back.
    world.backend->clearRequests();
    QWidget* exportButton = nullptr;
    QTRY_VERIFY(
        (exportButton = list->findChild<QWidget*>(QStringLiteral("exportButton"))) && exportButton->isVisible());
    QVERIFY(person::press(list, QStringLiteral("Export")));
    QStringList saved;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(saved = QDir(downloads.path()).entryList({QStringLiteral("Products-Export-*.xlsx")}, QDir::Files)).isEmpty(),
        10000);
    // The request log was emptied just before the export, so what it holds for this path belongs
    // to the press on Export.
    const auto download = world.backend->requestsTo(QStringLiteral("/impex"));
    QStringList asked;
    for (const auto& request : download)
        asked << QString::fromLatin1(request.request.method + ' ' + request.request.target);
    // On a failure the message lists the method and target of each request, which tells a missing
    // download from a repeated one.
    QVERIFY2(download.size() == 1, qPrintable(asked.join(QLatin1Char('\n'))));
    QCOMPARE(download.front().request.queryValue(QStringLiteral("sguid")), QString::fromLatin1(kExportSite));
    QFile file(QDir(downloads.path()).filePath(saved.front()));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const auto rows = readXlsxRows(file.readAll());
    QVERIFY(rows);

    // The editor shows the same cost, and the same price.
    std::optional<QModelIndex> row;
    QTRY_VERIFY_WITH_TIMEOUT((row = person::detail::rowWithText(list->table(), QStringLiteral("Espresso"))), 10000);
    QVERIFY(person::detail::clickRow(list->table(), *row));
    ProductsEditorScreen* editor = nullptr;
    // The click replaces the hub's content with the editor, so the content is read anew on each
    // try and the list is not used past this point.
    QTRY_VERIFY_WITH_TIMEOUT(
        (editor = qobject_cast<ProductsEditorScreen*>(hub->content())) && editor->isVisible(), 5000);
    QLineEdit* cost = nullptr;
    QTRY_VERIFY((cost = editor->findChild<QLineEdit*>(QStringLiteral("costField"))) && cost->isVisible());
    QCOMPARE(cost->text(), QStringLiteral("13.00"));
    // The sheet holds amounts as numbers: compared in cents.
    const auto centsOf = [](const QString& text) {
        // A text that is no number becomes -1, so a missing cell fails against 1300 and cannot
        // pass for an amount of zero. "13" and "13.00" both give 1300.
        bool ok = false;
        const double value = text.toDouble(&ok);
        return ok ? money::cents(std::optional(value)) : qint64(-1);
    };
    QCOMPARE(centsOf(cellOf(*rows, QStringLiteral("ESP-001"), QStringLiteral("cost"))), centsOf(cost->text()));
    // The price is compared with the product record the till holds, not with a field of the
    // editor.
    QCOMPARE(centsOf(cellOf(*rows, QStringLiteral("ESP-001"), QStringLiteral("sell"))), money::cents(espresso->sell));

    ProductsManageScreen::setFileServices({});
}

QTEST_MAIN(TestProductsExportApp)
#include "test_products_export_app.moc"
