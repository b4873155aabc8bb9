/*
 * Drives the product screens as a person would, by typing, tapping and saving, and checks what
 * they show, what the boxes hold and what the backend receives. Most tests build a
 * CustomersFixture first, put products into its box, open an editor, list or modal on them and
 * then poll, because refreshes, searches and uploads finish on later turns of the event loop. The
 * services are reached through the fixture's global registry, and settle() lets their requests end
 * before the fixture is destroyed. File pickers, the link launcher, the picture fetcher and the
 * disk write hook are replaced globally in some tests and put back at their end. Label tests build
 * PDFs or previews and inspect their text, bars and pixels.
 */
#include "../customers/customers_fixture.h"
#include "../pdfs/pdf_readers.h"
#include "app/main_screen.h"
#include "app/root_stack.h"
#include "app/upload_pass.h"
#include "backend/in_flight.h"
#include "blocs/attribute_bloc.h"
#include "blocs/barcode_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/tax_type_bloc.h"
#include "blocs/variant_bloc.h"
#include "components/customer_confirm_dialog.h"
#include "components/image_pickers/image_file_picker.h"
#include "components/slide_up_modal.h"
#include "components/themes.h"
#include "components/v_avatar.h"
#include "components/v_barcode_label_preview.h"
#include "components/v_button_large.h"
#include "components/v_dropdown_catalogue.h"
#include "components/v_image_cache.h"
#include "components/v_palette.h"
#include "components/v_table_products.h"
#include "components/v_textfield_sku.h"
#include "components/v_toast_service.h"
#include "flows/display_helpers.h"
#include "flows/products/product_table_model.h"
#include "flows/till/product_search_index.h"
#include "models/attribute.h"
#include "models/brand.h"
#include "models/company.h"
#include "models/composite.h"
#include "models/product.h"
#include "models/user.h"
#include "models/v_category.h"
#include "output/pdfs/barcode_pdf_label.h"
#include "platform/url_launcher.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/products/attribute_selector.h"
#include "screens/products/barcode_editor.h"
#include "screens/products/composite_editor.h"
#include "screens/products/price_block.h"
#include "screens/products/product_editor.h"
#include "screens/products/products_manage.h"
#include "screens/products/standard_editor.h"
#include "screens/settings/settings_picture.h"
#include "store/box.h"
#include "support/person.h"
#include "support/solid_pictures.h"
#include "sync/retrieval_utility.h"

#include "components/v_spinner.h"
#include "store/file_sync.h"
#include <QAbstractButton>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>

#include <cerrno>
#include <functional>

