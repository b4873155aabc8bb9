#include "../customers/customers_fixture.h"
#include "app/main_screen.h"
#include "app/root_stack.h"
#include "blocs/barcode_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/attribute_bloc.h"
#include "blocs/variant_bloc.h"
#include "models/attribute.h"
#include "components/v_dropdown_catalogue.h"
#include "components/v_palette.h"
#include "models/brand.h"
#include "components/v_table_products.h"
#include "components/v_textfield_sku.h"
#include "components/v_toast_service.h"
#include "models/composite.h"
#include "models/product.h"
#include "resources/products/product_table_model.h"
#include "resources/till/product_search_index.h"
#include "resources/themes.h"
#include "screens/auth/slide_up_modal.h"
#include "screens/products/attribute_selector.h"
#include "screens/products/barcode_editor.h"
#include "resources/pdfs/barcode_pdf_label.h"
#include "../pdfs/pdf_readers.h"
#include "screens/products/composite_editor.h"
#include "screens/products/price_block.h"
#include "screens/products/product_editor.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/products/products_manage.h"
#include "screens/products/standard_editor.h"
#include "store/box.h"

#include <QAbstractButton>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

namespace {

std::shared_ptr<Product> addProduct(CustomersFixture& f, ProductFields fields)
{
    if (!fields.cguid)
        fields.cguid = QString::fromLatin1(kCompany);
    if (!fields.live)
        fields.live = "1";
    auto product = std::make_shared<Product>(std::move(fields));
    f.box("productBox")->add(product);
    return product;
}

QStringList toastTitles(QWidget* window)
{
    QStringList titles;
    for (auto* card : VToastService::instance().cards(window))
        titles << card->content().title;
    return titles;
}

QByteArray fileBytes(Box* box)
{
    box->flush();
    QFile file(box->path());
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void type(QLineEdit* field, const QString& text)
{
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
}

// Lets the writes the screens started (the connection check's upload pass) finish before the
// services go with the fixture.
void settle(CustomersFixture& f)
{
    qsizetype seen = -1;
    while (seen != f.backend().requests().size()) {
        seen = f.backend().requests().size();
        QTest::qWait(400);
    }
}

void shoot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QTest::qWait(200);
    widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace

class TestProductScreens : public QObject
{
    Q_OBJECT

private slots:
    void standardPricingFollowsTheFields();
    void skuFieldFormatsAndTellsTakenSkus();
    void saveRefusesDuplicatesAndIncompleteForms();
    void openingACompositeOrVariantWritesNothing();
    void compositeTotalsFromItsRows();
    void variantRowsShowTheirOptionsAndOpenOnTheirControl();
    void barcodeEditorWarnsAndPreviews();
    void pickerItems();
    void labelPdfs();
    void productListPagesAndSearches();
    void productListFirstPageComesBeforeTheIndex();
    void addProductFromTheInventoryTab();
    void importAndExportGoThroughImpex();
    void screenshots();
};

void TestProductScreens::standardPricingFollowsTheFields()
{
    CustomersFixture f;
    auto tea = addProduct(f, {.guid = "tea", .name = "Tea", .sku = "T", .cost = 10.0, .sell = 0.0, .markup = 0.0,
        .vat = 15.0, .type = 1});
    StandardEditor editor(tea);
    PriceBlock* prices = editor.prices();
    type(prices->markupField(), "50");
    QCOMPARE(prices->sellField()->text(), QStringLiteral("17.25"));
    QCOMPARE(*tea->sell, 17.25);
    QVERIFY(!tea->isSynced);
    type(prices->sellField(), "23");
    QCOMPARE(prices->markupField()->text(), QStringLiteral("100.00"));
    // The tax changes the markup and keeps the selling price.
    prices->taxField()->setText("0");
    QCOMPARE(prices->markupField()->text(), QStringLiteral("130.00"));
    QCOMPARE(*tea->sell, 23.0);
    // A negative markup reads as a discount.
    prices->markupField()->setText("-20");
    QCOMPARE(prices->markupLabel(), QStringLiteral("Discount Percentage"));
    // Stock fields read leniently.
    type(editor.field("reorderField"), "7.5");
    QVERIFY(!tea->lowStockWarningAmount);
    type(editor.field("weightField"), "abc");
    QVERIFY(!tea->weight);
}

void TestProductScreens::skuFieldFormatsAndTellsTakenSkus()
{
    CustomersFixture f;
    addProduct(f, {.guid = "other", .name = "Other", .sku = "SKU-1", .type = 1});
    auto mine = addProduct(f, {.guid = "mine", .name = "Mine", .sku = "", .type = 1});
    ProductsEditorScreen editor(mine, {}, {});
    editor.resize(1300, 900);
    editor.show();
    QLineEdit* sku = editor.skuField();
    sku->setFocus();
    QTest::keyClicks(sku, "SKU#-1");
    QCOMPARE(sku->text(), QStringLiteral("SKU-1"));
    QCOMPARE(mine->sku, QStringLiteral("SKU-1"));
    QVERIFY(editor.skuTaken());
    QVERIFY(editor.findChild<QLabel*>("skuTaken")->isVisible());
    QTest::keyClick(sku, Qt::Key_2);
    QVERIFY(!editor.skuTaken());
    QVERIFY(!editor.findChild<QLabel*>("skuTaken")->isVisible());
    // A trailing space goes on Enter.
    QTest::keyClick(sku, Qt::Key_Space);
    QTest::keyClick(sku, Qt::Key_Return);
    QCOMPARE(sku->text(), QStringLiteral("SKU-12"));
}

void TestProductScreens::saveRefusesDuplicatesAndIncompleteForms()
{
    CustomersFixture f;
    QWidget window;
    window.resize(1300, 900);
    addProduct(f, {.guid = "other", .name = "Other", .sku = "TAKEN", .type = 1});
    auto tea = addProduct(f, {.guid = "tea", .name = "Tea", .sku = "TAKEN", .type = 1});
    bool back = false;
    auto* editor = new ProductsEditorScreen(tea, {}, [&] { back = true; }, &window);
    window.show();
    editor->save();
    QTRY_VERIFY(toastTitles(&window).contains("SKU Already Exists"));
    type(editor->skuField(), "T-1");
    editor->save();
    QTRY_VERIFY(toastTitles(&window).contains("Validation Error"));
    for (const char* code : {"555", "555"}) {
        auto barcode = awaitTask(service<BarcodeBloc>().createBarcode("tea"));
        awaitTask(service<BarcodeBloc>().updateBarcode(barcode, code));
    }
    editor->save();
    QTRY_VERIFY(toastTitles(&window).contains("Duplicate Barcode"));
    QVERIFY(!back);
    QVERIFY(f.backend().requestsTo("/products").isEmpty());
}

void TestProductScreens::openingACompositeOrVariantWritesNothing()
{
    CustomersFixture f;
    addProduct(f, {.guid = "a", .name = "A", .cost = 4.0, .sell = 6.9, .type = 1});
    addProduct(f, {.guid = "b", .name = "B", .cost = 6.0, .sell = 11.5, .type = 1});
    // Its markup is out of step with its prices.
    auto box = addProduct(f, {.guid = "box", .name = "Box", .sku = "BX", .cost = 16.0, .sell = 29.9, .markup = 10.0,
        .vat = 15.0, .type = 2});
    box->isSynced = box->isUploaded = true;
    box->createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    box->save();
    awaitTask(service<ProductBloc>().createComposite(box, service<ProductBloc>().productByGuid("a")));
    auto shirt = addProduct(f, {.guid = "shirt", .name = "Shirt", .sku = "SH", .cost = 10.0, .sell = 17.25, .vat = 15.0,
        .type = 3});
    awaitTask(service<VariantBloc>().createVariantFromAttribute(shirt));
    auto variant = service<VariantBloc>().children(*shirt).front();
    variant->markup = 1.0;
    variant->isSynced = true;
    variant->save();

    const QByteArray products = fileBytes(f.box("productBox"));
    const QByteArray rows = fileBytes(f.box("compositeBox"));
    {
        CompositeEditor editor(box);
        editor.show();
        QCOMPARE(editor.prices()->markupField()->text(), QStringLiteral("62.50"));
        for (auto* row : editor.rows())
            row->toggleAccordion();
        AttributeSelector selector(shirt);
        selector.show();
        QCOMPARE(selector.variantRows().size(), 1);
        selector.variantRows().front()->toggleAccordion();
        QTest::qWait(50);
    }
    QCOMPARE(fileBytes(f.box("productBox")), products);
    QCOMPARE(fileBytes(f.box("compositeBox")), rows);
    QVERIFY(box->isSynced && variant->isSynced);
}

// The variant rows are painted headers: their options come from the joins, and a tap on the
// painted open control builds the form, a second one folds it.
void TestProductScreens::variantRowsShowTheirOptionsAndOpenOnTheirControl()
{
    CustomersFixture f;
    auto shirt = addProduct(f, {.guid = "shirt", .name = "Shirt", .sku = "SH", .cost = 10.0, .sell = 17.25, .vat = 15.0,
        .type = 3});
    awaitTask(service<VariantBloc>().createVariantFromAttribute(shirt));
    awaitTask(service<VariantBloc>().createVariantFromAttributeLine(
        shirt, service<AttributeBloc>().attributeBox()->valuesAs<Attribute>().front()));
    AttributeSelector selector(shirt);
    selector.resize(1000, 800);
    selector.show();
    const auto rows = selector.variantRows();
    QCOMPARE(rows.size(), 2);
    for (VariantRow2* row : rows) {
        QCOMPARE(row->optionsText(), QStringLiteral("NEW ATTRIBUTE: New Attribute Line"));
        QVERIFY(row->findChild<QWidget*>(QStringLiteral("variantActive")));
    }
    VariantRow2* row = rows.front();
    QVERIFY(!row->isExpanded());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->openControl().center());
    QVERIFY(row->isExpanded());
    // A press that ends off the control does nothing.
    QTest::mousePress(row, Qt::LeftButton, {}, row->openControl().center());
    QTest::mouseRelease(row, Qt::LeftButton, {}, row->openControl().center() + QPoint(200, 0));
    QVERIFY(row->isExpanded());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->openControl().center());
    QVERIFY(!row->isExpanded());
}

