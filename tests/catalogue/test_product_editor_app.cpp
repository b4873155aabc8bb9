// The product editor on the whole application, through the inventory hub's own buttons: a product
// added in the first moments after the sign-in, while the till's own work still runs behind the
// screens; a delete and a first save whose requests are still out when the manager presses on or
// leaves for another section and comes back.

#include "../e2e/e2e_fixture.h"
#include "support/person.h"

#include "app/upload_pass.h"
#include "blocs/barcode_bloc.h"
#include "blocs/open_editors.h"
#include "blocs/screen_context.h"
#include "blocs/variant_bloc.h"
#include "components/v_table_products.h"
#include "components/v_toast_service.h"
#include "flows/products/product_table_model.h"
#include "models/product.h"
#include "screens/inventory/categories_screens.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/products/barcode_editor.h"
#include "screens/products/price_block.h"
#include "screens/products/product_editor.h"
#include "screens/products/products_manage.h"
#include "screens/products/standard_editor.h"
#include "screens/till/products/product_card.h"
#include "sync/clean_up_utility.h"

#include <QLabel>
#include <QtTest>

using namespace e2e;

namespace {

std::shared_ptr<Product> productNamed(Store& store, const QString& name)
{
    for (const auto& product : store.box(QStringLiteral("productBox"))->valuesAs<Product>()) {
        if (product->name == name)
            return product;
    }
    return nullptr;
}

// The requests of a verb to "/products" that carry the guid.
int requestsFor(DevBackend& backend, const QByteArray& method, const QString& guid)
{
    int count = 0;
    for (const auto& recorded : backend.requestsTo(QStringLiteral("/products"))) {
        if (recorded.request.method == method && formGuid(recorded.form) == guid)
            ++count;
    }
    return count;
}

const boost::json::object* heldAtBackend(DevBackend& backend, const QString& guid)
{
    for (const auto& record : backend.records(QStringLiteral("/products"))) {
        if (jsonText(record, "guid") == guid)
            return &record;
    }
    return nullptr;
}

InventoryScreen* hubOf(SaleWorld& world)
{
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    return main ? qobject_cast<InventoryScreen*>(main->currentNavigator()->firstScreen()) : nullptr;
}

// Inventory from the navigation bar; the hub opens on its products list.
InventoryScreen* openInventory(SaleWorld& world)
{
    if (!person::press(world.window(), QStringLiteral("Inventory")))
        return nullptr;
    InventoryScreen* hub = nullptr;
    if (!waitUntil(
            [&] {
                hub = hubOf(world);
                auto* list = hub ? qobject_cast<ProductsManageScreen*>(hub->content()) : nullptr;
                return list && list->isVisible();
            },
            5000))
        return nullptr;
    return hub;
}

ProductsEditorScreen* shownEditor(InventoryScreen* hub)
{
    ProductsEditorScreen* editor = nullptr;
    waitUntil(
        [&] {
            editor = qobject_cast<ProductsEditorScreen*>(hub->content());
            return editor && editor->isVisible() && editor->nameField()->isVisible();
        },
        5000);
    return editor;
}

ProductsEditorScreen* addFromTheList(InventoryScreen* hub)
{
    auto* list = qobject_cast<ProductsManageScreen*>(hub->content());
    if (!list || !person::press(list, QStringLiteral("Add Product")))
        return nullptr;
    return shownEditor(hub);
}

// A tap on the product's row in the list.
ProductsEditorScreen* openFromTheList(InventoryScreen* hub, const QString& name)
{
    std::optional<QModelIndex> row;
    ProductsManageScreen* list = nullptr;
    if (!waitUntil(
            [&] {
                list = qobject_cast<ProductsManageScreen*>(hub->content());
                return list && (row = person::detail::rowWithText(list->table(), name)).has_value();
            },
            10000))
        return nullptr;
    if (!person::detail::clickRow(list->table(), *row))
        return nullptr;
    return shownEditor(hub);
}

// The sidebar is made again whenever the hub or the connection changes: found anew for each try.
bool pressSection(InventoryScreen* hub, const QString& title)
{
    return waitUntil(
        [&] { return person::press(hub->findChild<QWidget*>(QStringLiteral("dockedSidebar")), title); }, 5000);
}

// Busy as the manager sees it: a spinner where the buttons were, and Back refused.
bool looksBusy(const QPointer<ProductsEditorScreen>& editor)
{
    if (!editor)
        return false;
    auto* spinner = editor->findChild<QWidget*>(QStringLiteral("savingSpinner"));
    auto* back = editor->findChild<QWidget*>(QStringLiteral("backIcon"));
    const auto shown = [editor](const char* name) {
        auto* widget = editor->findChild<QWidget*>(QLatin1String(name));
        return widget && widget->isVisible();
    };
    return spinner && spinner->isVisible() && back && !back->isEnabled() && !shown("saveButton")
        && !shown("cancelButton") && !shown("deleteButton");
}

// Whether a toast of that title shows in the window.
bool toastShown(QWidget* window, const QString& title)
{
    for (VToastCard* card : VToastService::instance().cards(window)) {
        if (card->content().title == title)
            return true;
    }
    return false;
}

bool typeKeyByKey(const QString& text)
{
    for (const QChar c : text) {
        if (!person::type(QString(c)))
            return false;
        QTest::qWait(60);
    }
    return true;
}

} // namespace