namespace {

// Gives the product the fixture's company and an active mark unless the test set its own, so a
// test can ask for an inactive product with live "0". The returned pointer is the object in the
// box, which the screens edit in place, so tests read the changes from it.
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

// Collects the titles of the notices shown in one window. Earlier notices may still be up, so
// callers look for a title among them instead of comparing the whole list.
QStringList toastTitles(QWidget* window)
{
    QStringList titles;
    for (auto* card : VToastService::instance().cards(window))
        titles << card->content().title;
    return titles;
}

// Flushes before reading, so that a write still held back by the box is in the bytes too. Two
// results taken before and after an action show whether the stored data changed.
QByteArray fileBytes(Box* box)
{
    box->flush();
    QFile file(box->path());
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

void type(QLineEdit* field, const QString& text)
{
    // As a person who wants the field to hold the text: a tap, Backspace over what it shows, then
    // the keys, on a screen that is shown.
    if (!field->window()->isVisible())
        QVERIFY(person::show(field->window()));
    QVERIFY(person::erase(field));
    QVERIFY(person::type(text));
}

// Lets the writes the screens started (the connection check's upload pass) finish before the
// services go with the fixture.
void settle(CustomersFixture& f)
{
    // Starts at a count no request list can have, so the loop waits at least one round of 400 ms
    // even when nothing has been sent yet.
    qsizetype seen = -1;
    // Quiet at the stand-in, and no write still out: a busy machine may read an answer late.
    while (seen != f.backend().requests().size() || in_flight::count() > 0) {
        // The count is taken before the wait. The loop therefore ends once a full 400 ms has
        // brought no new request and no write is still waiting for its answer.
        seen = f.backend().requests().size();
        QTest::qWait(400);
    }
}

// Saves a picture of the widget when the environment names a folder, and does nothing otherwise,
// so that tests can call it without a condition of their own. The wait gives pending layouts and
// paints time to finish before the grab.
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
    // The last lists' refreshes end their wait before the process does.
    void cleanupTestCase() { QTest::qWait(2500); }
    void standardPricingFollowsTheFields();
    void skuFieldFormatsAndTellsTakenSkus();
    void openedEditorTellsATakenSku_data();
    void openedEditorTellsATakenSku();
    void saveRefusesDuplicatesAndIncompleteForms();
    void openingACompositeOrVariantWritesNothing();
    void compositeTotalsFromItsRows();
    void compositeRowHeaderOpensTheRowAndShowsTheComponent();
    void variantRowsShowTheirOptionsAndOpenOnTheirControl();
    void aRemovalThatFailsStopsSpinningAndSaysSo_data();
    void aRemovalThatFailsStopsSpinningAndSaysSo();
    void rowDeletesAskFirst();
    void barcodeEditorWarnsAndPreviews();
    void barcodeEditorShowsTheWeightedExample();
    void pickerItems();
    void labelPdfs();
    void labelsKeepEveryMarkOnTheLabel_data();
    void labelsKeepEveryMarkOnTheLabel();
    void labelPreviewShowsLongTextsWhole();
    void productListPagesAndSearches();
    void productListFirstPageComesBeforeTheIndex();
    void addProductFromTheInventoryTab();
    void importAndExportGoThroughImpex();
    void newProductKeepsItsPriceThroughTheStockDownload();
    void taxPickerOffersTheCompanysCountry();
    void productPictureIsPickedAndUploaded();
    void editorLeftWhileItsWriteIsOut_data();
    void editorLeftWhileItsWriteIsOut();
    void aSaveThatClosesItsEditorLeavesTheProductToTheOthers();
    void openingRefreshesCompositeRows();
    void createVariantsIsBusyWhileTheOpeningRefreshRuns();
    void managedAttributeRenameReachesTheBackend();
    void narrowRowsShowTheHiddenColumns();
    void productAndVariantRowsShowTheirPictures();
    void screenshots();
};

void TestProductScreens::standardPricingFollowsTheFields()
{
    CustomersFixture f;
    auto tea = addProduct(f,
        {.guid = "tea", .name = "Tea", .sku = "T", .cost = 10.0, .sell = 0.0, .markup = 0.0, .vat = 15.0, .type = 1});
    StandardEditor editor(tea);
    // The block calculates in whichever direction was edited last, as price = cost x (1 + markup)
    // x (1 + tax). A markup of 50% on 10.00 gives 15.00, and with 15% tax 17.25.
    PriceBlock* prices = editor.prices();
    type(prices->markupField(), "50");
    QCOMPARE(prices->sellField()->text(), QStringLiteral("17.25"));
    QCOMPARE(*tea->sell, 17.25);
    QVERIFY(!tea->isSynced);
    // The other way round: 23.00 without its 15% tax is 20.00, twice the cost of 10.00, so the
    // markup becomes 100%.
    type(prices->sellField(), "23");
    QCOMPARE(prices->markupField()->text(), QStringLiteral("100.00"));
    // The tax changes the markup and keeps the selling price.
    prices->taxField()->setText("0");
    // With no tax the whole 23.00 counts against the cost of 10.00, which makes the markup 130%.
    QCOMPARE(prices->markupField()->text(), QStringLiteral("130.00"));
    QCOMPARE(*tea->sell, 23.0);
    // A negative markup reads as a discount.
    prices->markupField()->setText("-20");
    QCOMPARE(prices->markupLabel(), QStringLiteral("Discount Percentage"));
    // Stock fields read leniently.
    type(editor.field("reorderField"), "7.5");
    // The level must be a whole number, so "7.5" leaves it empty instead of rounding it. A weight
    // that is no number at all is empty in the same way.
    QVERIFY(!tea->lowStockWarningAmount);
    type(editor.field("weightField"), "abc");
    QVERIFY(!tea->weight);
    // A stored reorder level shows as its whole number, so that editing it keeps a number.
    tea->lowStockWarningAmount = 5;
    StandardEditor again(tea);
    QLineEdit* reorder = again.findChild<QLineEdit*>(QStringLiteral("reorderField"));
    QCOMPARE(reorder->text(), QStringLiteral("5"));
    reorder->setFocus();
    // The cursor goes to the end so that the key is appended: "5" becomes "50".
    reorder->end(false);
    QTest::keyClick(reorder, Qt::Key_0);
    QCOMPARE(tea->lowStockWarningAmount, std::optional<qint64>(50));
}

void TestProductScreens::skuFieldFormatsAndTellsTakenSkus()
{
    CustomersFixture f;
    addProduct(f, {.guid = "other", .name = "Other", .sku = "SKU-1", .type = 1});
    auto mine = addProduct(f, {.guid = "mine", .name = "Mine", .sku = "", .type = 1});
    ProductsEditorScreen editor(mine, {}, {});
    editor.resize(1300, 900);
    // Shown for the sake of the checks below: a label in a window that is not shown reports itself
    // as invisible whatever its own state is.
    editor.show();
    QLineEdit* sku = editor.skuField();
    sku->setFocus();
    // The "#" is dropped as it is typed, which leaves "SKU-1" in the field and in the product.
    // That is the SKU of the other product, so the warning appears without a save.
    QTest::keyClicks(sku, "SKU#-1");
    QCOMPARE(sku->text(), QStringLiteral("SKU-1"));
    QCOMPARE(mine->sku, QStringLiteral("SKU-1"));
    QVERIFY(editor.skuTaken());
    QVERIFY(editor.findChild<QLabel*>("skuTaken")->isVisible());
    // One more key makes it "SKU-12", which nobody holds, and the warning goes again.
    QTest::keyClick(sku, Qt::Key_2);
    QVERIFY(!editor.skuTaken());
    QVERIFY(!editor.findChild<QLabel*>("skuTaken")->isVisible());
    // A trailing space goes on Enter.
    QTest::keyClick(sku, Qt::Key_Space);
    // Enter trims the space that was typed after the SKU; until then it may stay, as further
    // characters could follow it.
    QTest::keyClick(sku, Qt::Key_Return);
    QCOMPARE(sku->text(), QStringLiteral("SKU-12"));
}

void TestProductScreens::openedEditorTellsATakenSku_data()
{
    // A clash needs an active product that is not a variant and whose SKU is the same as a whole.
    // "TAKEN2" merely begins with the same letters and does not count.
    QTest::addColumn<QString>("holderLive");
    QTest::addColumn<int>("holderType");
    QTest::addColumn<QString>("holderSku");
    QTest::addColumn<bool>("taken");
    QTest::newRow("an active product") << "1" << 1 << "TAKEN" << true;
    QTest::newRow("an inactive product") << "0" << 1 << "TAKEN" << false;
    QTest::newRow("a variant") << "1" << 4 << "TAKEN" << false;
    QTest::newRow("another SKU") << "1" << 1 << "TAKEN2" << false;
}

// What the editor shows as it opens, before a key is typed: the SKU held by another product
// that counts ("Already exists"); its own SKU alone is no clash.
void TestProductScreens::openedEditorTellsATakenSku()
{
    QFETCH(QString, holderLive);
    QFETCH(int, holderType);
    QFETCH(QString, holderSku);
    QFETCH(bool, taken);
    CustomersFixture f;
    // Products with SKUs F-0 to F-49, none of which clashes, so the answer has to depend on the
    // holder alone.
    for (int i = 0; i < 50; ++i)
        addProduct(f,
            {.guid = QStringLiteral("filler-%1").arg(i),
                .name = "Filler",
                .sku = QStringLiteral("F-%1").arg(i),
                .type = 1});
    ProductFields holder {.guid = "holder", .name = "Holder", .sku = holderSku, .type = holderType};
    // Set before the product is added: addProduct fills in just a missing value, so the "0" of the
    // inactive row is kept.
    holder.live = holderLive;
    addProduct(f, holder);
    auto mine = addProduct(f, {.guid = "mine", .name = "Mine", .sku = "TAKEN", .type = 1});
    ProductsEditorScreen editor(mine, {}, {});
    editor.resize(1300, 900);
    editor.show();
    QCOMPARE(editor.skuTaken(), taken);
    QCOMPARE(editor.findChild<QLabel*>("skuTaken")->isVisible(), taken);
    // Typed away and back: the keystrokes' check says the same.
    QLineEdit* sku = editor.skuField();
    sku->setFocus();
    sku->end(false);
    // "TAKENX" is free in each of the rows. Backspace restores "TAKEN", and the check made on
    // keystrokes must then agree with the one made on opening.
    QTest::keyClick(sku, Qt::Key_X);
    QVERIFY(!editor.skuTaken());
    QTest::keyClick(sku, Qt::Key_Backspace);
    QCOMPARE(editor.skuTaken(), taken);
    QCOMPARE(editor.findChild<QLabel*>("skuTaken")->isVisible(), taken);
}

void TestProductScreens::saveRefusesDuplicatesAndIncompleteForms()
{
    CustomersFixture f;
    QWidget window;
    window.resize(1300, 900);
    addProduct(f, {.guid = "other", .name = "Other", .sku = "TAKEN", .type = 1});
    auto tea = addProduct(f, {.guid = "tea", .name = "Tea", .sku = "TAKEN", .type = 1});
    bool back = false;
    auto* editor = new ProductsEditorScreen(
        tea, {}, [&] { back = true; }, &window);
    window.show();
    // The product has a taken SKU and no prices. The refusal for the SKU must show up here, while
    // the message about the incomplete form is looked for after the SKU has been changed.
    editor->save();
    QTRY_VERIFY(toastTitles(&window).contains("SKU Already Exists"));
    type(editor->skuField(), "T-1");
    editor->save();
    QTRY_VERIFY(toastTitles(&window).contains("Validation Error"));
    // The same code twice on one product. The prices are still missing at this point, so the
    // barcode clash must be told even though the form is incomplete.
    for (const char* code : {"555", "555"}) {
        auto barcode = awaitTask(service<BarcodeBloc>().createBarcode("tea"));
        awaitTask(service<BarcodeBloc>().updateBarcode(barcode, code));
    }
    editor->save();
    QTRY_VERIFY(toastTitles(&window).contains("Duplicate Barcode"));
    // A refused save neither calls the callback that leaves the screen nor sends the product.
    QVERIFY(!back);
    QVERIFY(f.backend().requestsTo("/products").isEmpty());
}

void TestProductScreens::openingACompositeOrVariantWritesNothing()
{
    CustomersFixture f;
    addProduct(f, {.guid = "a", .name = "A", .cost = 4.0, .sell = 6.9, .type = 1});
    addProduct(f, {.guid = "b", .name = "B", .cost = 6.0, .sell = 11.5, .type = 1});
    // Its markup is out of step with its prices.
    auto box = addProduct(f,
        {.guid = "box",
            .name = "Box",
            .sku = "BX",
            .cost = 16.0,
            .sell = 29.9,
            .markup = 10.0,
            .vat = 15.0,
            .type = 2});
    // Describes a box the backend already has. A write that the opening caused would show up as a
    // lost sync mark or as changed bytes in the file.
    box->isSynced = box->isUploaded = true;
    box->createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    box->save();
    awaitTask(service<ProductBloc>().createComposite(box, service<ProductBloc>().productByGuid("a")));
    auto shirt = addProduct(
        f, {.guid = "shirt", .name = "Shirt", .sku = "SH", .cost = 10.0, .sell = 17.25, .vat = 15.0, .type = 3});
    awaitTask(service<VariantBloc>().createVariantFromAttribute(shirt));
    auto variant = service<VariantBloc>().children(*shirt).front();
    // A stored markup the editor might want to correct on opening. The row may show what it likes,
    // but the record must keep its value and its mark.
    variant->markup = 1.0;
    variant->isSynced = true;
    variant->save();

    // Taken after the set-up has been saved, so that a later difference can come just from opening
    // the editors.
    const QByteArray products = fileBytes(f.box("productBox"));
    const QByteArray rows = fileBytes(f.box("compositeBox"));
    {
        // The editors live in a block of their own and are destroyed before the files are
        // compared, so a write made while closing would be noticed too.
        CompositeEditor editor(box);
        editor.show();
        // Calculated from the stored prices, not read from the stored markup of 10: 29.90 without
        // 15% tax is 26.00, and 26.00 over a cost of 16.00 is 62.5% more.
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

void TestProductScreens::aRemovalThatFailsStopsSpinningAndSaysSo_data()
{
    // The value picks the way in which the removal fails: "option" loses its attribute beforehand,
    // the other row meets a failing write.
    QTest::addColumn<QString>("removed");
    QTest::newRow("an option whose attribute a download took away") << "option";
    QTest::newRow("an attribute while the disk is full") << "attribute";
}

// The cross on an option or an attribute of the product's variants, and the removal fails (what it
// changed before the failure stays): nothing is left spinning, and the cashier is told.
void TestProductScreens::aRemovalThatFailsStopsSpinningAndSaysSo()
{
    QFETCH(QString, removed);
    CustomersFixture f;
    auto shirt = addProduct(
        f, {.guid = "shirt", .name = "Shirt", .sku = "SH", .cost = 10.0, .sell = 17.25, .vat = 15.0, .type = 3});
    awaitTask(service<VariantBloc>().createVariantFromAttribute(shirt));
    // Creating the variant also created its attribute and one option. It is the sole attribute in
    // this store, so the front one is meant.
    const auto attribute = service<AttributeBloc>().attributeBox()->valuesAs<Attribute>().front();
    QWidget window;
    window.resize(1000, 800);
    auto* screen = new ProductAttributesEditorScreen(shirt, &window);
    screen->resize(900, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    screen->rebuild();
    QTRY_VERIFY(screen->findChild<QWidget*>(QStringLiteral("removeAttribute")));
    if (removed == QLatin1String("option")) {
        // A new attribute shows its options; then a download takes the attribute away.
        QTRY_VERIFY(screen->findChild<QWidget*>(QStringLiteral("removeOption")));
        // The attribute is deleted behind the screen's back, while the screen still shows the
        // option's cross. The click then works on an option whose attribute is gone.
        attribute->delete_();
        QVERIFY(person::click(screen->findChild<QWidget*>(QStringLiteral("removeOption"))));
    } else {
        // The hook answers with an error code for the product box and with 0, meaning no error,
        // for other files. Removing an attribute changes the variants, which are products, so it
        // runs into the failure.
        FileSync::setWriteHook([](const QString& path) { return path.endsWith("productbox.box") ? ENOSPC : 0; });
        QVERIFY(person::click(screen->findChild<QWidget*>(QStringLiteral("removeAttribute"))));
    }
    QTRY_VERIFY(toastTitles(&window).contains(QStringLiteral("Not Removed")));
    // The hook is static and would otherwise go on failing writes in the tests that follow.
    FileSync::setWriteHook({});
    QTRY_VERIFY(screen->findChildren<VSpinner*>().isEmpty()
        || std::none_of(screen->findChildren<VSpinner*>().begin(), screen->findChildren<VSpinner*>().end(),
            [](VSpinner* spinner) { return spinner->isVisible(); }));
}

// The variant rows are painted headers: their options come from the joins, and a tap on the
// painted open control builds the form, a second one folds it.
void TestProductScreens::variantRowsShowTheirOptionsAndOpenOnTheirControl()
{
    CustomersFixture f;
    auto shirt = addProduct(
        f, {.guid = "shirt", .name = "Shirt", .sku = "SH", .cost = 10.0, .sell = 17.25, .vat = 15.0, .type = 3});
    awaitTask(service<VariantBloc>().createVariantFromAttribute(shirt));
    // Adds a second option to the attribute made by the first call, and with it a second variant.
    // Both options carry the same default name, so the two rows show equal texts.
    awaitTask(service<VariantBloc>().createVariantFromAttributeLine(
        shirt, service<AttributeBloc>().attributeBox()->valuesAs<Attribute>().front()));
    AttributeSelector selector(shirt);
    selector.resize(1000, 800);
    selector.show();
    const auto rows = selector.variantRows();
    QCOMPARE(rows.size(), 2);
    for (VariantRow2* row : rows) {
        // The attribute's name is shown in capitals, the option's as it is stored.
        QCOMPARE(row->optionsText(), QStringLiteral("NEW ATTRIBUTE: New Attribute Line"));
        QVERIFY(row->findChild<QWidget*>(QStringLiteral("variantActive")));
    }
    VariantRow2* row = rows.front();
    QVERIFY(!row->isExpanded());
    // The control is painted, not a widget, so the click is sent to the row at the centre of the
    // rectangle the row reports for it.
    QTest::mouseClick(row, Qt::LeftButton, {}, row->openControl().center());
    QVERIFY(row->isExpanded());
    // A press that ends off the control does nothing.
    QTest::mousePress(row, Qt::LeftButton, {}, row->openControl().center());
    QTest::mouseRelease(row, Qt::LeftButton, {}, row->openControl().center() + QPoint(200, 0));
    QVERIFY(row->isExpanded());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->openControl().center());
    QVERIFY(!row->isExpanded());
    // A tap anywhere else on the header opens and folds it too; the delete control only asks.
    const QPoint onTheOptions(row->openControl().right() + 120, row->openControl().center().y());
    // The point lies 120 px to the right of the open control, on the painted option text. Two
    // clicks there must open the row and fold it again.
    QTest::mouseClick(row, Qt::LeftButton, {}, onTheOptions);
    QVERIFY(row->isExpanded());
    QTest::mouseClick(row, Qt::LeftButton, {}, onTheOptions);
    QVERIFY(!row->isExpanded());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->deleteControl().center());
    QVERIFY(!row->isExpanded());
    CustomerConfirmDialog* dialog = nullptr;
    // The dialog appears on a later turn of the event loop, so the search is repeated until it
    // finds one. It is looked up from the window, not from the row that asked.
    QTRY_VERIFY((dialog = selector.window()->findChild<CustomerConfirmDialog*>()));
    dialog->cancel();
    QTRY_VERIFY(!selector.window()->findChild<CustomerConfirmDialog*>());
}

void TestProductScreens::compositeTotalsFromItsRows()
{
    CustomersFixture f;
    auto a = addProduct(f, {.guid = "a", .name = "A", .cost = 4.0, .sell = 6.9, .type = 1});
    auto b = addProduct(f, {.guid = "b", .name = "B", .cost = 6.0, .sell = 11.5, .type = 1});
    auto box = addProduct(f, {.guid = "box", .name = "Box", .sku = "BX", .vat = 15.0, .type = 2});
    // The editor is created before the products "v" and "off" are added, so candidates() has to
    // look at the box as it is when called.
    CompositeEditor editor(box);
    editor.show();
    // Itself, variants, inactive and deleted products are not offered.
    addProduct(f, {.guid = "v", .name = "V", .type = 4});
    addProduct(f, {.guid = "off", .name = "Off", .live = "0", .type = 1});
    QStringList offered;
    for (const auto& p : editor.candidates())
        offered << *p->guid;
    QCOMPARE(offered, (QStringList {"a", "b"}));
    // Each offer shows its thumbnail, name, SKU and price; products priced by their parts say so.
    a->sku = QStringLiteral("A-1");
    const auto offer = CompositeEditor::pickerItem(a);
    QCOMPARE(offer.label, QStringLiteral("A"));
    QCOMPARE(offer.value, QStringLiteral("a"));
    QVERIFY(offer.child);
    // Built without a parent, so the smart pointer owns the widget and deletes it at the end of
    // the test.
    std::unique_ptr<QWidget> shownOffer(offer.child(nullptr));
    QVERIFY(shownOffer->findChild<QWidget*>(QStringLiteral("componentThumb")));
    QCOMPARE(shownOffer->findChild<QLabel*>(QStringLiteral("componentName"))->text(), QStringLiteral("A"));
    QCOMPARE(shownOffer->findChild<QLabel*>(QStringLiteral("componentSku"))->text(), QStringLiteral("A-1"));
    QCOMPARE(shownOffer->findChild<QLabel*>(QStringLiteral("componentPrice"))->text(), QStringLiteral("6.90"));
    auto shirts
        = std::make_shared<Product>(ProductFields {.guid = "shirts", .name = "Shirts", .sell = 20.0, .type = 3});
    // Type 3 is priced by its variants. The row says "Configurable" even though the product has a
    // selling price of 20.00.
    std::unique_ptr<QWidget> shownShirts(CompositeEditor::pickerItem(shirts).child(nullptr));
    QCOMPARE(shownShirts->findChild<QLabel*>(QStringLiteral("componentPrice"))->text(), QStringLiteral("Configurable"));
    awaitTask(editor.addComponent(a));
    awaitTask(editor.addComponent(b));
    awaitTask(editor.addComponent(b));
    // "b" was added twice but has one row: the second time raises its quantity.
    QCOMPARE(editor.rows().size(), 2);
    // A once and B twice: 4 + 6 + 6 = 16 for the cost and 6.90 + 11.50 + 11.50 = 29.90 for the
    // price. Without 15% tax the price is 26.00, which is 62.5% above the cost.
    QCOMPARE(box->cost, std::optional<double>(16.0));
    QCOMPARE(box->sell, std::optional<double>(29.9));
    QCOMPARE(PriceMath::twoDecimals(*box->markup), QStringLiteral("62.50"));
    // The cost is the sum of the rows, so it cannot be typed.
    QVERIFY(!editor.prices()->costField()->isEnabled());
    // Another composite holding this one is not offered to it.
    auto outer = addProduct(f, {.guid = "outer", .name = "Outer", .type = 2});
    // "outer" now contains "box". Offering it to "box" would make each of the two a part of the
    // other.
    awaitTask(service<ProductBloc>().createComposite(outer, box));
    offered.clear();
    for (const auto& p : editor.candidates())
        offered << *p->guid;
    QVERIFY(!offered.contains("outer"));
}

// A component's row: its picture (or its initials on its category's colour), its name, and a tap
// anywhere on the header outside the quantity and the buttons opens the row's prices, whose
// markup is "Mark-up Percentage *" whatever its sign; a variant's open row says the same.
void TestProductScreens::compositeRowHeaderOpensTheRowAndShowsTheComponent()
{
    CustomersFixture f;
    // The category has to be in its box for the tile: the product holds just the category's guid,
    // and the colour is found through it.
    f.box("categoryBox")
        ->add(std::make_shared<VCategory>(
            VCategoryFields {.guid = "coffee", .cguid = kCompany, .name = "Coffee", .color = "E53935", .live = "1"}));
    auto flatWhite = addProduct(
        f, {.guid = "fw", .name = "Flat White", .categoryGuid = "coffee", .cost = 10.0, .sell = 9.0, .type = 1});
    addProduct(f, {.guid = "muffin", .name = "Muffin", .cost = 6.0, .sell = 11.5, .type = 1});
    auto box = addProduct(f, {.guid = "box", .name = "Box", .sku = "BX", .vat = 15.0, .type = 2});
    QWidget window;
    window.resize(1100, 800);
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new CompositeEditor(box, &window);
    layout->addWidget(editor);
    QVERIFY(person::show(&window));
    awaitTask(editor->addComponent(flatWhite));
    // The change notice rebuilds the rows once more: the row is taken once it is shown.
    QPointer<CompositeRow> row;
    QTRY_VERIFY((row = editor->rows().size() == 1 ? editor->rows().front() : nullptr) && row->isVisible());
    QTest::qWait(50);
    // The wait is repeated because a rebuild may have replaced the row in between. The QPointer
    // turns null when the old row is deleted, and the expression fetches the current one.
    QTRY_VERIFY((row = editor->rows().size() == 1 ? editor->rows().front() : nullptr) && row->isVisible());
    auto* picture = row->findChild<VAvatar*>(QStringLiteral("componentPicture"));
    QVERIFY(picture);
    QCOMPARE(picture->size(), QSize(62, 62));
    // The first letters of the two words "Flat White", shown because the product has no picture.
    QCOMPARE(picture->initials(), QStringLiteral("FW"));
    QTRY_VERIFY(picture->isVisible());
    const QImage shown = picture->grab().toImage();
    // A point a twelfth of the width from the left edge at half height, about 5 px into the 62 px
    // tile and beside the letters. Each colour channel may differ by less than 8 from the
    // category's colour.
    const QColor tile = shown.pixelColor(shown.width() / 12, shown.height() / 2);
    QVERIFY2(qAbs(tile.red() - 0xE5) < 8 && qAbs(tile.green() - 0x39) < 8 && qAbs(tile.blue() - 0x35) < 8,
        qPrintable(tile.name()));
    QCOMPARE(row->findChild<QLabel*>(QStringLiteral("componentName"))->text(), QStringLiteral("Flat White"));

    // Sold at 9.00 for a cost of 10.00 without tax, this component has a markup of -10%. That is
    // the case in which a standard product's label turns into "Discount Percentage"; in a
    // component's row it must not.
    PriceBlock* prices = row->prices();
    QVERIFY(prices);
    QVERIFY(!prices->isVisible());
    // A tap on the name opens the row; one on the picture closes it.
    QVERIFY(person::click(row->findChild<QLabel*>(QStringLiteral("componentName"))));
    QTRY_VERIFY(prices->isVisible());
    // Cost 10.00 above its price: a negative markup keeps its label.
    QCOMPARE(prices->markupLabel(), QStringLiteral("Mark-up Percentage *"));
    QCOMPARE(prices->markupField()->placeholderText(), QStringLiteral("0"));
    QVERIFY(person::click(picture));
    QTRY_VERIFY(!prices->isVisible());
    // The quantity field and the open button are not the header's taps.
    QVERIFY(person::click(row->findChild<QLineEdit*>(QStringLiteral("componentQty"))));
    // Gives a wrongly opened row the time to appear. Checking at once would pass before the click
    // had any late effect.
    QTest::qWait(50);
    QVERIFY(!prices->isVisible());
    QVERIFY(person::click(row->findChild<QWidget*>(QStringLiteral("openComponent"))));
    QTRY_VERIFY(prices->isVisible());

    // A variant's fields under its open row.
    auto parent = addProduct(f, {.guid = "shirt", .name = "Shirt", .sku = "SH", .type = 3});
    auto variant = addProduct(f,
        {.guid = "shirt-s", .name = "Shirt S", .sku = "SH-S", .cost = 5.0, .sell = 10.0, .parent = "shirt", .type = 4});
    // The variant is edited with its own set of fields and is told its parent. Its label must read
    // the same as in a component's row.
    StandardEditor variantFields(variant, {.variantFields = true, .parent = parent});
    QCOMPARE(variantFields.prices()->markupLabel(), QStringLiteral("Mark-up Percentage *"));
    settle(f);
}

// Removing a composite's component or a variant asks first; "Cancel" keeps it.
void TestProductScreens::rowDeletesAskFirst()
{
    CustomersFixture f;
    auto a = addProduct(f, {.guid = "a", .name = "A", .cost = 4.0, .sell = 6.9, .type = 1});
    addProduct(f, {.guid = "b", .name = "B", .cost = 6.0, .sell = 11.5, .type = 1});
    auto box = addProduct(f, {.guid = "box", .name = "Box", .sku = "BX", .vat = 15.0, .type = 2});
    CompositeEditor editor(box);
    editor.resize(900, 700);
    editor.show();
    awaitTask(editor.addComponent(a));
    QCOMPARE(editor.rows().size(), 1);
    auto* remove = editor.rows().front()->findChild<QAbstractButton*>(QStringLiteral("deleteComponent"));
    QVERIFY(remove);
    // The button only opens the question. The row is still counted as present after "Cancel".
    remove->click();
    CustomerConfirmDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = editor.window()->findChild<CustomerConfirmDialog*>()));
    QCOMPARE(dialog->title(), QStringLiteral("Delete \"A\"?"));
    dialog->cancel();
    QTRY_VERIFY(!editor.window()->findChild<CustomerConfirmDialog*>());
    QCOMPARE(editor.rows().size(), 1);
    // The row is fetched from the editor again instead of being kept from before, as the list may
    // have been rebuilt.
    editor.rows().front()->askDelete();
    QTRY_VERIFY((dialog = editor.window()->findChild<CustomerConfirmDialog*>()));
    dialog->confirm();
    QTRY_COMPARE(editor.rows().size(), 0);
    // With the last component gone the cost is zero, not empty, since it is still the sum of the
    // rows.
    QCOMPARE(box->cost, std::optional<double>(0.0));