void TestProductScreens::compositeTotalsFromItsRows()
{
    CustomersFixture f;
    auto a = addProduct(f, {.guid = "a", .name = "A", .cost = 4.0, .sell = 6.9, .type = 1});
    auto b = addProduct(f, {.guid = "b", .name = "B", .cost = 6.0, .sell = 11.5, .type = 1});
    auto box = addProduct(f, {.guid = "box", .name = "Box", .sku = "BX", .vat = 15.0, .type = 2});
    CompositeEditor editor(box);
    editor.show();
    // Itself, variants, inactive and deleted products are not offered.
    addProduct(f, {.guid = "v", .name = "V", .type = 4});
    addProduct(f, {.guid = "off", .name = "Off", .live = "0", .type = 1});
    QStringList offered;
    for (const auto& p : editor.candidates())
        offered << *p->guid;
    QCOMPARE(offered, (QStringList {"a", "b"}));
    awaitTask(editor.addComponent(a));
    awaitTask(editor.addComponent(b));
    awaitTask(editor.addComponent(b));
    QCOMPARE(editor.rows().size(), 2);
    QCOMPARE(box->cost, std::optional<double>(16.0));
    QCOMPARE(box->sell, std::optional<double>(29.9));
    QCOMPARE(PriceMath::twoDecimals(*box->markup), QStringLiteral("62.50"));
    QVERIFY(!editor.prices()->costField()->isEnabled());
    // Another composite holding this one is not offered to it.
    auto outer = addProduct(f, {.guid = "outer", .name = "Outer", .type = 2});
    awaitTask(service<ProductBloc>().createComposite(outer, box));
    offered.clear();
    for (const auto& p : editor.candidates())
        offered << *p->guid;
    QVERIFY(!offered.contains("outer"));
}