class TestProductEditorApp : public QObject
{
    Q_OBJECT

private slots:
    void aProductAddedRightAfterSignInIsKept();
    void aLargeStoresListAndSkuCheckAreRightAtOnceAfterSignIn();
    void aDeleteIsBusyUntilItsRequestsEnd();
    void aSectionSwitchDuringAFirstSaveKeepsWhatWasSaved();
    void aSectionSwitchKeepsANewProductsChildrenHeld();
    void aTileTakesTheColourOfTheNewCategory();
    void aTileTakesTheColourOfACategoryChangedElsewhere_data();
    void aTileTakesTheColourOfACategoryChangedElsewhere();
};

// The list's refresh and the loading clean records left without a name away; a new product is
// nameless until its first key, and the editor holds it meanwhile.
void TestProductEditorApp::aProductAddedRightAfterSignInIsKept()
{
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    QVERIFY(world.signInToTheTill());
    InventoryScreen* hub = openInventory(world);
    QVERIFY(hub);
    ProductsEditorScreen* editor = addFromTheList(hub);
    QVERIFY(editor);
    QCOMPARE(editor->title(), QStringLiteral("Add Product"));
    const auto product = editor->product();
    QVERIFY(product->isInBox());

    // A clean-up comes due before the first key, as the lists' refreshes and the loading run it.
    {
        DetachedScreenContext context;
        CleanUpUtility cleanUp;
        awaitTask(cleanUp.cleanAll(context));
    }
    QVERIFY2(product->isInBox(), "the clean-up took the product from under its editor");

    QVERIFY(person::click(editor->nameField()));
    QVERIFY(typeKeyByKey(QStringLiteral("Rooibos Tea")));
    QVERIFY(person::leaveByTab());
    QVERIFY(person::typeInto(editor->skuField(), QStringLiteral("RT-1")));
    auto* standard = editor->findChild<StandardEditor*>();
    QVERIFY(standard);
    QVERIFY(person::typeInto(standard->prices()->costField(), QStringLiteral("10")));
    QVERIFY(person::typeInto(standard->prices()->sellField(), QStringLiteral("23")));
    QVERIFY(person::leaveByTab());
    QVERIFY(product->isInBox());
    // Nothing half-typed went up meanwhile.
    const QString guid = product->guid.value_or(QString());
    QCOMPARE(requestsFor(backend, "POST", guid), 0);

    QVERIFY(person::press(editor, QStringLiteral("Add")));
    QVERIFY(waitUntil([&] { return qobject_cast<ProductsManageScreen*>(hub->content()) != nullptr; }, 10000));
    const auto saved = productNamed(world.store(), QStringLiteral("Rooibos Tea"));
    QVERIFY(saved && saved->isInBox());
    QCOMPARE(saved->sku, std::optional<QString>("RT-1"));
    QCOMPARE(saved->sell, std::optional<double>(23.0));
    QVERIFY(waitUntil([&] { return saved->isUploaded; }, 10000));
    QCOMPARE(requestsFor(backend, "POST", guid), 1);
    const boost::json::object* held = heldAtBackend(backend, guid);
    QVERIFY(held);
    QCOMPARE(jsonText(*held, "name"), QStringLiteral("Rooibos Tea"));
    QCOMPARE(jsonText(*held, "sku"), QStringLiteral("RT-1"));
    QVERIFY(waitUntil(
        [&] {
            auto* shown = qobject_cast<ProductsManageScreen*>(hub->content());
            return shown && person::detail::rowWithText(shown->table(), QStringLiteral("Rooibos Tea")).has_value();
        },
        10000));
    QVERIFY(!OpenEditors::holdsProductGuid(guid));
}