    auto shirt = addProduct(
        f, {.guid = "shirt", .name = "Shirt", .sku = "SH", .cost = 10.0, .sell = 17.25, .vat = 15.0, .type = 3});
    awaitTask(service<VariantBloc>().createVariantFromAttribute(shirt));
    AttributeSelector selector(shirt);
    selector.resize(1000, 800);
    selector.show();
    QCOMPARE(selector.variantRows().size(), 1);
    VariantRow2* row = selector.variantRows().front();
    // Kept apart from the row, so that its deletion time can still be read after the confirmed
    // delete, when the row itself may be gone.
    const auto variant = row->variant();
    QTest::mouseClick(row, Qt::LeftButton, {}, row->deleteControl().center());
    QTRY_VERIFY((dialog = selector.window()->findChild<CustomerConfirmDialog*>()));
    QCOMPARE(dialog->title(), QStringLiteral("Delete Variant Option?"));
    dialog->cancel();
    // Waits before checking that nothing was deleted, since a deletion would happen on a later
    // turn of the event loop.
    QTest::qWait(50);
    QVERIFY(!variant->deletedAt.isValid());
    QTest::mouseClick(row, Qt::LeftButton, {}, row->deleteControl().center());
    QTRY_VERIFY((dialog = selector.window()->findChild<CustomerConfirmDialog*>()));
    dialog->confirm();
    QTRY_VERIFY(variant->deletedAt.isValid());
    settle(f);
}