void TestProductScreens::barcodeEditorWarnsAndPreviews()
{
    CustomersFixture f;
    auto tea = addProduct(f, {.guid = "tea", .name = "Tea", .sku = "TEA-1", .sell = 12.5, .type = 1});
    auto other = addProduct(f, {.guid = "other", .name = "Other", .type = 1});
    auto taken = awaitTask(service<BarcodeBloc>().createBarcode("other"));
    awaitTask(service<BarcodeBloc>().updateBarcode(taken, "6001"));
    BarcodeEditor editor(tea);
    QCOMPARE(editor.printCodes(), QStringList {"TEA-1"});
    editor.addRow();
    QTRY_COMPARE(editor.rows().size(), 1);
    type(editor.rows()[0], "6001 ");
    QTRY_COMPARE(editor.duplicateBarcodes(), QStringList {"6001"});
    QCOMPARE(service<BarcodeBloc>().barcodesOf("tea").front()->barcode, QStringLiteral("6001"));
    editor.removeRow(0);
    QTRY_COMPARE(service<BarcodeBloc>().barcodesOf("tea").size(), std::size_t(0));

    BarcodePreviewModal one("Tea", "12.50", {"6001234567890"});
    QCOMPARE(one.title(), QStringLiteral("Print Barcode"));
    QCOMPARE(one.cardTexts(), QStringList {"6001234567890"});
    BarcodePreviewModal two("Tea", "12.50", {"ABC", ""});
    QCOMPARE(two.title(), QStringLiteral("Print Barcodes"));
    two.setBarcodeType("EAN-13 (Weighted Barcode)");
    QCOMPARE(two.cardTexts(), QStringList {"Incompatible barcode type"});
    two.setBarcodeType("ITF");
    QCOMPARE(two.cardTexts(), QStringList {"Incompatible barcode type"});
    two.setBarcodeType("Code39");
    QCOMPARE(two.cardTexts(), QStringList {"ABC"});
}