// A store of a few thousand products, the list and the editor opened the moment the till shows:
// the list's first page holds the first products by name (a reference sorted in the test), and a
// new product's SKU is told taken, and refused at the save, while the catalogue's lookups are
// still being made; a free one is saved and reaches the stand-in.
void TestProductEditorApp::aLargeStoresListAndSkuCheckAreRightAtOnceAfterSignIn()
{
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    constexpr int teas = 3000;
    for (int i = 0; i < teas; ++i) {
        // Names in another order than the products come in.
        const std::string n = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0')).toStdString();
        const std::string named = QStringLiteral("%1").arg((i * 7919) % teas, 4, 10, QLatin1Char('0')).toStdString();
        backend.addRecord(QStringLiteral("/products"),
            {{"guid", "e2e-tea-" + n}, {"cguid", "demo-company-0001"}, {"name", "Loose Tea " + named},
                {"sku", "TEA-" + n}, {"cost", 5.0}, {"sell", 12.0}, {"markup", 0}, {"vat", 15}, {"type", 1},
                {"live", 1}, {"is_physical", 1}, {"print_label", 0}, {"favourite", 0}, {"unit", "each"}});
    }
    QVERIFY(world.signInToTheTill());
    InventoryScreen* hub = openInventory(world);
    QVERIFY(hub);
    auto* list = qobject_cast<ProductsManageScreen*>(hub->content());
    QVERIFY(list);

    // The reference: every product that is not deleted nor a variant, by name, then box order.
    std::vector<QString> names;
    for (const auto& product : world.store().box(QStringLiteral("productBox"))->valuesAs<Product>()) {
        if (!product->deletedAt.isValid() && product->type != 4)
            names.push_back(product->name.value_or(QString()));
    }
    QVERIFY(int(names.size()) > teas);
    std::stable_sort(names.begin(), names.end(), [](const QString& a, const QString& b) { return a.compare(b) < 0; });
    QVERIFY(waitUntil([&] { return list->model()->rowCount() == ProductTableModel::pageSize; }, 5000));
    for (int row = 0; row < ProductTableModel::pageSize; ++row)
        QCOMPARE(list->model()->data(list->model()->index(row, ProductTableModel::productColumn)).toString(),
            names[std::size_t(row)]);
    QCOMPARE(list->model()->pageText(),
        QStringLiteral("Page 1 of %1")
            .arg((int(names.size()) + ProductTableModel::pageSize - 1) / ProductTableModel::pageSize));

    ProductsEditorScreen* editor = addFromTheList(hub);
    QVERIFY(editor);
    const auto product = editor->product();
    const QString guid = product->guid.value_or(QString());
    auto* taken = editor->findChild<QLabel*>(QStringLiteral("skuTaken"));
    QVERIFY(taken);
    QVERIFY(person::click(editor->nameField()));
    QVERIFY(typeKeyByKey(QStringLiteral("Green Tea")));
    QVERIFY(person::typeInto(editor->skuField(), QStringLiteral("TEA-2999")));
    QVERIFY(taken->isVisible());
    QVERIFY(person::type(QStringLiteral("9")));
    QVERIFY(!taken->isVisible());
    QVERIFY(person::pressKey(Qt::Key_Backspace));
    QVERIFY(taken->isVisible());
    auto* standard = editor->findChild<StandardEditor*>();
    QVERIFY(standard);
    QVERIFY(person::typeInto(standard->prices()->costField(), QStringLiteral("10")));
    QVERIFY(person::typeInto(standard->prices()->sellField(), QStringLiteral("22,50")));
    QVERIFY(person::leaveByTab());
    QVERIFY(person::press(editor, QStringLiteral("Add")));
    QTRY_VERIFY_WITH_TIMEOUT(toastShown(editor->window(), QStringLiteral("SKU Already Exists")), 10000);
    QTest::qWait(500);
    QCOMPARE(qobject_cast<ProductsEditorScreen*>(hub->content()), editor);
    QCOMPARE(requestsFor(backend, "POST", guid), 0);

    // A free SKU: saved, and the stand-in holds it.
    QVERIFY(person::erase(editor->skuField()));
    QVERIFY(person::type(QStringLiteral("GT-1")));
    QVERIFY(!taken->isVisible());
    QVERIFY(person::press(editor, QStringLiteral("Add")));
    QVERIFY(waitUntil([&] { return qobject_cast<ProductsManageScreen*>(hub->content()) != nullptr; }, 10000));
    QVERIFY(waitUntil([&] { return product->isUploaded; }, 10000));
    QCOMPARE(requestsFor(backend, "POST", guid), 1);
    const boost::json::object* held = heldAtBackend(backend, guid);
    QVERIFY(held);
    QCOMPARE(jsonText(*held, "sku"), QStringLiteral("GT-1"));
    QCOMPARE(jsonText(*held, "name"), QStringLiteral("Green Tea"));
}