// The weighted-barcode panel shows its example picture, 100 high, beside its texts on a wide
// window and above them on a narrow one; a scanner's reader takes the picture for a weighted EAN-13.
void TestProductScreens::barcodeEditorShowsTheWeightedExample()
{
    CustomersFixture f;
    auto tea = addProduct(f, {.guid = "tea", .name = "Tea", .sku = "TEA-1", .sell = 12.5, .type = 1});
    QWidget window;
    window.resize(1000, 700);
    auto* layout = new QVBoxLayout(&window);
    auto* editor = new BarcodeEditor(tea, &window);
    layout->addWidget(editor);
    layout->addStretch();
    QVERIFY(person::show(&window));
    auto* example = editor->findChild<QLabel*>(QStringLiteral("weightedExample"));
    auto* texts = editor->findChild<QLabel*>(QStringLiteral("weightedInfoText"));
    QVERIFY(example && texts);
    QVERIFY(!example->pixmap().isNull());
    QCOMPARE(example->pixmap().height(), 100);
    QVERIFY(texts->text().contains(QStringLiteral("Weighted Barcodes (EAN-13)")));
    // At 1000 px the texts begin to the right of the picture; at 700 px, further down, they begin
    // below it. Both checks poll because the layout follows the resize later.
    QTRY_VERIFY(example->isVisible() && texts->geometry().left() >= example->geometry().right());
    shoot(&window, "barcode_weighted_example");
    window.resize(700, 900);
    QTRY_VERIFY(texts->geometry().top() >= example->geometry().bottom());

    // The reading test needs an external program. Where it is missing the test is reported as
    // skipped, after the layout has been checked.
    const QString zbar = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    if (zbar.isEmpty())
        QSKIP("zbarimg is not installed");
    QTemporaryDir dir;
    const QString png = dir.filePath(QStringLiteral("example.png"));
    // Enlarged to 300 px in height, which gives the reader wider bars to work on than the 100 px
    // shown in the panel.
    QVERIFY(example->grab().toImage().scaledToHeight(300).save(png));
    QProcess reader;
    reader.start(zbar, {QStringLiteral("-q"), png});
    QVERIFY(reader.waitForFinished(10000));
    const QString read = QString::fromUtf8(reader.readAllStandardOutput()).trimmed();
    // The reader prints the type, a colon and the digits. "EAN-13:" has 7 characters and the code
    // 13, so 20 in total, and the first digit must be the 2 of a weighted barcode.
    QVERIFY2(read.startsWith(QStringLiteral("EAN-13:2")) && read.size() == 7 + 13, qPrintable(read));
    settle(f);
}

void TestProductScreens::barcodeEditorWarnsAndPreviews()
{
    CustomersFixture f;
    auto tea = addProduct(f, {.guid = "tea", .name = "Tea", .sku = "TEA-1", .sell = 12.5, .type = 1});
    auto other = addProduct(f, {.guid = "other", .name = "Other", .type = 1});
    auto taken = awaitTask(service<BarcodeBloc>().createBarcode("other"));
    awaitTask(service<BarcodeBloc>().updateBarcode(taken, "6001"));
    BarcodeEditor editor(tea);
    // With no barcode of its own yet, the product is printed with its SKU.
    QCOMPARE(editor.printCodes(), QStringList {"TEA-1"});
    editor.addRow();
    QTRY_COMPARE(editor.rows().size(), 1);
    // Typed with a trailing space. It is stored trimmed and then found to clash with the code of
    // the other product. This warning looks across products, while the saver's duplicate check
    // stays within one.
    type(editor.rows()[0], "6001 ");
    QTRY_COMPARE(editor.duplicateBarcodes(), QStringList {"6001"});
    QCOMPARE(service<BarcodeBloc>().barcodesOf("tea").front()->barcode, QStringLiteral("6001"));
    editor.removeRow(0);
    // The barcode was never sent, so removing the row takes it out of the box at once.
    QTRY_COMPARE(service<BarcodeBloc>().barcodesOf("tea").size(), std::size_t(0));

    // A product without a name is printed as "Unknown Product".
    auto unnamed = addProduct(f, {.guid = "unnamed", .name = "", .sku = "U-1", .type = 1});
    BarcodeEditor unnamedEditor(unnamed);
    unnamedEditor.resize(600, 400);
    unnamedEditor.show();
    unnamedEditor.print();
    BarcodePreviewModal* shown = nullptr;
    QTRY_VERIFY((shown = unnamedEditor.window()->findChild<BarcodePreviewModal*>()));
    QCOMPARE(shown->productName(), QStringLiteral("Unknown Product"));
    SlideUpModal::closeContaining(shown);

    // A single code gives the singular title. The modal below, made with two codes, gets the
    // plural one.
    BarcodePreviewModal one("Tea", "12.50", {"6001234567890"});
    QCOMPARE(one.title(), QStringLiteral("Print Barcode"));
    // The help link opens the article on label printers; the bottom button is the primary one.
    auto* help = one.findChild<QLabel*>(QStringLiteral("labelPrinterHelp"));
    QVERIFY(help);
    QCOMPARE(help->text(), QStringLiteral("Learn more about label printers and how to set them up."));
    QCOMPARE(help->cursor().shape(), Qt::PointingHandCursor);
    // Takes the place of the real launcher and notes the addresses, so that the click opens no
    // browser.
    struct Launches : UrlLauncher
    {
        QStringList opened;
        std::optional<QString> launch(const QUrl& url) override
        {
            opened << url.toString();
            return std::nullopt;
        }
    } launches;
    // The launcher is set as a pointer to a local object, so it must be reset before that object
    // goes out of scope.
    setUrlLauncher(&launches);
    one.resize(500, 700);
    one.show();
    QTest::mouseClick(help, Qt::LeftButton, {}, help->rect().center());
    setUrlLauncher(nullptr);
    QCOMPARE(launches.opened, QStringList {BarcodePreviewModal::helpLink()});
    QVERIFY(qobject_cast<VButtonPrimaryLarge*>(one.findChild<QWidget*>(QStringLiteral("printAll"))));
    QCOMPARE(one.cardTexts(), QStringList {"6001234567890"});
    // The title goes by the two codes given, while the cards leave the blank one out and show a
    // single card.
    BarcodePreviewModal two("Tea", "12.50", {"ABC", ""});
    QCOMPARE(two.title(), QStringLiteral("Print Barcodes"));
    // "ABC" cannot be written in a symbology made for digits, so the card shows a message instead
    // of the code. Code39 has letters, and there the code is shown as it is.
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
    // Three codes make two pages, because the empty one gets none. "ABC-12" is therefore on page
    // 2.
    QCOMPARE(file.pageCount(), 2);
    QVERIFY(file.text(1).contains("Tea"));
    QVERIFY(file.text(1).contains("12.50"));
    QCOMPARE(file.barcodes(2), QStringList {"ABC-12"});
    // 17 mm labels have no name and price row.
    label.heightMm = 17;
    label.widthMm = 54;
    pdf_readers::PdfFile small(awaitTask(BarcodePdfLabel::build(label)));
    QVERIFY(!small.text(1).contains("Tea"));
    // GS1-128 takes a plain code too, with the function character after the start; it is read
    // back as the code, on the small label as well.
    label.symbology = BarcodeSymbols::Symbology::gs1_128;
    label.codes = {"6001234567890", "TEA-12"};
    pdf_readers::PdfFile gs1(awaitTask(BarcodePdfLabel::build(label)));
    QCOMPARE(gs1.barcodes(1), QStringList {"6001234567890"});
    QCOMPARE(gs1.barcodes(2), QStringList {"TEA-12"});
    // The same bars as zint's for the code written with its application identifier.
    const auto plain = BarcodeSymbols::encode("0106001234567899", BarcodeSymbols::Symbology::gs1_128);
    // Both texts mean the identifier 01 followed by the same 14 digits. One is written plainly,
    // the other with the identifier in brackets, and the brackets must not change a bar.
    const auto bracketed = BarcodeSymbols::encode("[01]06001234567899", BarcodeSymbols::Symbology::gs1_128);
    QVERIFY(!plain.isEmpty() && !bracketed.isEmpty());
    QCOMPARE(plain.bars.size(), bracketed.bars.size());
    // Gives a bar's left edge and width as shares of the whole symbol, so that symbols of
    // different scale can be compared. In a symbol from 0 to 200, a bar that starts at 20 and is 4
    // wide gives 0.1 and 0.02.
    const auto across = [](const BarcodeSymbols::Symbol& symbol, std::size_t i) {
        const double scale = symbol.bars.back().right() - symbol.bars.front().left();
        return std::pair {(symbol.bars[i].left() - symbol.bars.front().left()) / scale, symbol.bars[i].width() / scale};
    };
    for (std::size_t i = 0; i < plain.bars.size(); ++i) {
        QVERIFY(std::abs(across(plain, i).first - across(bracketed, i).first) < 1e-6);
        QVERIFY(std::abs(across(plain, i).second - across(bracketed, i).second) < 1e-6);
    }
    // A code the symbology cannot hold fails the PDF.
    label.symbology = BarcodeSymbols::Symbology::ean13;
    label.codes = {"ABC"};
    // The build is a coroutine, and awaiting it throws its exception here. The flag tells that
    // case apart from a PDF that was built after all.
    bool failed = false;
    try {
        awaitTask(BarcodePdfLabel::build(label));
    } catch (const std::exception&) {
        failed = true;
    }
    QVERIFY(failed);
}