void TestProductScreens::labelPdfs()
{
    BarcodePdfLabel::Label label {.codes = {"6001234567890", "", "ABC-12"}, .price = "12.50", .productName = "Tea"};
    const QByteArray bytes = awaitTask(BarcodePdfLabel::build(label));
    pdf_readers::PdfFile file(bytes);
    QCOMPARE(file.pageCount(), 2);
    QVERIFY(file.text(1).contains("Tea"));
    QVERIFY(file.text(1).contains("12.50"));
    QCOMPARE(file.barcodes(2), QStringList {"ABC-12"});
    // 17 mm labels have no name and price row.
    label.heightMm = 17;
    label.widthMm = 54;
    pdf_readers::PdfFile small(awaitTask(BarcodePdfLabel::build(label)));
    QVERIFY(!small.text(1).contains("Tea"));
    // A code the symbology cannot hold fails the PDF.
    label.symbology = BarcodeSymbols::Symbology::ean13;
    label.codes = {"ABC"};
    bool failed = false;
    try {
        awaitTask(BarcodePdfLabel::build(label));
    } catch (const std::exception&) {
        failed = true;
    }
    QVERIFY(failed);
}

void TestProductScreens::pickerItems()
{
    std::vector<std::shared_ptr<Brand>> brands;
    for (const char* name : {"b", "A", "a"})
        brands.push_back(std::make_shared<Brand>(BrandFields {.guid = QString("g-") + name, .name = name}));
    brands.push_back(std::make_shared<Brand>(BrandFields {.guid = "nameless"}));
    QStringList labels;
    for (const auto& item : vNamedItems(brands, true))
        labels << item.label;
    QCOMPARE(labels, (QStringList {"", "A", "a", "b"}));
    // Unsorted pickers keep the loader's order, and report the guid.
    const auto kept = vNamedItems(brands, false);
    QCOMPARE(kept.front().label, QStringLiteral("b"));
    QCOMPARE(kept.front().value, QStringLiteral("g-b"));
}