// While the DELETE is out the editor shows it is busy: no Update to send the product again, no
// Cancel, no second Delete, and Back waits. Leaving for another section and coming back finds the
// product still busy; once the DELETE is answered the editor leaves for the list.
void TestProductEditorApp::aDeleteIsBusyUntilItsRequestsEnd()
{
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    QVERIFY(world.signInToTheTill());
    InventoryScreen* hub = openInventory(world);
    QVERIFY(hub);
    QPointer<ProductsEditorScreen> editor = openFromTheList(hub, QStringLiteral("Farm Cheese"));
    QVERIFY(editor);
    QCOMPARE(editor->title(), QStringLiteral("Update Product"));
    const auto cheese = editor->product();
    const QString guid = cheese->guid.value_or(QString());

    backend.clearRequests();
    backend.setFault(QStringLiteral("/products"), DevBackend::delayFault(2500));
    QVERIFY(person::press(editor, QStringLiteral("Delete")));
    QWidget* dialog = nullptr;
    QVERIFY(waitUntil(
        [&] {
            return (dialog = world.window()->findChild<QWidget*>(QStringLiteral("deleteDialog"))) != nullptr
                && dialog->isVisible();
        },
        5000));
    // Pressed once the dialog has slid up.
    QVERIFY(waitUntil(
        [&] {
            return person::detail::reaches(dialog->findChild<QWidget*>(QStringLiteral("confirmDelete")),
                dialog->findChild<QWidget*>(QStringLiteral("confirmDelete"))->rect().center());
        },
        5000));
    QVERIFY(person::press(dialog, QStringLiteral("Delete")));
    QVERIFY(waitUntil([&] { return looksBusy(editor); }, 5000));
    // Back is refused while the DELETE is out.
    QVERIFY(person::click(editor->findChild<QWidget*>(QStringLiteral("backIcon"))));
    QTest::qWait(100);
    QCOMPARE(qobject_cast<ProductsEditorScreen*>(hub->content()), editor.data());

    // Away and back: the editor made again on the product is busy too.
    QVERIFY(pressSection(hub, QStringLiteral("Categories")));
    QVERIFY(waitUntil([&] { return qobject_cast<CategoriesManageScreen*>(hub->content()) != nullptr; }, 5000));
    QVERIFY(pressSection(hub, QStringLiteral("Products")));
    QPointer<ProductsEditorScreen> again;
    QVERIFY(waitUntil(
        [&] { return (again = qobject_cast<ProductsEditorScreen*>(hub->content())) != nullptr && again->isVisible(); },
        5000));
    QCOMPARE(again->product(), cheese);
    QVERIFY(looksBusy(again));
    QVERIFY(person::click(again->findChild<QWidget*>(QStringLiteral("backIcon"))));

    // Answered: the product is deleted here and at the backend, and the list is shown.
    QVERIFY(waitUntil([&] { return qobject_cast<ProductsManageScreen*>(hub->content()) != nullptr; }, 15000));
    QVERIFY(cheese->deletedAt.isValid());
    QVERIFY(waitUntil(
        [&] {
            const boost::json::object* held = heldAtBackend(backend, guid);
            return held && !jsonText(*held, "deleted_at").isEmpty();
        },
        5000));
    backend.clearFaults();
    QCOMPARE(requestsFor(backend, "DELETE", guid), 1);
    // Nothing sent the product's fields while it was being deleted.
    QCOMPARE(requestsFor(backend, "PATCH", guid) + requestsFor(backend, "POST", guid), 0);
    QVERIFY(!OpenEditors::isWorking(cheese.get()));
}