void TestProductScreens::labelsKeepEveryMarkOnTheLabel_data()
{
    // Builds a row for each code at both label heights: 19 codes at 17 mm and 29 mm make 38 rows.
    // Several number codes are given without their check digit, such as 12 digits for EAN-13 or 7
    // for EAN-8.
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("heightMm");
    QTest::addColumn<QString>("name");
    const QString longName = QStringLiteral("Extra Large Organic Free-Range Brown Eggs Family Tray of Thirty");
    const std::vector<std::pair<QString, QStringList>> codes {
        {"Code128 (Standard Barcode)", {"6001234567890", "SUPPLIER-BATCH-2026-12-17-000123456789"}},
        {"EAN-13 (Weighted Barcode)", {"600123456789"}},
        {"Code39", {"ABC-12345", "LONG-CODE39-VALUE-0123456789"}},
        {"Code93", {"ABC-12345", "LONG-CODE93-VALUE-0123456789"}},
        {"EAN-8", {"1234567"}},
        {"EAN-5", {"12345"}},
        {"EAN-2", {"12"}},
        {"UPC-A", {"01234567890"}},
        {"UPC-E", {"123456"}},
        {"ITF", {"12345678", "12345678901234567890123456"}},
        {"ITF-14", {"1234567890123"}},
        {"ITF-16", {"123456789012345678"}},
        {"GS1-128", {"6001234567890", "BATCH2026121700012345"}},
        {"ISBN", {"9780306406157"}},
    };
    for (const auto& [type, values] : codes) {
        for (const QString& code : values) {
            // The long product name goes with the 29 mm label, since the 17 mm one has no line for
            // name and price.
            for (const int height : {17, 29})
                QTest::addRow("%s %s %d", qPrintable(type), qPrintable(code), height)
                    << type << code << height << (height == 29 ? longName : QStringLiteral("Tea"));
        }
    }
}

// Every mark of a label lies on it: each word pdftotext finds (the barcode's text among them) is
// inside the page, and nothing of the page as poppler draws it touches its edge.
void TestProductScreens::labelsKeepEveryMarkOnTheLabel()
{
    QFETCH(QString, type);
    QFETCH(QString, code);
    QFETCH(int, heightMm);
    QFETCH(QString, name);
    const auto symbology = BarcodeSymbols::symbologyFor(type);
    // The two label sizes are fixed pairs: 17 mm high goes with 54 mm wide, 29 mm with 90 mm.
    BarcodePdfLabel::Label label {.codes = {code},
        .heightMm = heightMm,
        .widthMm = heightMm == 17 ? 54 : 90,
        .price = "1 234.50",
        .productName = name,
        .symbology = symbology};
    const QByteArray bytes = awaitTask(BarcodePdfLabel::build(label));
    pdf_readers::keepForALook(bytes);
    pdf_readers::PdfFile file(bytes);
    QCOMPARE(file.pageCount(), 1);

    // With this option pdftotext lists the page size and a box for each word, in points measured
    // from the top left corner.
    const QString html = pdf_readers::run("pdftotext", {"-bbox", file.path(), "-"});
    const auto page = QRegularExpression(R"re(<page width="([\d.]+)" height="([\d.]+)")re").match(html);
    QVERIFY2(page.hasMatch(), qPrintable(html));
    const double pageWidth = page.captured(1).toDouble();
    const double pageHeight = page.captured(2).toDouble();
    // Millimetres become points at 72 per 25.4 mm: a label of 90 x 29 mm is about 255.1 x 82.2
    // points. A difference below one point is accepted.
    QVERIFY(std::abs(pageWidth - label.widthMm * 72 / 25.4) < 1);
    QVERIFY(std::abs(pageHeight - heightMm * 72 / 25.4) < 1);
    QString words;
    // The numbers may be negative, so that a word that begins left of or above the page is still
    // matched and then fails the check instead of being passed over.
    const QRegularExpression word(
        R"re(<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>)re");
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto match = it.next();
        const QRectF box(QPointF(match.captured(1).toDouble(), match.captured(2).toDouble()),
            QPointF(match.captured(3).toDouble(), match.captured(4).toDouble()));
        QVERIFY2(box.left() >= 0 && box.top() >= 0 && box.right() <= pageWidth && box.bottom() <= pageHeight,
            qPrintable(QStringLiteral("\"%1\" at %2,%3 - %4,%5 on %6 x %7")
                           .arg(match.captured(5))
                           .arg(box.left())
                           .arg(box.top())
                           .arg(box.right())
                           .arg(box.bottom())
                           .arg(pageWidth)
                           .arg(pageHeight)));
        // The words are joined without spaces. That is why the spaces are taken out of the
        // expected code line below, and why the price "1 234.50" is looked for as "1234.50".
        words += match.captured(5);
    }
    // The human-readable line is there, whole.
    QString readable = BarcodeSymbols::encode(code, symbology).text;
    // For Code128 the code itself is the expected line. For the others it is the text the encoder
    // returns, which can differ from the code that was passed in.
    if (symbology == BarcodeSymbols::Symbology::code128)
        readable = code;
    readable.remove(QLatin1Char(' '));
    QVERIFY2(words.contains(readable), qPrintable(words + " / " + readable));
    if (heightMm == 29)
        QVERIFY2(words.contains("1234.50"), qPrintable(words));

    // Drawn at 300 dpi: ink on the label, none on its outermost pixels.
    const QImage drawn(file.renderedPage(1, 300));
    QVERIFY(!drawn.isNull());
    int ink = 0;
    int onEdge = 0;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            // A pixel with a grey value of 128 or less counts as ink. The edge is a frame of two
            // pixels, which is about 0.17 mm at 300 dpi.
            if (qGray(drawn.pixel(x, y)) > 128)
                continue;
            ++ink;
            if (x < 2 || y < 2 || x >= drawn.width() - 2 || y >= drawn.height() - 2)
                ++onEdge;
        }
    }
    // Guards the edge check: an empty page would have no ink on its edge either.
    QVERIFY(ink > 500);
    QCOMPARE(onEdge, 0);
}

// The preview draws a code or price too long for its line smaller, whole, rather than cut at the
// ends of its line.
void TestProductScreens::labelPreviewShowsLongTextsWhole()
{
    // The tall label has an extra line on top for name and price; the low one starts with the
    // bars. The code's line is checked on both, the price on the tall one.
    for (const bool tall : {false, true}) {
        VBarcodeLabelPreview preview(QStringLiteral("SUPPLIER-BATCH-2026-12-17-000123456789-LOT-77-PALLET-0042"),
            QStringLiteral("Tea"), QStringLiteral("R 1 234 567.50"), tall, BarcodeSymbols::Symbology::code128);
        const QImage shot = preview.grab().toImage();
        shoot(&preview, tall ? "label_preview_long_tall" : "label_preview_long");
        // Dark pixels in a band of rows and columns.
        const auto ink = [&shot](int top, int bottom, int left, int right) {
            // Counts in half-open ranges: the rows from top up to but not including bottom, and
            // the columns likewise.
            int dark = 0;
            for (int y = top; y < bottom; ++y) {
                for (int x = left; x < right; ++x)
                    dark += qGray(shot.pixel(x, y)) < 128 ? 1 : 0;
            }
            return dark;
        };
        // The code's line under the bars, 280 wide from x 10: its text ends short of both ends.
        const int codeTop = 8 + (tall ? 56 : 0) + VBarcodeLabelPreview::barsHeight + 2;
        // The text must be there, and the strips of three pixels at both ends of its line must be
        // empty. A text cut off at the ends of the line would leave dark pixels in them.
        QVERIFY(ink(codeTop, codeTop + 18, 14, shot.width() - 14) > 0);
        QCOMPARE(ink(codeTop, codeTop + 18, 10, 13), 0);
        QCOMPARE(ink(codeTop, codeTop + 18, shot.width() - 13, shot.width() - 10), 0);
        if (tall) {
            // The price's box, the last 100 of the top line: its text starts inside it.
            const int priceLeft = shot.width() - 11 - 100;
            // The same for the price: some ink in its box, none in the first three columns, where
            // a text too wide for the box would be cut.
            QVERIFY(ink(8, 48, priceLeft, shot.width() - 10) > 0);
            QCOMPARE(ink(8, 48, priceLeft, priceLeft + 3), 0);
        }
    }
}

void TestProductScreens::pickerItems()
{
    std::vector<std::shared_ptr<Brand>> brands;
    for (const char* name : {"b", "A", "a"})
        brands.push_back(std::make_shared<Brand>(BrandFields {.guid = QString("g-") + name, .name = name}));
    // A brand without a name stays in the list with an empty label, and the sorted list puts it
    // first.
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
    // One hundred items with names padded to three digits, which makes two pages of 50. The
    // variant and the deleted product added after them must not be counted.
    for (int i = 0; i < 100; ++i)
        addProduct(f,
            {.guid = QString("p%1").arg(i),
                .name = QString("Item %1").arg(i, 3, 10, QChar('0')),
                .sku = QString("S%1").arg(i),
                .cost = 0.5,
                .sell = 1.0,
                .type = 1});
    addProduct(f, {.guid = "var", .name = "Item variant", .type = 4});
    auto gone = addProduct(f, {.guid = "gone", .name = "Item gone", .type = 1});
    gone->deletedAt = QDateTime::currentDateTime();
    gone->save();
    auto scanned = awaitTask(service<BarcodeBloc>().createBarcode("p42"));
    // Stored in mixed case. The scan below is typed in small letters and must find the product all
    // the same.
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
    // The search runs after the keystroke, so the count is polled. Just the product that holds the
    // barcode is left.
    QTRY_COMPARE(screen->countText(), QStringLiteral("Count: 1"));
    // The list was on page 2 before; a new search must return to the first page, as the shorter
    // result may have no second one.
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
    // The names run backwards against the order in the box: p0 is "Item 119" and p119 is "Item
    // 000". A first page taken in box order would show the wrong items.
    for (int i = 0; i < 120; ++i)
        addProduct(f,
            {.guid = QString("p%1").arg(i),
                .name = QString("Item %1").arg(119 - i, 3, 10, QChar('0')),
                .sku = QString("S%1").arg(i),
                .sell = 1.0,
                .type = 1});
    // Declared before the model, because the model goes back to the index later to have it built.
    ProductSearchIndex index;
    ProductTableModel model;
    model.setAllProducts(index);
    QVERIFY(model.isPartial());
    QCOMPARE(index.wholeBuilds(), 0);
    // The total is known before the index exists: 120 products at 50 a page give three pages,
    // though just the rows of the first page are there.
    QCOMPARE(model.count(), 120);
    QCOMPARE(model.rowCount(), 50);
    QCOMPARE(model.pageText(), QStringLiteral("Page 1 of 3"));
    QCOMPARE(model.data(model.index(0, ProductTableModel::productColumn)).toString(), QStringLiteral("Item 000"));
    QCOMPARE(model.data(model.index(49, ProductTableModel::productColumn)).toString(), QStringLiteral("Item 049"));
    // Paging cannot wait for the next turn of the event loop, so this call builds the index at
    // once. The build counter goes from 0 to 1.
    model.goForward();
    QVERIFY(!model.isPartial());
    QCOMPARE(index.wholeBuilds(), 1);
    QCOMPARE(model.pageText(), QStringLiteral("Page 2 of 3"));
    QCOMPARE(model.data(model.index(0, ProductTableModel::productColumn)).toString(), QStringLiteral("Item 050"));

    // A second, unbuilt pair that nobody pages. The polling turns the event loop, and the rest of
    // the list must arrive that way without the page changing.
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
    // Goes through the real app: the home route creates the main screen, and its tab 2 holds the
    // inventory hub.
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
    // The editor is looked for inside the hub, since it opens there, in place of the list.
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
    // The save has ended when the editor is gone from the hub and a list is back. That list is
    // fetched anew, as the earlier one may have been replaced.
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
    // The form carries the price as a plain number, "15.0", while the field shows two decimals.
    QCOMPARE(formValueOf(sent.form, "sell"), QStringLiteral("15.0"));
    QTRY_COMPARE(back->countText(), QStringLiteral("Count: 2"));

    // Opening it again shows an existing product; its type is fixed.
    back->table()->tapRow(1);
    // Row 1 is the second row: sorted by name, "Rooibos" comes after "Known".
    QTRY_VERIFY((editor = hub->findChild<ProductsEditorScreen*>()));
    QCOMPARE(editor->title(), QStringLiteral("Update Product"));
    QCOMPARE(editor->nameField()->text(), QStringLiteral("Rooibos"));
    settle(f);
}