void TestProductScreens::productListPagesAndSearches()
{
    CustomersFixture f;
    for (int i = 0; i < 100; ++i)
        addProduct(f, {.guid = QString("p%1").arg(i), .name = QString("Item %1").arg(i, 3, 10, QChar('0')),
            .sku = QString("S%1").arg(i), .cost = 0.5, .sell = 1.0, .type = 1});
    addProduct(f, {.guid = "var", .name = "Item variant", .type = 4});
    auto gone = addProduct(f, {.guid = "gone", .name = "Item gone", .type = 1});
    gone->deletedAt = QDateTime::currentDateTime();
    gone->save();
    auto scanned = awaitTask(service<BarcodeBloc>().createBarcode("p42"));
    awaitTask(service<BarcodeBloc>().updateBarcode(scanned, "ScanMe42"));
    QWidget window;
    window.resize(1300, 800);
    auto* screen = new ProductsManageScreen({}, {}, &window);
    window.show();
    QCOMPARE(screen->countText(), QStringLiteral("Count: 100"));
    QCOMPARE(screen->model()->pageText(), QStringLiteral("Page 1 of 2"));
    QVERIFY(screen->model()->canGoForward());
    screen->model()->goForward();
    QCOMPARE(screen->model()->pageText(), QStringLiteral("Page 2 of 2"));
    QVERIFY(!screen->model()->canGoForward());
    // A scanned code, typed into the screen and ended by Enter, becomes the search.
    screen->setFocus();
    QTest::keyClicks(screen, "scanme42");
    QTest::keyClick(screen, Qt::Key_Return);
    QCOMPARE(screen->searchField()->text(), QStringLiteral("scanme42"));
    QTRY_COMPARE(screen->countText(), QStringLiteral("Count: 1"));
    QCOMPARE(screen->model()->pageIndex(), 0);
    screen->searchField()->setText("nothing like it");
    QTRY_VERIFY(screen->isEmptyPanelShown());
    QCOMPARE(screen->countText(), QStringLiteral("Count: 0"));
    QCOMPARE(screen->offeredActions(), (QStringList {"Import", "Export", "Add Product"}));
    // The refresh ends by listing what the store now holds.
    screen->searchField()->clear();
    QTRY_COMPARE(screen->countText(), QStringLiteral("Count: 100"));
    addProduct(f, {.guid = "late", .name = "Late arrival", .sku = "L", .cost = 1.0, .sell = 2.0, .type = 1});
    QTRY_VERIFY_WITH_TIMEOUT(screen->countText() == QStringLiteral("Count: 101"), 20000);
    settle(f);
}

// The list's first page is read from the box while the index is not built; the other pages
// follow once it is, by themselves on the next turn or at once when paged to.
void TestProductScreens::productListFirstPageComesBeforeTheIndex()
{
    CustomersFixture f;
    for (int i = 0; i < 120; ++i)
        addProduct(f, {.guid = QString("p%1").arg(i), .name = QString("Item %1").arg(119 - i, 3, 10, QChar('0')),
            .sku = QString("S%1").arg(i), .sell = 1.0, .type = 1});
    ProductSearchIndex index;
    ProductTableModel model;
    model.setAllProducts(index);
    QVERIFY(model.isPartial());
    QCOMPARE(index.wholeBuilds(), 0);
    QCOMPARE(model.count(), 120);
    QCOMPARE(model.rowCount(), 50);
    QCOMPARE(model.pageText(), QStringLiteral("Page 1 of 3"));
    QCOMPARE(model.data(model.index(0, ProductTableModel::productColumn)).toString(), QStringLiteral("Item 000"));
    QCOMPARE(model.data(model.index(49, ProductTableModel::productColumn)).toString(), QStringLiteral("Item 049"));
    model.goForward();
    QVERIFY(!model.isPartial());
    QCOMPARE(index.wholeBuilds(), 1);
    QCOMPARE(model.pageText(), QStringLiteral("Page 2 of 3"));
    QCOMPARE(model.data(model.index(0, ProductTableModel::productColumn)).toString(), QStringLiteral("Item 050"));

    ProductSearchIndex unbuilt;
    ProductTableModel waiting;
    waiting.setAllProducts(unbuilt);
    QVERIFY(waiting.isPartial());
    QTRY_VERIFY(!waiting.isPartial());
    QCOMPARE(waiting.count(), 120);
    QCOMPARE(waiting.pageIndex(), 0);
    QCOMPARE(waiting.data(waiting.index(0, ProductTableModel::productColumn)).toString(), QStringLiteral("Item 000"));
    // A built index fills the whole list at once.
    ProductTableModel whole;
    whole.setAllProducts(index);
    QVERIFY(!whole.isPartial());
    QCOMPARE(whole.count(), 120);
}