// The first Add of a new product, and the manager goes to Categories and back before the backend
// has answered: the product's editor is busy until the save ends, its Cancel cannot take back a
// product the backend is receiving, and afterwards it is the saved product, once at the backend.
void TestProductEditorApp::aSectionSwitchDuringAFirstSaveKeepsWhatWasSaved()
{
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    QVERIFY(world.signInToTheTill());
    InventoryScreen* hub = openInventory(world);
    QVERIFY(hub);
    QPointer<ProductsEditorScreen> editor = addFromTheList(hub);
    QVERIFY(editor);
    const auto product = editor->product();
    const QString guid = product->guid.value_or(QString());
    QVERIFY(person::typeInto(editor->nameField(), QStringLiteral("Harbour Lager")));
    QVERIFY(person::typeInto(editor->skuField(), QStringLiteral("HLAGER")));
    auto* standard = editor->findChild<StandardEditor*>();
    QVERIFY(standard);
    QVERIFY(person::typeInto(standard->prices()->costField(), QStringLiteral("12")));
    QVERIFY(person::typeInto(standard->prices()->sellField(), QStringLiteral("28")));
    QVERIFY(person::leaveByTab());

    backend.clearRequests();
    backend.setFault(QStringLiteral("/products"), DevBackend::delayFault(2500));
    QVERIFY(person::press(editor, QStringLiteral("Add")));
    QVERIFY(waitUntil([&] { return looksBusy(editor); }, 5000));
    QVERIFY(pressSection(hub, QStringLiteral("Categories")));
    QVERIFY(waitUntil([&] { return qobject_cast<CategoriesManageScreen*>(hub->content()) != nullptr; }, 5000));
    QVERIFY(pressSection(hub, QStringLiteral("Products")));
    QPointer<ProductsEditorScreen> again;
    QVERIFY(waitUntil(
        [&] { return (again = qobject_cast<ProductsEditorScreen*>(hub->content())) != nullptr && again->isVisible(); },
        5000));
    QCOMPARE(again->product(), product);
    QCOMPARE(again->nameField()->text(), QStringLiteral("Harbour Lager"));
    QVERIFY(looksBusy(again));
    // Back would discard a new product: refused while it is being sent.
    QVERIFY(person::click(again->findChild<QWidget*>(QStringLiteral("backIcon"))));
    QTest::qWait(100);
    QVERIFY(product->isInBox());
    QCOMPARE(qobject_cast<ProductsEditorScreen*>(hub->content()), again.data());

    // The save ends: the editor shows the product the backend now holds.
    QVERIFY(waitUntil(
        [&] { return again && !looksBusy(again) && again->title() == QLatin1String("Update Product"); }, 15000));
    QVERIFY(waitUntil([&] { return product->isUploaded; }, 5000));
    backend.clearFaults();
    auto* title = again->findChild<QLabel*>(QStringLiteral("editorTitle"));
    QVERIFY(title);
    QCOMPARE(title->text(), QStringLiteral("Update Product"));
    QVERIFY(person::press(again, QStringLiteral("Cancel")));
    QVERIFY(waitUntil([&] { return qobject_cast<ProductsManageScreen*>(hub->content()) != nullptr; }, 5000));

    QVERIFY(product->isInBox());
    QVERIFY(!product->deletedAt.isValid());
    QCOMPARE(requestsFor(backend, "POST", guid), 1);
    QCOMPARE(requestsFor(backend, "DELETE", guid), 0);
    const boost::json::object* held = heldAtBackend(backend, guid);
    QVERIFY(held);
    QCOMPARE(jsonText(*held, "name"), QStringLiteral("Harbour Lager"));
    QCOMPARE(jsonText(*held, "sell"), QStringLiteral("28.0"));
    QVERIFY(jsonText(*held, "deleted_at").isEmpty());
}