void TestProductScreens::newProductKeepsItsPriceThroughTheStockDownload()
{
    CustomersFixture f;
    RootStack& root = f.app().root();
    root.pushNamedAndRemoveAll("/home");
    auto* main = root.findChild<MainScreen*>();
    QVERIFY(main);
    main->onTabSelected(2);
    auto* hub = root.findChild<InventoryScreen*>();
    ProductsManageScreen* list = nullptr;
    QTRY_VERIFY((list = hub->findChild<ProductsManageScreen*>()));
    list->addProduct();
    ProductsEditorScreen* editor = nullptr;
    QTRY_VERIFY((editor = hub->findChild<ProductsEditorScreen*>()));
    type(editor->nameField(), "Ginger Beer");
    type(editor->skuField(), "GB-1");
    auto* standard = editor->findChild<StandardEditor*>();
    type(standard->prices()->sellField(), "32");
    // The stock field of a new product can be edited and takes the opening stock.
    auto* opening = standard->findChild<QLineEdit*>(QStringLiteral("qtyField"));
    QVERIFY(opening && opening->isEnabled());
    type(opening, "20");
    // An upload pass while the editor is open leaves the product to the editor's own save.
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    for (const auto& request : f.backend().requestsTo("/products"))
        QVERIFY(formValueOf(request.form, "name") != QLatin1String("Ginger Beer"));
    editor->save();
    ProductsManageScreen* back = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(
        !hub->findChild<ProductsEditorScreen*>() && (back = hub->findChild<ProductsManageScreen*>()), 5000);
    std::shared_ptr<Product> saved;
    // Looked up by name, because the screen made the product and the test does not know its guid.
    for (const auto& product : f.box("productBox")->valuesAs<Product>()) {
        if (product->name == QStringLiteral("Ginger Beer"))
            saved = product;
    }
    QVERIFY(saved);
    QCOMPARE(saved->sell, std::optional<double>(32.0));
    QCOMPARE(saved->qty, std::optional<double>(20.0));
    QString sentQty;
    for (const auto& request : f.backend().requestsTo("/products")) {
        if (formValueOf(request.form, "name") == QLatin1String("Ginger Beer"))
            sentQty = formValueOf(request.form, "qty");
    }
    // Compared as a number, so that it does not matter whether the quantity was sent as "20" or
    // "20.0".
    QCOMPARE(sentQty.toDouble(), 20.0);
    // Opened again before any stock record came down, it shows the opening stock it was given.
    {
        StandardEditor reopened(saved);
        QCOMPARE(reopened.findChild<QLineEdit*>(QStringLiteral("qtyField"))->text(), QStringLiteral("20.0"));
    }
    settle(f);
    // A sale made the backend's stock record of the product: a level, no prices of its own.
    f.backend().addRecord("/onhand",
        boost::json::object {{"sguid", kSite}, {"pguid", saved->guid.value().toStdString()}, {"onhand", "-1.0"}});
    // The stamp lies 60 seconds ahead, later than what the till has seen, so the download takes
    // the stock as changed and fetches it.
    f.backend().setChecksumStamp("sguid", kSite, "onhand", QDateTime::currentDateTimeUtc().addSecs(60));
    RetrievalUtility retrieval;
    DetachedScreenContext context;
    // An upload pass reads back the level the till posted (another till's post may land over it);
    // a download that meets that read keeps the record and its stamp, and the till's next download
    // brings the change. A busy machine may run the pass late, in the middle of the download here.
    const auto downloadUntil = [&](const std::function<bool()>& arrived) {
        // One download, then up to four more while the change has not arrived, each after the
        // running requests have ended. If it still does not arrive, the loop gives up and the
        // comparisons after the call fail.
        awaitTask(retrieval.fetchData(QStringLiteral("onhand"), context));
        for (int again = 0; again < 4 && !arrived(); ++again) {
            settle(f);
            awaitTask(retrieval.fetchData(QStringLiteral("onhand"), context));
        }
    };
    downloadUntil([&] { return saved->qty == std::optional<double>(-1.0); });
    // The record has a level but no prices, so the quantity changes to -1 and the price stays at
    // 32.00.
    QCOMPARE(saved->sell, std::optional<double>(32.0));
    QCOMPARE(saved->qty, std::optional<double>(-1.0));
    ProductSearchIndex index;
    ProductTableModel model;
    model.setAllProducts(index);
    // The first page may be shown before the index is built; this waits for the whole list.
    QTRY_VERIFY(!model.isPartial());
    QStringList prices;
    for (int row = 0; row < model.rowCount(); ++row)
        prices << model.data(model.index(row, ProductTableModel::priceColumn)).toString();
    QVERIFY2(prices.join(' ').contains(QStringLiteral("32.00")), qPrintable(prices.join(' ')));
    // A stock record with prices of the site's own still brings them. The backend dates the
    // change with its stamp, so that a change download (the box holds the opening stock) finds it.
    const QDateTime changedAt = QDateTime::currentDateTimeUtc().addSecs(120);
    // The same product once more, now with prices. Its change time is written as an HTTP date in
    // the C locale, so that the names of day and month are English on any machine.
    f.backend().addRecord("/onhand",
        boost::json::object {{"sguid", kSite}, {"pguid", saved->guid.value().toStdString()}, {"onhand", "-1.0"},
            {"sell", "30.0"}, {"cost", "12.0"},
            {"updated_at",
                QLocale::c().toString(changedAt, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toStdString()}});
    // The stamp is the record's own change time, 120 seconds ahead and so later than the 60
    // seconds used for the first record. With an older stamp the download would see nothing new.
    f.backend().setChecksumStamp("sguid", kSite, "onhand", changedAt);
    downloadUntil([&] { return saved->sell == std::optional<double>(30.0); });
    QCOMPARE(saved->sell, std::optional<double>(30.0));
    QCOMPARE(saved->cost, std::optional<double>(12.0));
    settle(f);
}

void TestProductScreens::taxPickerOffersTheCompanysCountry()
{
    CustomersFixture f;
    // A company without a country: every built-in type.
    QCOMPARE(int(service<TaxTypeBloc>().offeredTaxTypes().size()), 314);
    auto company = f.box("companyBox")->valuesAs<Company>().front();
    // Written in capitals here, while the tax types hold "za": the comparison must not depend on
    // case.
    company->countryCode = QStringLiteral("ZA");
    company->save();
    const auto offered = service<TaxTypeBloc>().offeredTaxTypes();
    QVERIFY(!offered.empty());
    QStringList shown;
    for (const auto& type : offered) {
        QCOMPARE(type->countryCode, std::optional<QString>(QStringLiteral("za")));
        // Joins percentage and name. 15.0 is printed as "15", which gives the text "15 Standard
        // VAT" looked for below.
        shown << QStringLiteral("%1 %2").arg(type->percentage.value_or(0.0)).arg(type->name.value_or(QString()));
    }
    QVERIFY2(shown.contains(QStringLiteral("15 Standard VAT")), qPrintable(shown.join(", ")));
    // A country without built-in types of its own still offers them all.
    company->countryCode = QStringLiteral("XQ");
    company->save();
    QCOMPARE(int(service<TaxTypeBloc>().offeredTaxTypes().size()), 314);
    // The new product's picker starts at the field's "0.0".
    auto product = std::make_shared<Product>(ProductFields {.guid = "t-new", .type = 1});
    ProductsEditorScreen editor(product, {}, {});
    auto* picker = editor.findChild<VDropdownTax*>(QStringLiteral("taxPicker"));
    QVERIFY(picker);
    settle(f);
}

namespace {

// Stands in for the file dialog. It counts how often it was asked and returns what the test put
// into picked; left empty, that means the person closed the dialog without a choice.
class ProductImagePicker : public ImageFilePicker
{
public:
    std::optional<PickedFile> picked;
    int asked = 0;
    QCoro::Task<std::optional<PickedFile>> pickImageFile(ImagePickRequest) override
    {
        ++asked;
        std::optional<PickedFile> answer = picked;
        co_return answer;
    }
};

} // namespace

void TestProductScreens::productPictureIsPickedAndUploaded()
{
    CustomersFixture f;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tea.png"));
    QVERIFY(QImage(20, 20, QImage::Format_RGB32).save(file));
    auto tea = addProduct(f, {.guid = "tea-pic", .name = "Tea", .sku = "TP-1", .cost = 5.0, .sell = 9.0, .type = 1});
    ProductsEditorScreen editor(tea, {}, {});
    editor.resize(1200, 900);
    editor.show();
    ProductImagePicker picker;
    editor.setImagePicker(&picker);
    QVERIFY(editor.pictureCard());
    QCOMPARE(editor.pictureCard()->objectName(), QStringLiteral("imageBlock"));
    // Closed without a choice: nothing is sent.
    editor.pickImage();
    // Waits for the question first and then for the card to be idle. The other order could pass
    // before the picking had begun.
    QTRY_COMPARE(picker.asked, 1);
    QTRY_VERIFY(!editor.pictureCard()->isUploading());
    // Counts the uploads alone, as other methods may be used on the same path.
    const auto posts = [&] {
        int count = 0;
        for (const auto& request : f.backend().requestsTo(QStringLiteral("/images")))
            count += request.request.method == "POST" ? 1 : 0;
        return count;
    };
    QCOMPARE(posts(), 0);
    picker.picked = PickedFile {file, std::nullopt};
    // A tap on the card picks.
    QTest::mouseClick(editor.pictureCard(), Qt::LeftButton, {}, editor.pictureCard()->rect().center());
    // The product gets its picture address once the upload has been answered, and the card must
    // then show that same address.
    QTRY_VERIFY(tea->imagePath.has_value());
    QTRY_VERIFY(!editor.pictureCard()->isUploading());
    QCOMPARE(editor.pictureCard()->address(), tea->imagePath);
    QCOMPARE(posts(), 1);
    settle(f);
}

void TestProductScreens::editorLeftWhileItsWriteIsOut_data()
{
    // The path serves twice: the delay is set on it, and the test counts the requests that reach
    // it.
    QTest::addColumn<QString>("act");
    QTest::addColumn<QString>("path");
    QTest::newRow("Update pressed") << "update"
                                    << "/products";
    QTest::newRow("a picture picked") << "picture"
                                      << "/images";
}

// The screen goes (closed by its host) while the backend has not answered: the answer, when it
// comes, is stored without the screen.
void TestProductScreens::editorLeftWhileItsWriteIsOut()
{
    QFETCH(QString, act);
    QFETCH(QString, path);
    CustomersFixture f;
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("tea.png"));
    QVERIFY(QImage(20, 20, QImage::Format_RGB32).save(file));
    auto tea = addProduct(f, {.guid = "tea-out", .name = "Tea", .sku = "TO-1", .cost = 5.0, .sell = 9.0, .type = 1});
    // Answers on this path come 600 ms late, which leaves time to delete the editor while its
    // request is under way.
    f.backend().setFault(path, DevBackend::delayFault(600));
    // A user with the products right: the editor offers its Update button.
    auto user = f.box("userBox")->valuesAs<User>().front();
    user->technician = true;
    user->save();
    auto* editor = new ProductsEditorScreen(tea, {}, {});
    editor->resize(1200, 900);
    QVERIFY(person::show(editor));
    ProductImagePicker picker;
    picker.picked = PickedFile {file, std::nullopt};
    editor->setImagePicker(&picker);
    const auto sent = [&] { return f.backend().requestsTo(path).size(); };
    if (act == QLatin1String("update")) {
        QVERIFY(person::typeInto(editor->nameField(), QStringLiteral(" Green")));
        QVERIFY(person::press(editor->findChild<QAbstractButton*>(QStringLiteral("saveButton"))));
    } else {
        QVERIFY(person::click(editor->pictureCard()));
    }
    // The request must have left before the editor is deleted. Deleting earlier would test a write
    // that was never made.
    QTRY_VERIFY(sent() > 0);
    delete editor;
    if (act == QLatin1String("update")) {
        // The text was typed after what the field held, so "Tea" became "Tea Green". The product
        // carries the new name already, before the answer is in.
        QCOMPARE(formValueOf(f.backend().requestsTo(path).last().form, "name"), QStringLiteral("Tea Green"));
        QCOMPARE(tea->name, std::optional<QString>(QStringLiteral("Tea Green")));
        // The late answer is taken by the service, with no screen to resume into.
        QTRY_VERIFY_WITH_TIMEOUT(f.backend().pendingLateAnswers() == 0 && in_flight::count() == 0, 10000);
        // Longer than the 600 ms delay, so that work the late answer sets off can run while the
        // test is still watching for a lost name.
        QTest::qWait(800);
        QCOMPARE(tea->name, std::optional<QString>(QStringLiteral("Tea Green")));
    } else {
        // The picture reached the backend; the editor that asked is gone, so the product keeps
        // what it had.
        QTRY_VERIFY(!f.backend().requestsTo(path).isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(f.backend().pendingLateAnswers() == 0, 10000);
        QTest::qWait(800);
    }
    settle(f);
}

// A save's end: the editor that made it has closed and is about to go, and builds its form no
// more; another editor open on the same product takes the saved product over.
void TestProductScreens::aSaveThatClosesItsEditorLeavesTheProductToTheOthers()
{
    CustomersFixture f;
    auto tea = addProduct(f, {.guid = "tea-two", .name = "Tea", .sku = "TT-1", .cost = 5.0, .sell = 9.0, .type = 1});
    int closes = 0;
    // Open on the same product object but not shown. It has no callback of its own and learns of
    // the save from the services.
    auto* other = new ProductsEditorScreen(tea, {}, {});
    other->resize(1200, 900);
    auto* saving = new ProductsEditorScreen(tea, {}, [&] { ++closes; });
    saving->resize(1200, 900);
    QVERIFY(person::show(saving));
    // The QPointers remember which form each editor had, and turn null if that form is deleted.
    // Comparing them later tells whether an editor has built a new one.
    const QPointer<QWidget> savingForm(saving->typeTabs()->content());
    const QPointer<QWidget> otherForm(other->typeTabs()->content());
    QVERIFY(person::typeInto(saving->nameField(), QStringLiteral(" Green")));
    QVERIFY(person::press(saving->findChild<QAbstractButton*>(QStringLiteral("saveButton"))));
    QTRY_COMPARE(closes, 1);
    QVERIFY(saving->isClosed());
    QTRY_VERIFY(!other->isBusy());
    // The other editor must have a new form, built from the saved product, while the closed one
    // must still have its first.
    QTRY_VERIFY(other->typeTabs()->content() != otherForm);
    QVERIFY2(savingForm && saving->typeTabs()->content() == savingForm, "the closed editor built its form again");
    QCOMPARE(tea->name, std::optional<QString>(QStringLiteral("Tea Green")));
    // Both editors were made without a parent, so the test has to delete them, and does so before
    // the fixture goes.
    delete saving;
    delete other;
    settle(f);
}

// The editor of a composite brings its rows as the backend has them, shortly after it opens.
void TestProductScreens::openingRefreshesCompositeRows()
{
    CustomersFixture f;
    addProduct(f, {.guid = "a", .name = "A", .cost = 4.0, .sell = 6.9, .type = 1});
    addProduct(f, {.guid = "b", .name = "B", .cost = 6.0, .sell = 11.5, .type = 1});
    auto box = addProduct(f, {.guid = "box-r", .name = "Box", .sku = "BX", .vat = 15.0, .type = 2});
    // The box is described as known to the backend with nothing left to send, so the row it gets
    // can come only from the refresh.
    box->createdAt = QDateTime(QDate(2024, 3, 1), QTime(9, 0));
    box->isSynced = true;
    box->isUploaded = true;
    box->save();
    // The row is at the backend alone: main_product_id names the composite and product_id the
    // component, which is already in the local box.
    f.backend().addRecord("/composite_products",
        boost::json::object {
            {"guid", "row-r"}, {"main_product_id", "box-r"}, {"product_id", "a"}, {"qty", "2"}, {"live", "1"}});
    ProductsEditorScreen editor(box, {}, {});
    editor.resize(1200, 900);
    editor.show();
    // Looks for the row by its guid in the local box, because the download is what is being tested
    // and not how the row is shown.
    const auto hasRow = [&] {
        for (const auto& row : f.box("compositeBox")->valuesAs<Composite>()) {
            if (row->guid == QStringLiteral("row-r"))
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(hasRow(), 10000);
    settle(f);
}

// The variants form of a product with variants waits for the attributes, options and joins the
// editor's opening refresh brings: a spinner beside "Create Variants", "Create New Attribute"
// disabled, until the downloads end; then the joins the backend held are listed.
void TestProductScreens::createVariantsIsBusyWhileTheOpeningRefreshRuns()
{
    CustomersFixture f;
    auto shirt = addProduct(
        f, {.guid = "shirt-r", .name = "Shirt", .sku = "SH", .cost = 10.0, .sell = 17.25, .vat = 15.0, .type = 3});
    shirt->createdAt = QDateTime(QDate(2024, 3, 1), QTime(9, 0));
    shirt->isSynced = true;
    shirt->isUploaded = true;
    shirt->save();
    // Keeps the download of the joins open for 1.5 seconds. Without the delay the refresh could be
    // over before the spinner is looked at.
    f.backend().setFault("/variants", DevBackend::delayFault(1500));
    ProductsEditorScreen editor(shirt, {}, {});
    editor.resize(1200, 900);
    editor.show();
    // For a product of type 3 the content of the type tabs is the variants form itself, so the
    // cast must succeed.
    auto* selector = qobject_cast<AttributeSelector*>(editor.typeTabs()->content());
    QVERIFY(selector);
    auto* spinner = selector->findChild<QWidget*>("variantsRefreshSpinner");
    auto* create = selector->findChild<QAbstractButton*>("createAttribute");
    QVERIFY(spinner && create);
    // Not before the refresh's pause is over.
    QVERIFY(!spinner->isVisible());
    QVERIFY(create->isEnabled());
    // The refresh begins after a pause, hence the generous time limit. The button and the form's
    // own state must follow the spinner.
    QTRY_VERIFY_WITH_TIMEOUT(spinner->isVisible(), 6000);
    QVERIFY(!create->isEnabled());
    QVERIFY(selector->isRefreshing());
    // A press meanwhile makes nothing.
    const auto attributes = service<AttributeBloc>().attributeBox()->length();
    // The button is disabled, so the click must not add an attribute to the box. A new one would
    // mix with those still being downloaded.
    QTest::mouseClick(create, Qt::LeftButton);
    QCOMPARE(service<AttributeBloc>().attributeBox()->length(), attributes);
    shoot(&editor, "product_editor_variants_refreshing");
    QTRY_VERIFY_WITH_TIMEOUT(!spinner->isVisible(), 10000);
    QVERIFY(create->isEnabled());
    QVERIFY(!f.backend().requestsTo("/variants").isEmpty());
    settle(f);
}

// A rename in the attribute manager is sent by the upload pass when "Save" was never pressed.
void TestProductScreens::managedAttributeRenameReachesTheBackend()
{
    CustomersFixture f;
    const QDateTime made(QDate(2024, 3, 1), QTime(9, 0));
    auto size = std::make_shared<Attribute>(
        AttributeFields {.guid = "att-m", .cguid = kCompany, .name = "Size", .live = "1", .createdAt = made});
    // Begins as fully uploaded, so the request found at the end can come just from the rename.
    size->isSynced = true;
    size->isUploaded = true;
    f.box("attributeBox")->add(size);
    AttributesEditorScreen manager;
    manager.resize(700, 600);
    manager.show();
    auto* name = manager.findChild<QLineEdit*>(QStringLiteral("managedAttributeName"));
    QVERIFY(name);
    QStringList labels;
    for (auto* label : manager.findChildren<QLabel*>())
        labels << label->text();
    QVERIFY2(labels.contains(QStringLiteral("Attribute")), qPrintable(labels.join(", ")));
    type(name, "Sizes");
    QCOMPARE(size->name, std::optional<QString>(QStringLiteral("Sizes")));
    // Typing alone stores the name and clears the mark, and the mark is what lets the upload pass
    // pick the attribute up without a save.
    QVERIFY(!size->isUploaded);
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QString sent;
    // Later requests overwrite earlier ones, so the last name that was sent is compared.
    for (const auto& request : f.backend().requestsTo("/attributes"))
        sent = formValueOf(request.form, "name");
    QCOMPARE(sent, QStringLiteral("Sizes"));
    settle(f);
}

// On narrow windows the product cell carries what the hidden columns would show.
void TestProductScreens::narrowRowsShowTheHiddenColumns()
{
    CustomersFixture f;
    auto tea = addProduct(f, {.guid = "tea-n", .name = "Tea", .sku = "T-1", .cost = 4.0, .sell = 6.9, .type = 1});
    // A physical product has a stock level to show. The box below is not marked so, and its cell
    // leaves the inventory out.
    tea->isPhysical = 1;
    tea->save();
    auto box = addProduct(f, {.guid = "box-n", .name = "Box", .sell = 0.0, .type = 2});
    ProductTableModel model;
    model.setProducts({tea, box});
    const QModelIndex teaCell = model.index(0, ProductTableModel::productColumn);
    QCOMPARE(VTableProducts::compactFacts(teaCell, 1300), QStringList {});
    // Each narrower width moves one more column into the cell: at 900 SKU and inventory, at 590
    // the price too, at 500 the status as well. At 1300 nothing is hidden and the list is empty.
    QCOMPARE(VTableProducts::compactFacts(teaCell, 900), (QStringList {"SKU: T-1", "Inventory: 0.0"}));
    QCOMPARE(VTableProducts::compactFacts(teaCell, 590), (QStringList {"SKU: T-1", "Inventory: 0.0", "Price: 6.90"}));
    QCOMPARE(VTableProducts::compactFacts(teaCell, 500),
        (QStringList {"SKU: T-1", "Inventory: 0.0", "Price: 6.90", "Active"}));
    // No stock of its own, no SKU, priced by its parts.
    QCOMPARE(VTableProducts::compactFacts(model.index(1, ProductTableModel::productColumn), 500),
        (QStringList {"SKU: Unknown SKU", "Price: Configurable", "Active"}));
    VTableProducts table(&model, {});
    table.resize(500, 600);
    table.fitColumns(500);
    table.show();
    QVERIFY(table.isColumnHidden(ProductTableModel::statusColumn));
    // The rows are made higher at this width, so that the extra lines fit into the product cell.
    QCOMPARE(table.verticalHeader()->defaultSectionSize(), 145);
    // Paints the table once, so that the narrow cell is also drawn and not just calculated.
    table.grab();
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
    // The services are set for the class and point to local fakes, so they are reset further down,
    // before the fakes go out of scope.
    ProductsManageScreen::setFileServices({&picker, &folders, &opener});
    QWidget window;
    window.resize(1280, 800);
    auto* screen = new ProductsManageScreen({}, {}, &window);
    window.show();
    screen->importProducts();
    QTRY_VERIFY(!f.backendFixture().last("/impex").parts.isEmpty());
    const auto upload = f.backendFixture().last("/impex");
    QCOMPARE(upload.request.method, QByteArray("POST"));
    // One part of the upload must consist of exactly "Products", the kind of data the import is
    // for. Its position among the parts does not matter.
    bool kind = false;
    for (const auto& part : upload.parts)
        kind = kind || part.bytes == "Products";
    QVERIFY(kind);
    screen->exportProducts();
    // The export is saved and announced; it opens only from the notice's "Open".
    QAbstractButton* open = nullptr;
    // The button belongs to the notice that appears when the export has been saved. Until it is
    // clicked the opener must have been asked nothing.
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

void TestProductScreens::productAndVariantRowsShowTheirPictures()
{
    auto pictures = std::make_shared<SolidPictures>();
    // Fetcher and cache are shared by the whole process. The cache is emptied before the test, or
    // a picture loaded earlier would be shown without being asked for, and again after it, so that
    // no test picture stays behind.
    VImageFetcher::setDefault(pictures);
    VImageCache::clear();
    {
        // The fixture and the windows live in this block, so they are gone before the default
        // fetcher is taken away.
        CustomersFixture f;
        // The first letters put the products into rows 0 to 3: two pictures that load, one that
        // fails and one product without an address.
        const std::vector<std::pair<QString, QString>> listed {{"A Tomato", "https://img.test/red.png"},
            {"B Tea", "https://img.test/green.png"}, {"C Broken", "https://img.test/broken.png"}, {"D Plain", ""}};
        f.box("categoryBox")
            ->add(std::make_shared<VCategory>(VCategoryFields {
                .guid = "drinks", .cguid = kCompany, .name = "Drinks", .color = "8E24AA", .live = "1"}));
        for (const auto& [name, address] : listed) {
            auto product = addProduct(f, {.guid = name, .name = name, .sku = name.left(1), .sell = 5.0, .type = 1});
            if (!address.isEmpty())
                product->imagePath = address;
            if (name == QLatin1String("D Plain"))
                product->categoryGuid = QStringLiteral("drinks");
        }
        QWidget window;
        window.resize(1300, 800);
        auto* screen = new ProductsManageScreen({}, {}, &window);
        screen->resize(window.size());
        window.show();
        VTableProducts* table = screen->table();
        QTRY_COMPARE(table->model()->rowCount(), 4);
        // Inside the 40 x 40 picture at the row's left, clear of its corner and its letters.
        const auto thumbColour = [table](int row) {
            // The picture starts 8 px from the cell's left edge and is 40 px high around the
            // middle of the row. The point is 6 px further in from its left and top edges.
            const QRect cell = table->visualRect(table->model()->index(row, ProductTableModel::productColumn));
            const QImage shot = table->viewport()->grab().toImage();
            const QPoint inside(cell.left() + 8 + 6, cell.center().y() - 20 + 6);
            // A point outside the grabbed picture gives an invalid colour instead of a failed
            // read, and the polling callers simply try again.
            return shot.rect().contains(inside) ? shot.pixelColor(inside) : QColor();
        };
        QTRY_COMPARE(thumbColour(0), QColor(Qt::red));
        QTRY_COMPARE(thumbColour(1), QColor(Qt::darkGreen));
        // A picture that cannot be had, or none, keeps the letters' tile.
        QVERIFY(thumbColour(2) != QColor(Qt::red) && thumbColour(2) != QColor(Qt::darkGreen));
        // The tile is the colour of the product's category, grey without one.
        QCOMPARE(thumbColour(3), QColor(0x8E, 0x24, 0xAA));
        // "C Broken" has no category, so its tile takes the fallback colour.
        QCOMPARE(thumbColour(2), QColor::fromRgba(fallbackCategoryRgb));
        shoot(&window, "product_list_pictures");

        // A variant row paints its own picture the same way.
        auto shirt = addProduct(
            f, {.guid = "shirt", .name = "Shirt", .sku = "SH", .cost = 10.0, .sell = 17.25, .vat = 15.0, .type = 3});
        awaitTask(service<VariantBloc>().createVariantFromAttribute(shirt));
        awaitTask(service<VariantBloc>().createVariantFromAttributeLine(
            shirt, service<AttributeBloc>().attributeBox()->valuesAs<Attribute>().front()));
        const auto variants = service<ProductBloc>().variantChildren(*shirt);
        QCOMPARE(variants.size(), std::size_t(2));
        // The addresses are set on the objects in the box before the selector is built, so its
        // rows find them on their first paint.
        variants[0]->imagePath = QStringLiteral("https://img.test/variant-red.png");
        variants[1]->imagePath = QStringLiteral("https://img.test/variant-broken.png");
        AttributeSelector selector(shirt);
        selector.resize(1000, 800);
        selector.show();
        const auto rows = selector.variantRows();
        QCOMPARE(rows.size(), 2);
        const auto variantThumb = [](VariantRow2* row) {
            const QImage shot = row->grab().toImage();
            // Inside the 62 x 62 picture 15 px right of the open control, 8 px from the top.
            return shot.pixelColor(row->openControl().right() + 1 + 15 + 10, 8 + 10);
        };
        for (VariantRow2* row : rows) {
            // The row is recognised by its variant's address, as the order of the rows is not
            // taken for granted. The loading picture is polled for; the failing one must leave the
            // tile, whose colour differs from the fallback in the product list.
            if (row->variant()->imagePath->contains("red"))
                QTRY_COMPARE(variantThumb(row), QColor(Qt::red));
            else
                QCOMPARE(variantThumb(row), QColor(0x1E, 0x88, 0xE5));
        }
        shoot(&selector, "variant_rows_pictures");
        QTRY_VERIFY(pictures->asked.contains("https://img.test/variant-broken.png"));
        // Each address is asked once, however often its rows are painted.
        QCOMPARE(pictures->asked.count("https://img.test/red.png"), 1);
        settle(f);
    }
    VImageFetcher::setDefault(nullptr);
    VImageCache::clear();
}

void TestProductScreens::screenshots()
{
    // The pictures are meant for looking at and check nothing, so without a folder to put them in
    // the test is skipped.
    if (qEnvironmentVariable("TUVANE_SCREENSHOTS").isEmpty())
        QSKIP("TUVANE_SCREENSHOTS names no folder");
    // Each theme gets a fixture of its own, so the products added for the light round are not
    // there twice in the dark one.
    for (const bool dark : {false, true}) {
        CustomersFixture f;
        applyTheme(dark ? darkTheme() : lightTheme());
        const QString suffix = dark ? QStringLiteral("_dark") : QStringLiteral("_light");
        auto a = addProduct(f,
            {.guid = "a",
                .name = "Espresso Beans",
                .sku = "ESP-1",
                .cost = 80.0,
                .sell = 139.99,
                .vat = 15.0,
                .type = 1,
                .isPhysical = 1});
        auto b = addProduct(
            f, {.guid = "b", .name = "Milk 1L", .sku = "MLK", .cost = 12.0, .sell = 19.5, .vat = 15.0, .type = 1});
        for (int i = 0; i < 30; ++i)
            addProduct(f,
                {.guid = QString("x%1").arg(i),
                    .name = QString("Pastry %1").arg(i),
                    .sku = QString("P%1").arg(i),
                    .sell = 25.0 + i,
                    .type = 1,
                    .isPhysical = 1});
        auto barcode = awaitTask(service<BarcodeBloc>().createBarcode("a"));
        awaitTask(service<BarcodeBloc>().updateBarcode(barcode, "6001234567890"));
        // The list is taken at a width that shows its columns and at one where the product cell
        // carries the hidden ones.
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
        // The editor in a window as a till has it: wide, with the section menu, and compact.
        for (const QSize size : {QSize(1280, 800), QSize(900, 800), QSize(560, 800)}) {
            QWidget window;
            window.resize(size);
            auto* layout = new QVBoxLayout(&window);
            layout->setContentsMargins(0, 0, 0, 0);
            layout->addWidget(new ProductsEditorScreen(a, {}, {}, &window));
            window.show();
            shoot(&window, QStringLiteral("editor_standard_%1x%2").arg(size.width()).arg(size.height()) + suffix);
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
            // Opens the rows, which start folded, so that their price fields are in the picture.
            for (auto* row : editor->findChildren<CompositeRow*>())
                row->toggleAccordion();
            shoot(&window, "editor_composite" + suffix);
        }
        // The markup fits the prices: 60.00 plus 15% tax is 69.00, and 149.00 divided by 69.00 is
        // 2.1594, so 115.94% above the cost.
        auto shirt = addProduct(f,
            {.guid = "shirt",
                .name = "T-Shirt",
                .sku = "TS",
                .cost = 60.0,
                .sell = 149.0,
                .markup = 115.94,
                .vat = 15.0,
                .type = 3});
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
            // Gives the editor time to finish building its rows before one of them is looked up
            // and opened.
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
            // The barcode editor joins the same window, and the preview is hidden before the
            // second picture is taken.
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
    // The theme applies to the whole application, so the light one is set again after the dark
    // round.
    applyTheme(lightTheme());
}

// Widgets need a full application object, which this main function creates before it runs the
// tests.
QTEST_MAIN(TestProductScreens)
#include "test_product_screens.moc"