void TestProductScreens::addProductFromTheInventoryTab()
{
    CustomersFixture f;
    addProduct(f, {.guid = "known", .name = "Known", .sku = "K", .cost = 1.0, .sell = 2.0, .type = 1});
    RootStack& root = f.app().root();
    root.pushNamedAndRemoveAll("/home");
    auto* main = root.findChild<MainScreen*>();
    QVERIFY(main);
    main->onTabSelected(2);
    // The inventory hub opens on its Products tab.
    auto* hub = root.findChild<InventoryScreen*>();
    QVERIFY(hub);
    ProductsManageScreen* list = nullptr;
    QTRY_VERIFY((list = hub->findChild<ProductsManageScreen*>()));
    list->addProduct();
    ProductsEditorScreen* editor = nullptr;
    QTRY_VERIFY((editor = hub->findChild<ProductsEditorScreen*>()));
    QCOMPARE(editor->title(), QStringLiteral("Add Product"));
    type(editor->nameField(), "Rooibos");
    type(editor->skuField(), "RB-1");
    auto* standard = editor->findChild<StandardEditor*>();
    QVERIFY(standard);
    type(standard->prices()->costField(), "10");
    type(standard->prices()->markupField(), "50");
    // No tax on a new product.
    QCOMPARE(standard->prices()->sellField()->text(), QStringLiteral("15.00"));
    editor->save();
    ProductsManageScreen* back = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        !hub->findChild<ProductsEditorScreen*>() && (back = hub->findChild<ProductsManageScreen*>()), 5000);
    // The upload pass of the connection check may send the other product too.
    DevBackend::RecordedRequest sent;
    for (const auto& request : f.backend().requestsTo("/products")) {
        if (formValueOf(request.form, "name") == QLatin1String("Rooibos"))
            sent = request;
    }
    QCOMPARE(sent.request.method, QByteArray("POST"));
    QCOMPARE(formValueOf(sent.form, "sku"), QStringLiteral("RB-1"));
    QCOMPARE(formValueOf(sent.form, "sell"), QStringLiteral("15.0"));
    QTRY_COMPARE(back->countText(), QStringLiteral("Count: 2"));

    // Opening it again shows an existing product; its type is fixed.
    back->table()->tapRow(1);
    QTRY_VERIFY((editor = hub->findChild<ProductsEditorScreen*>()));
    QCOMPARE(editor->title(), QStringLiteral("Update Product"));
    QCOMPARE(editor->nameField()->text(), QStringLiteral("Rooibos"));
    settle(f);
}

void TestProductScreens::importAndExportGoThroughImpex()
{
    CustomersFixture f;
    QTemporaryDir dir;
    QFile sheet(dir.filePath("products.csv"));
    QVERIFY(sheet.open(QIODevice::WriteOnly));
    sheet.write("name,sku\nTea,T1\n");
    sheet.close();
    FakeFilePicker picker;
    picker.answer = sheet.fileName();
    FakeFolders folders;
    folders.downloads = folders.documents = dir.path();
    FakeFileOpener opener;
    ProductsManageScreen::setFileServices({&picker, &folders, &opener});
    QWidget window;
    window.resize(1280, 800);
    auto* screen = new ProductsManageScreen({}, {}, &window);
    window.show();
    screen->importProducts();
    QTRY_VERIFY(!f.backendFixture().last("/impex").parts.isEmpty());
    const auto upload = f.backendFixture().last("/impex");
    QCOMPARE(upload.request.method, QByteArray("POST"));
    bool kind = false;
    for (const auto& part : upload.parts)
        kind = kind || part.bytes == "Products";
    QVERIFY(kind);
    screen->exportProducts();
    // The export is saved and announced; it opens only from the notice's "Open".
    QAbstractButton* open = nullptr;
    QTRY_VERIFY((open = window.findChild<QAbstractButton*>("toastAction")));
    QCOMPARE(opener.openedWithDefault.size() + opener.openedWithShell.size(), 0);
    open->click();
    QTRY_COMPARE(opener.openedWithDefault.size() + opener.openedWithShell.size(), 1);
    QVERIFY(QFileInfo(opener.openedWithDefault.value(0)).fileName().startsWith("Products-Export-"));
    const auto download = f.backend().requestsTo("/impex").last();
    QCOMPARE(download.request.method, QByteArray("GET"));
    QVERIFY2(download.request.target.contains("Products"), download.request.target.constData());
    ProductsManageScreen::setFileServices({});
    // The list's refresh ends its two-second wait before the store goes.
    QTest::qWait(2100);
    settle(f);
}