// The writes of the children of a product: anything sent that names its guid.
QStringList writesNaming(DevBackend& backend, const QString& guid)
{
    QStringList out;
    for (const QString& path : {QStringLiteral("/barcodes"), QStringLiteral("/variants"), QStringLiteral("/products"),
             QStringLiteral("/composite_products")}) {
        for (const auto& recorded : backend.requestsTo(path)) {
            if (recorded.request.method != "GET" && recorded.request.body.contains(guid.toUtf8()))
                out << QString::fromLatin1(recorded.request.method) + QLatin1Char(' ') + path;
        }
    }
    return out;
}

// A new product gets a barcode typed in its editor and a variant; the manager goes to Categories
// while the health check's upload pass runs, comes back and cancels. The product's children were
// held all along: the stand-in never heard of any of them, and Cancel took them all back.
void TestProductEditorApp::aSectionSwitchKeepsANewProductsChildrenHeld()
{
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    QVERIFY(world.signInToTheTill());
    InventoryScreen* hub = openInventory(world);
    QVERIFY(hub);
    QPointer<ProductsEditorScreen> editor = addFromTheList(hub);
    QVERIFY(editor);
    const auto product = editor->product();
    const QString guid = product->guid.value_or(QString());
    QVERIFY(!guid.isEmpty());
    QVERIFY(person::typeInto(editor->nameField(), QStringLiteral("Harbour Cider")));
    QVERIFY(person::leaveByTab());
    auto* barcodes = editor->findChild<BarcodeEditor*>();
    QVERIFY(barcodes);
    // Below the fold: scrolled to, then tapped.
    QVERIFY(person::click(barcodes->findChild<QWidget*>(QStringLiteral("addBarcode"))));
    QVERIFY(waitUntil([&] { return !barcodes->rows().isEmpty(); }, 5000));
    QVERIFY(person::typeInto(barcodes->rows().front(), QStringLiteral("6009001234")));
    QVERIFY(person::leaveByTab());
    awaitTask(service<VariantBloc>().createVariantFromAttribute(product));
    QVERIFY(waitUntil([&] { return service<BarcodeBloc>().barcodesOf(guid).size() == 1; }, 5000));
    const auto variants = service<VariantBloc>().children(*product);
    QCOMPARE(variants.size(), std::size_t(1));
    QVERIFY(!service<VariantBloc>().liveJoins(*variants.front()).empty());
    backend.clearRequests();

    QVERIFY(pressSection(hub, QStringLiteral("Categories")));
    QVERIFY(waitUntil([&] { return qobject_cast<CategoriesManageScreen*>(hub->content()) != nullptr; }, 5000));
    QVERIFY(!editor);
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QCOMPARE(writesNaming(backend, guid), QStringList());

    QVERIFY(pressSection(hub, QStringLiteral("Products")));
    QPointer<ProductsEditorScreen> again = shownEditor(hub);
    QVERIFY(again);
    QCOMPARE(again->product(), product);
    QVERIFY(person::press(again, QStringLiteral("Cancel")));
    QVERIFY(waitUntil([&] { return qobject_cast<ProductsManageScreen*>(hub->content()) != nullptr; }, 5000));
    QVERIFY(!product->isInBox());
    QVERIFY(service<BarcodeBloc>().barcodesOf(guid).empty());
    QVERIFY(!variants.front()->isInBox() || variants.front()->deletedAt.isValid());

    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QCOMPARE(writesNaming(backend, guid), QStringList());
    QVERIFY(!OpenEditors::holdsProductGuid(guid));
}