void TestProductScreens::screenshots()
{
    if (qEnvironmentVariable("TUVANE_SCREENSHOTS").isEmpty())
        QSKIP("TUVANE_SCREENSHOTS names no folder");
    for (const bool dark : {false, true}) {
        CustomersFixture f;
        applyTheme(dark ? darkTheme() : lightTheme());
        const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        auto a = addProduct(f, {.guid = "a", .name = "Espresso Beans", .sku = "ESP-1", .cost = 80.0, .sell = 139.99,
            .vat = 15.0, .type = 1, .isPhysical = 1});
        auto b = addProduct(f, {.guid = "b", .name = "Milk 1L", .sku = "MLK", .cost = 12.0, .sell = 19.5, .vat = 15.0, .type = 1});
        for (int i = 0; i < 30; ++i)
            addProduct(f, {.guid = QString("x%1").arg(i), .name = QString("Pastry %1").arg(i), .sku = QString("P%1").arg(i),
                .sell = 25.0 + i, .type = 1, .isPhysical = 1});
        auto barcode = awaitTask(service<BarcodeBloc>().createBarcode("a"));
        awaitTask(service<BarcodeBloc>().updateBarcode(barcode, "6001234567890"));
        for (const int width : {1300, 560}) {
            QWidget window;
            window.resize(width, 900);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new ProductsManageScreen({}, {}, &window));
            window.show();
            shoot(&window, QString("product_list_%1%2").arg(width).arg(suffix));
        }
        {
            QWidget window;
            window.resize(1300, 1800);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new ProductsEditorScreen(a, {}, {}, &window));
            window.show();
            shoot(&window, "editor_standard" + suffix);
        }
        auto combo = addProduct(f, {.guid = "combo", .name = "Breakfast Combo", .sku = "BC", .vat = 15.0, .type = 2});
        awaitTask(service<ProductBloc>().createComposite(combo, a));
        awaitTask(service<ProductBloc>().createComposite(combo, b));
        {
            QWidget window;
            window.resize(1300, 1500);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* editor = new ProductsEditorScreen(combo, {}, {}, &window);
            layout->addWidget(editor);
            window.show();
            for (auto* row : editor->findChildren<CompositeRow*>())
                row->toggleAccordion();
            shoot(&window, "editor_composite" + suffix);
        }
        auto shirt = addProduct(f, {.guid = "shirt", .name = "T-Shirt", .sku = "TS", .cost = 60.0, .sell = 149.0,
            .markup = 115.94, .vat = 15.0, .type = 3});
        awaitTask(service<VariantBloc>().createVariantFromAttribute(shirt));
        awaitTask(service<VariantBloc>().createVariantFromAttribute(shirt));
        {
            QWidget window;
            window.resize(1300, 2400);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            auto* editor = new ProductsEditorScreen(shirt, {}, {}, &window);
            layout->addWidget(editor);
            window.show();
            QTest::qWait(50);
            auto rows = editor->findChildren<VariantRow2*>();
            if (!rows.isEmpty())
                rows.front()->toggleAccordion();
            shoot(&window, "editor_variants" + suffix);
        }
        {
            QWidget window;
            window.resize(700, 900);
            auto* layout = new QVBoxLayout(&window);
            auto* preview = new BarcodePreviewModal("Espresso Beans", "139.99", {"6001234567890", "ESP-1"}, &window);
            layout->addWidget(preview);
            window.show();
            shoot(&window, "label_preview" + suffix);
            auto* barcodes = new BarcodeEditor(a, &window);
            layout->addWidget(barcodes);
            preview->hide();
            shoot(&window, "barcode_editor" + suffix);
        }
        {
            QWidget window;
            window.resize(700, 700);
            auto* layout = new QVBoxLayout(&window);
            layout->addWidget(new AttributesEditorScreen(&window));
            window.show();
            shoot(&window, "attributes_manager" + suffix);
        }
    }
    applyTheme(lightTheme());
}

QTEST_MAIN(TestProductScreens)
#include "test_product_screens.moc"