QString formValue(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return QStringLiteral("<absent>");
}

// The colour the product's tile shows in the list now, read off the screen.
QColor tileColourOf(ProductsManageScreen* list, const QString& name)
{
    const std::optional<QModelIndex> row = person::detail::rowWithText(list->table(), name);
    if (!row)
        return {};
    const QRect cell = list->table()->visualRect(*row);
    const QImage shown = list->table()->viewport()->grab().toImage();
    // Inside the tile's rounded corner, clear of its letters.
    return shown.pixelColor(QPoint(cell.left() + 8 + 5, cell.center().y() - 20 + 5) * shown.devicePixelRatio());
}

// Espresso (Drinks, green) moves to Bakery (amber) in its editor; back on the list its tile is
// amber, and the stand-in has the new category.
void TestProductEditorApp::aTileTakesTheColourOfTheNewCategory()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    InventoryScreen* hub = openInventory(world);
    QVERIFY(hub);
    const QColor drinks(0x59, 0xB5, 0x5A);
    const QColor bakery(0xE0, 0xA0, 0x40);
    ProductsManageScreen* list = nullptr;
    QTRY_VERIFY((list = qobject_cast<ProductsManageScreen*>(hub->content()))
        && tileColourOf(list, QStringLiteral("Espresso")) == drinks);

    QPointer<ProductsEditorScreen> editor = openFromTheList(hub, QStringLiteral("Espresso"));
    QVERIFY(editor);
    QVERIFY(person::pickRow(editor->findChild<QWidget*>(QStringLiteral("categoryPicker")), QStringLiteral("Bakery")));
    QVERIFY(person::press(editor, QStringLiteral("Update")));
    QTRY_VERIFY_WITH_TIMEOUT(!editor || !editor->isVisible(), 10000);
    QTRY_VERIFY((list = qobject_cast<ProductsManageScreen*>(hub->content())) && list->isVisible());
    QTRY_COMPARE(tileColourOf(list, QStringLiteral("Espresso")), bakery);
    const boost::json::object* held = nullptr;
    QTRY_VERIFY((held = heldAtBackend(world.backend.backend(), QStringLiteral("demo-product-espresso")))
        && jsonText(*held, "category_id") == QLatin1String("demo-category-bakery"));
    // A later look at the list, after its refresh from the backend, still shows it so.
    QTest::qWait(2500);
    QTRY_VERIFY((list = qobject_cast<ProductsManageScreen*>(hub->content())) && list->isVisible());
    QCOMPARE(tileColourOf(list, QStringLiteral("Espresso")), bakery);

    // At the till, under Bakery, the card's strip and tile are amber too.
    QVERIFY(person::press(world.window(), QStringLiteral("Till")));
    QTRY_VERIFY(world.backToTheTill());
    QTRY_VERIFY(person::press(world.till(), QStringLiteral("Bakery")));
    ProductCard* card = nullptr;
    QTRY_VERIFY([&] {
        card = nullptr;
        for (ProductCard* candidate : world.till()->findChildren<ProductCard*>()) {
            if (candidate->isVisible() && candidate->nameText() == QLatin1String("Espresso"))
                card = candidate;
        }
        return card != nullptr;
    }());
    const QImage shown = card->grab().toImage();
    QCOMPARE(shown.pixelColor(QPoint(3, card->height() / 2) * shown.devicePixelRatio()), bakery);
}

void TestProductEditorApp::aTileTakesTheColourOfACategoryChangedElsewhere_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QColor>("colour");
    QTest::newRow("one this till has") << QStringLiteral("demo-category-bakery") << QColor(0xE0, 0xA0, 0x40);
    QTest::newRow("one made there") << QStringLiteral("e2e-category-snacks") << QColor(0x33, 0x66, 0xCC);
}

// Another till moves Espresso to another category (one it has just made, or Bakery) while this one
// sells. The list, opened afterwards, shows its tile in that category's colour once its refresh has
// the change; and an edit made here afterwards sends that category, not the old one.
void TestProductEditorApp::aTileTakesTheColourOfACategoryChangedElsewhere()
{
    QFETCH(QString, category);
    QFETCH(QColor, colour);
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    InventoryScreen* hub = openInventory(world);
    QVERIFY(hub);
    ProductsManageScreen* list = nullptr;
    const QColor drinks(0x59, 0xB5, 0x5A);
    QTRY_VERIFY((list = qobject_cast<ProductsManageScreen*>(hub->content()))
        && tileColourOf(list, QStringLiteral("Espresso")) == drinks);
    QVERIFY(person::press(world.window(), QStringLiteral("Till")));
    world.backend->addRecord(QStringLiteral("/categories"),
        {{"guid", "e2e-category-snacks"}, {"cguid", "demo-company-0001"}, {"name", "Snacks"}, {"color", "3366CC"},
            {"live", 1}});
    // The other till's edit of Espresso, as its form goes to the backend.
    TextPairs moved;
    for (const auto& record : world.backend->records(QStringLiteral("/products"))) {
        if (jsonText(record, "guid") != QLatin1String("demo-product-espresso"))
            continue;
        for (const auto& [key, value] : record) {
            const QString name = QString::fromUtf8(key.data(), qsizetype(key.size()));
            if (name == QLatin1String("id") || name.endsWith(QLatin1String("_at")) || value.is_null())
                continue;
            moved.append({name, name == QLatin1String("category_id") ? category : jsonText(record, key.data())});
        }
    }
    QCOMPARE(world.backend->applyWriteFromElsewhere(QStringLiteral("/products"), "PATCH", moved), 200);
    hub = openInventory(world);
    QVERIFY(hub);
    QTRY_VERIFY_WITH_TIMEOUT((list = qobject_cast<ProductsManageScreen*>(hub->content()))
            && tileColourOf(list, QStringLiteral("Espresso")) == colour,
        15000);

    QPointer<ProductsEditorScreen> editor = openFromTheList(hub, QStringLiteral("Espresso"));
    QVERIFY(editor);
    QVERIFY(person::typeInto(editor->nameField(), QStringLiteral(" Doppio")));
    QVERIFY(person::leaveByTab());
    world.backend->clearRequests();
    QVERIFY(person::press(editor, QStringLiteral("Update")));
    QTRY_VERIFY_WITH_TIMEOUT(!editor || !editor->isVisible(), 10000);
    QTRY_COMPARE(requestsFor(world.backend.backend(), "PATCH", QStringLiteral("demo-product-espresso")), 1);
    for (const auto& recorded : world.backend->requestsTo(QStringLiteral("/products"))) {
        if (recorded.request.method == "PATCH") {
            QCOMPARE(formValue(recorded.form, QStringLiteral("name")), QStringLiteral("Espresso Doppio"));
            QCOMPARE(formValue(recorded.form, QStringLiteral("category_id")), category);
        }
    }
    const boost::json::object* held = heldAtBackend(world.backend.backend(), QStringLiteral("demo-product-espresso"));
    QVERIFY(held);
    QCOMPARE(jsonText(*held, "category_id"), category);
}

QTEST_MAIN(TestProductEditorApp)
#include "test_product_editor_app.moc"
