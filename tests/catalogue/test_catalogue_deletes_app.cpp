// Catalogue deletes made while the backend cannot be reached, on the whole application: a manager
// deletes a category, a brand, an attribute and one option of another attribute through their
// editors' buttons; the till is closed and started again, still offline; once the backend is back,
// the upload pass sends each DELETE, the stand-in holds each as deleted, and the download that
// follows brings none of them back.

#include "../e2e/e2e_fixture.h"
#include "support/person.h"

#include "app/upload_pass.h"
#include "backend/write_through.h"
#include "blocs/basket_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/screen_context.h"
#include "components/v_editor_screen.h"
#include "components/v_toast_service.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/basket_line.h"
#include "models/brand.h"
#include "models/company.h"
#include "models/composite.h"
#include "models/product.h"
#include "models/v_category.h"
#include "screens/inventory/attributes_screens.h"
#include "screens/inventory/brands_screens.h"
#include "screens/inventory/categories_screens.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/settings/account/account_settings_screen.h"
#include "sync/cloud_sync_utility.h"
#include "sync/retrieval_utility.h"

#include <QtTest>

using namespace e2e;

namespace {

// Every seeded record carries this guid as its cguid, and so does the repricing PATCH of the
// composite test. It is a std::string for the JSON records; the form fields need it converted to a
// QString.
const std::string kCompany = "demo-company-0001";

// Call this before signing in: the tests wait for these rows to reach the local store after the
// sign-in. There are two attributes so that one can be deleted whole while the other loses a
// single option.
void seedCatalogue(DevBackend& backend)
{
    backend.addRecord(QStringLiteral("/categories"),
        {{"guid", "e2e-category-seasonal"}, {"cguid", kCompany}, {"name", "Seasonal"}, {"color", "2196F3"},
            {"live", 1}});
    backend.addRecord(
        QStringLiteral("/brands"), {{"guid", "e2e-brand-old"}, {"cguid", kCompany}, {"name", "Old Mill"}, {"live", 1}});
    backend.addRecord(QStringLiteral("/attributes"),
        {{"guid", "e2e-attr-size"}, {"cguid", kCompany}, {"name", "Cup Size"}, {"live", 1}});
    backend.addRecord(
        QStringLiteral("/attributes"), {{"guid", "e2e-attr-milk"}, {"cguid", kCompany}, {"name", "Milk"}, {"live", 1}});
    // Each tuple is option guid, name and owning attribute. Small and Large belong to Cup Size and
    // go when it is deleted; Oat and Soy belong to Milk, where Soy is removed by itself and Oat
    // has to survive.
    for (const auto& [guid, name, attribute] :
        {std::tuple {"e2e-line-small", "Small", "e2e-attr-size"},
            std::tuple {"e2e-line-large", "Large", "e2e-attr-size"},
            std::tuple {"e2e-line-oat", "Oat", "e2e-attr-milk"}, std::tuple {"e2e-line-soy", "Soy", "e2e-attr-milk"}}) {
        backend.addRecord(QStringLiteral("/attributelines"),
            {{"guid", guid}, {"cguid", kCompany}, {"name", name}, {"live", 1}, {"attribute_guid", attribute}});
    }
}

// Scans the named box from the start on each call, so a polling caller sees rows that arrive
// later. T has to be the type kept in that box. The result is null when no record has the guid,
// and a record marked deleted is still returned.
template<class T> std::shared_ptr<T> local(Store& store, const char* boxName, const QString& guid)
{
    for (const auto& record : store.box(QString::fromLatin1(boxName))->valuesAs<T>()) {
        if (record->guid == guid)
            return record;
    }
    return nullptr;
}

// The backend's counterpart of local(). The scan does not look at deleted_at, so a deleted record
// is found as well, and null means the backend has no record with that guid.
const boost::json::object* held(DevBackend& backend, const char* path, const QString& guid)
{
    for (const auto& record : backend.records(QString::fromLatin1(path))) {
        if (jsonText(record, "guid") == guid)
            return &record;
    }
    return nullptr;
}

// The record has to be present with a deleted_at that is not empty. A record the backend does not
// have counts as not deleted, so a guid that was never seeded cannot pass for a successful delete.
bool deletedAtBackend(DevBackend& backend, const char* path, const QString& guid)
{
    const boost::json::object* record = held(backend, path, guid);
    return record && !jsonText(*record, "deleted_at").isEmpty();
}

// The requests of a verb to a path that name the guid.
int requestsNaming(DevBackend& backend, const char* path, const QByteArray& method, const QString& guid)
{
    int count = 0;
    // The count covers whatever the backend has recorded so far, which is why the tests call
    // clearRequests just before the step they measure. The verb and the guid in the form must both
    // match exactly.
    for (const auto& recorded : backend.requestsTo(QString::fromLatin1(path))) {
        if (recorded.request.method == method && formGuid(recorded.form) == guid)
            ++count;
    }
    return count;
}

// The tab has to be selected first, because the hub is then read as the first screen of whichever
// navigator is current. The result is null if that screen is not the inventory hub, and callers
// check for it.
InventoryScreen* openInventory(SaleWorld& world)
{
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    main->onTabSelected(2);
    return qobject_cast<InventoryScreen*>(main->currentNavigator()->firstScreen());
}

// Selects the section before opening the record in it, then polls the hub's content until it is an
// editor of the requested type and visible. The assignment inside the lambda is what hands the
// editor found by the last poll to the return.
template<class Editor> Editor* openEditor(InventoryScreen* hub, int tab, std::shared_ptr<Record> record)
{
    hub->selectTab(tab);
    hub->openRecord(tab, std::move(record));
    Editor* editor = nullptr;
    waitUntil([&] { return (editor = qobject_cast<Editor*>(hub->content())) != nullptr && editor->isVisible(); }, 5000);
    return editor;
}

// The editor's Delete, then the dialog's own.
bool deleteThroughTheEditor(SaleWorld& world, QWidget* editor)
{
    // Both buttons are captioned Delete, so each press is given the widget to search: first the
    // editor, then the dialog.
    if (!person::press(editor, QStringLiteral("Delete")))
        return false;
    QWidget* dialog = nullptr;
    // The dialog is looked up by object name under the window, not under the editor, and looked up
    // again at each poll because it does not exist until the first press has been handled.
    if (!waitUntil(
            [&] {
                return (dialog = world.window()->findChild<QWidget*>(QStringLiteral("customerConfirmDialog")))
                    != nullptr
                    && dialog->isVisible();
            },
            5000))
        return false;
    return person::press(dialog, QStringLiteral("Delete"));
}

// Opens the record in its section's editor, deletes it through the editor's buttons, and waits for
// the record to be marked deleted and the editor to close.
template<class Editor, class T>
bool deleteInItsEditor(SaleWorld& world, InventoryScreen* hub, int tab, const char* boxName, const QString& guid)
{
    Store& store = world.store();
    auto* editor = openEditor<Editor>(hub, tab, local<T>(store, boxName, guid));
    if (!editor || !deleteThroughTheEditor(world, editor))
        return false;
    // The hub's content is only compared with the editor's address, so the editor may already be
    // destroyed by then. isUploaded is not asked for here: this helper runs while the backend
    // refuses connections, and the DELETE is still owed when it returns true.
    return waitUntil(
        [&] { return local<T>(store, boxName, guid)->deletedAt.isValid() && hub->content() != editor; }, 10000);
}

} // namespace

// Each test builds its own SaleWorld, with its own backend, so nothing carries over from one test
// or data row to the next and they can be run singly.
class TestCatalogueDeletesApp : public QObject
{
    Q_OBJECT

private slots:
    void offlineDeletesReachTheBackendAfterARestart();
    void aCompositeChangedAtAnotherTillSellsByItsNewComponents();
    void anAccountChangeMadeOfflineIsSentLater();
    // Qt Test pairs this slot with the test by its _data suffix and runs the test once for each
    // row it adds, so the two names have to change together.
    void anEditorLeftWhileItsDeleteIsOut_data();
    void anEditorLeftWhileItsDeleteIsOut();
};

void TestCatalogueDeletesApp::offlineDeletesReachTheBackendAfterARestart()
{
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    seedCatalogue(backend);
    QVERIFY(world.signInToTheTill());
    Store& store = world.store();
    // Soy is the last option seeded. The lookups further down do not wait for their records, so
    // the download has to have arrived before the hub is opened.
    QVERIFY(
        waitUntil([&] { return local<AttributeLine>(store, "attributeLineBox", "e2e-line-soy") != nullptr; }, 10000));
    InventoryScreen* hub = openInventory(world);
    QVERIFY(hub);

    // Going offline has to follow the sign-in and the download, since both need the backend.
    // Clearing the log here keeps the sign-in's own requests out of the counts taken after the
    // upload pass.
    QVERIFY(backend.setRefusingConnections(true));
    backend.clearRequests();

    // The extra parentheses keep the commas of the template argument list from being read as
    // separate macro arguments.
    QVERIFY((deleteInItsEditor<CategoryEditorScreen, VCategory>(
        world, hub, InventoryScreen::categories, "categoryBox", "e2e-category-seasonal")));
    QVERIFY((
        deleteInItsEditor<BrandEditorScreen, Brand>(world, hub, InventoryScreen::brands, "brandBox", "e2e-brand-old")));
    QVERIFY((deleteInItsEditor<AttributesMainEditorScreen, Attribute>(
        world, hub, InventoryScreen::attributes, "attributeBox", "e2e-attr-size")));

    // One option of Milk goes; the attribute stays.
    auto* milk = openEditor<AttributesMainEditorScreen>(
        hub, InventoryScreen::attributes, local<Attribute>(store, "attributeBox", "e2e-attr-milk"));
    QVERIFY(milk);
    // The remove button of an option is named removeOption_ followed by the option's guid.
    auto* removeSoy = milk->findChild<QWidget*>(QStringLiteral("removeOption_e2e-line-soy"));
    QVERIFY(removeSoy);
    // The options' rows take their height once the editor has laid out.
    QVERIFY(waitUntil([&] { return person::detail::reaches(removeSoy, removeSoy->rect().center()); }, 5000));
    QVERIFY(person::click(removeSoy));
    QVERIFY(waitUntil(
        [&] {
            const auto soy = local<AttributeLine>(store, "attributeLineBox", "e2e-line-soy");
            // Its DELETE has been tried and refused.
            return soy && soy->deletedAt.isValid() && !soy->isUploaded;
        },
        10000));

    // Each is deleted here and owes the backend its DELETE.
    const auto owes = [](const auto& record) {
        // A deleted record stays in the box until the backend knows: deletedAt is set, live is the
        // text "0" and isUploaded is false. The auto parameter lets one check serve all four model
        // types.
        return record && record->deletedAt.isValid() && record->live == QStringLiteral("0") && !record->isUploaded;
    };
    QVERIFY(owes(local<VCategory>(store, "categoryBox", "e2e-category-seasonal")));
    QVERIFY(owes(local<Brand>(store, "brandBox", "e2e-brand-old")));
    QVERIFY(owes(local<Attribute>(store, "attributeBox", "e2e-attr-size")));
    // Small was never deleted by hand. Its mark comes from deleting Cup Size, the attribute that
    // owns it.
    QVERIFY(owes(local<AttributeLine>(store, "attributeLineBox", "e2e-line-small")));
    QVERIFY(owes(local<AttributeLine>(store, "attributeLineBox", "e2e-line-soy")));
    QVERIFY(!local<AttributeLine>(store, "attributeLineBox", "e2e-line-oat")->deletedAt.isValid());

    // Closed and started again while still offline: nothing is lost.
    QVERIFY(world.restart());
    // The store is fetched again after the restart, and the records are looked up in it afresh, so
    // these checks read what was kept across the restart and not objects left from the earlier
    // session.
    Store& again = world.store();
    QVERIFY(owes(local<VCategory>(again, "categoryBox", "e2e-category-seasonal")));
    QVERIFY(owes(local<AttributeLine>(again, "attributeLineBox", "e2e-line-soy")));

    QVERIFY(backend.setRefusingConnections(false));
    // awaitTask returns once the pass has finished, so the checks below can read the backend
    // directly without polling.
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));

    // Six DELETEs come from four actions in the editors: the category, the brand, Cup Size with
    // its two options, and Soy.
    const QList<std::tuple<const char*, QString>> deleted {{"/categories", "e2e-category-seasonal"},
        {"/brands", "e2e-brand-old"}, {"/attributes", "e2e-attr-size"}, {"/attributelines", "e2e-line-small"},
        {"/attributelines", "e2e-line-large"}, {"/attributelines", "e2e-line-soy"}};
    for (const auto& [path, guid] : deleted) {
        QVERIFY2(deletedAtBackend(backend, path, guid), qPrintable(guid));
        // One DELETE or more is accepted here, so a repeated one does not fail the test. The
        // second pass below is held to exactly none.
        QVERIFY2(requestsNaming(backend, path, "DELETE", guid) >= 1, qPrintable(guid));
        // Sent by its DELETE, never as a write of its fields that would leave it standing.
        QCOMPARE(requestsNaming(backend, path, "PATCH", guid) + requestsNaming(backend, path, "POST", guid), 0);
    }
    QVERIFY(!deletedAtBackend(backend, "/attributes", "e2e-attr-milk"));
    QVERIFY(!deletedAtBackend(backend, "/attributelines", "e2e-line-oat"));

    // A second pass owes nothing more.
    backend.clearRequests();
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    for (const auto& [path, guid] : deleted)
        QCOMPARE(requestsNaming(backend, path, "DELETE", guid), 0);

    // The sign-in's download that follows brings none of them back.
    QVERIFY(world.restart());
    Store& after = world.store();
    // A download may leave the record out of the store or keep it marked as deleted, and both
    // pass. What fails is a record that is live again.
    const auto goneOrDeleted = [](const auto& record) {
        return !record || (record->deletedAt.isValid() && record->live == QStringLiteral("0"));
    };
    QVERIFY(waitUntil([&] { return goneOrDeleted(local<Attribute>(after, "attributeBox", "e2e-attr-size")); }, 10000));
    QVERIFY(goneOrDeleted(local<VCategory>(after, "categoryBox", "e2e-category-seasonal")));
    QVERIFY(goneOrDeleted(local<Brand>(after, "brandBox", "e2e-brand-old")));
    QVERIFY(goneOrDeleted(local<AttributeLine>(after, "attributeLineBox", "e2e-line-small")));
    QVERIFY(goneOrDeleted(local<AttributeLine>(after, "attributeLineBox", "e2e-line-soy")));
    // A store with no rows would pass every check above, because null counts as gone. Oat being
    // present and not deleted shows that the catalogue is really there.
    const auto oat = local<AttributeLine>(after, "attributeLineBox", "e2e-line-oat");
    QVERIFY(oat && !oat->deletedAt.isValid());
}

// Another till removes the croissant from the Breakfast Combo and takes two espressos in it, and
// reprices the combo. This till already holds the combo's rows: after its next sign-in it sells the
// combo by the new rows, and the backend moves the stock of the components really sold.
void TestCatalogueDeletesApp::aCompositeChangedAtAnotherTillSellsByItsNewComponents()
{
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    QVERIFY(world.signInToTheTill());
    Store& store = world.store();
    // This till has sold the combo before: it holds both rows.
    QVERIFY(waitUntil([&] { return local<Product>(store, "productBox", "demo-product-breakfast") != nullptr; }, 10000));
    auto combo = local<Product>(store, "productBox", "demo-product-breakfast");
    // Fetches the combo's component rows into the local store by the product's guid. Without them
    // the till would have no old rows, and the test could not show that outdated ones are
    // replaced.
    awaitTask(RetrievalUtility().fetchUpsert(QStringLiteral("fetchUpsertCompositeProducts"),
        *std::make_shared<DetachedScreenContext>(), QStringList {"demo-product-breakfast"}));
    QCOMPARE(service<ProductBloc>().compositeRows(*combo).size(), std::size_t(2));

    // The other till's writes, as it sends them.
    {
        // The other till is played by an HTTP client of its own, which the block destroys before
        // this till restarts. Each write is checked, since a refused one would otherwise show up
        // later as a timeout that is hard to place.
        auto other = createPerformanceHttpClient();
        const WriteResult removed
            = awaitTask(writeThrough(*other, WriteVerb::delete_, QStringLiteral("/composite_products"),
                FormFields {{QStringLiteral("guid"), QStringLiteral("demo-composite-croissant")}}));
        QVERIFY(removed.succeeded);
        const WriteResult doubled
            = awaitTask(writeThrough(*other, WriteVerb::patch, QStringLiteral("/composite_products"),
                FormFields {{QStringLiteral("guid"), QStringLiteral("demo-composite-espresso")},
                    {QStringLiteral("main_product_id"), QStringLiteral("demo-product-breakfast")},
                    {QStringLiteral("product_id"), QStringLiteral("demo-product-espresso")},
                    {QStringLiteral("qty"), QStringLiteral("2.0")}, {QStringLiteral("sell"), QStringLiteral("25.0")},
                    {QStringLiteral("live"), QStringLiteral("1")}}));
        QVERIFY(doubled.succeeded);
        const WriteResult repriced = awaitTask(writeThrough(*other, WriteVerb::patch, QStringLiteral("/products"),
            FormFields {{QStringLiteral("guid"), QStringLiteral("demo-product-breakfast")},
                {QStringLiteral("cguid"), QString::fromStdString(kCompany)},
                {QStringLiteral("cost"), QStringLiteral("17.0")}, {QStringLiteral("sell"), QStringLiteral("50.0")}}));
        QVERIFY(repriced.succeeded);
    }

    QVERIFY(world.restart());
    Store& again = world.store();
    // The wait below watches this one object and does not look it up again, so it relies on the
    // download updating the stored record in place.
    combo = local<Product>(again, "productBox", "demo-product-breakfast");
    QVERIFY(waitUntil([&] { return combo->sell == std::optional<double>(50.0); }, 10000));
    QVERIFY(waitUntil(
        [&] {
            const auto rows = service<ProductBloc>().compositeRows(*combo);
            // Both halves are needed: a single row shows that the croissant's row is gone, and a
            // qty of 2.0 shows that the espresso's row was changed. A till that merely updated the
            // rows it receives would still have two.
            return rows.size() == 1 && rows.front()->qty == std::optional<double>(2.0);
        },
        10000));

    // Stock moves made before the sale are skipped by starting the sum at this index.
    const int movesBefore = int(backend.stockMoves().size());
    QString failed;
    // The combo comes in as its own line and one line per component.
    world.till()->setFocus();
    QVERIFY(person::scan(QStringLiteral("CMB-001")));
    QVERIFY(waitUntil(
        [&] {
            const auto lines = world.lines();
            // The combo's line need not be the first, because its components come in as lines of
            // their own.
            return std::any_of(lines.begin(), lines.end(),
                [](const auto& line) { return line->productGuid == QStringLiteral("demo-product-breakfast"); });
        },
        5000));
    // The cash is exactly the combo's new price of 50.0. If the sale cannot be completed, the
    // reason put in failed becomes the test's message.
    const auto sold = world.pay({{"Cash", "50"}}, &failed);
    QVERIFY2(sold, qPrintable(failed));
    QStringList components;
    // The combo's own line is left out and each other line becomes text: espresso with qty 2.0
    // gives "demo-product-espresso x2". A croissant line would add a second entry and fail the
    // comparison. A line without a product or qty would show as an empty name or x0.
    for (const auto& line : service<BasketBloc>().linesOf(*sold)) {
        if (line->productGuid != QStringLiteral("demo-product-breakfast"))
            components
                << QStringLiteral("%1 x%2").arg(line->productGuid.value_or(QString())).arg(line->qty.value_or(0));
    }
    QCOMPARE(components, QStringList {"demo-product-espresso x2"});
    QVERIFY(waitUntil([&] { return int(backend.stockMoves().size()) > movesBefore; }, 10000));
    // A growing list of moves shows only that the first has arrived. The sums are therefore read
    // after the backend reports this sale as applied, and applied once.
    QTRY_COMPARE_WITH_TIMEOUT(backend.appliedCount(QStringLiteral("sale"), sold->guid.value_or(QString())), 1, 10000);
    double espresso = 0;
    double croissant = 0;
    for (qsizetype i = movesBefore; i < backend.stockMoves().size(); ++i) {
        const auto& move = backend.stockMoves()[i];
        if (move.product == QLatin1String("demo-product-espresso"))
            espresso += move.delta;
        if (move.product == QLatin1String("demo-product-croissant"))
            croissant += move.delta;
    }
    // One combo with two espressos takes 2.0 from the espresso stock, and the croissant, no longer
    // a component, must not move. Moves of the combo product itself are not looked at.
    QCOMPARE(espresso, -2.0);
    QCOMPARE(croissant, 0.0);
}

// The company's name changed in Account while the backend cannot be reached: the manager is told
// it waits, the till is closed and opened again, and the upload pass sends it once the backend is
// back; nothing is sent twice.
void TestCatalogueDeletesApp::anAccountChangeMadeOfflineIsSentLater()
{
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    QVERIFY(world.signInToTheTill());
    QVERIFY(backend.setRefusingConnections(true));
    {
        // The screen is made on its own, outside the application's stack, and its block ends
        // before the restart so that it does not outlive the session it was opened in.
        AccountSettingsScreen account({});
        account.resize(1000, 700);
        QVERIFY(person::show(&account));
        auto* name = account.findChild<QLineEdit*>(QStringLiteral("companyNameField"));
        QVERIFY(person::click(name));
        // Selecting all first makes the typing replace the old name instead of adding to it.
        QVERIFY(person::pressKey(Qt::Key_A, Qt::ControlModifier));
        QVERIFY(person::type(QStringLiteral("Harbour Holdings")));
        QVERIFY(person::leaveByTab());
        QVERIFY(person::press(&account, QStringLiteral("Save")));
        QVERIFY(waitUntil(
            [&] {
                // The cards are asked for by this screen, so the wait has to finish while the
                // screen still exists.
                for (auto* card : VToastService::instance().cards(&account)) {
                    if (card->content().title == QLatin1String("Not Saved to the Server"))
                        return true;
                }
                return false;
            },
            10000));
    }
    // Finds the signed-in company whether or not an upload is pending; the callers read that flag
    // themselves. An unset isSignedIn counts as not signed in, and the result is null if no
    // company qualifies. The store is a parameter because it is asked for again after the restart.
    const auto pendingCompany = [&](Store& store) {
        for (const auto& company : store.box(QStringLiteral("companyBox"))->valuesAs<Company>()) {
            if (company->isSignedIn.value_or(false))
                return company;
        }
        return std::shared_ptr<Company>();
    };
    QCOMPARE(pendingCompany(world.store())->name, std::optional<QString>("Harbour Holdings"));
    QVERIFY(pendingCompany(world.store())->pendingUpload.value_or(false));

    QVERIFY(world.restart());
    // The debt has to be on disk, not just in memory: after the restart this flag is what shows
    // that the change is still waiting.
    QVERIFY(pendingCompany(world.store())->pendingUpload.value_or(false));
    QVERIFY(backend.setRefusingConnections(false));
    // Cleared after the restart, so that what is counted below belongs to the upload pass.
    backend.clearRequests();
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    const auto patches = backend.requestsTo(QStringLiteral("/companies"));
    // The count takes in every verb sent to the path, so a read or a second write would fail it as
    // well.
    QCOMPARE(patches.size(), 1);
    QCOMPARE(patches.front().request.method, QByteArray("PATCH"));
    QString sentName;
    // The form sends the name under the key company, although the local record calls the field
    // name. If the key were absent, sentName would stay empty and the comparison would fail.
    for (const auto& [key, value] : patches.front().form) {
        if (key == QLatin1String("company"))
            sentName = value;
    }
    QCOMPARE(sentName, QStringLiteral("Harbour Holdings"));
    QVERIFY(!pendingCompany(world.store())->pendingUpload.value_or(false));

    backend.clearRequests();
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QVERIFY(backend.requestsTo(QStringLiteral("/companies")).isEmpty());
}

// Delete pressed and confirmed, and the manager leaves for another section before the backend has
// answered: the DELETE is answered into no screen, goes once, and the record ends deleted here and
// at the backend.
void TestCatalogueDeletesApp::anEditorLeftWhileItsDeleteIsOut_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("guid");
    // The enum value is converted to int because the type streamed into a row has to match its
    // column's type.
    QTest::newRow("category") << int(InventoryScreen::categories) << "/categories"
                              << "e2e-category-seasonal";
    QTest::newRow("brand") << int(InventoryScreen::brands) << "/brands"
                           << "e2e-brand-old";
    QTest::newRow("attribute") << int(InventoryScreen::attributes) << "/attributes"
                               << "e2e-attr-milk";
}

void TestCatalogueDeletesApp::anEditorLeftWhileItsDeleteIsOut()
{
    QFETCH(int, tab);
    QFETCH(QString, path);
    QFETCH(QString, guid);
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    seedCatalogue(backend);
    QVERIFY(world.signInToTheTill());
    Store& store = world.store();
    QVERIFY(
        waitUntil([&] { return local<AttributeLine>(store, "attributeLineBox", "e2e-line-soy") != nullptr; }, 10000));
    InventoryScreen* hub = openInventory(world);
    QVERIFY(hub);
    std::shared_ptr<Record> record;
    // Each branch captures its concrete record here, so the rest of the test is the same for all
    // three rows. Unlike the offline test, this one also asks for isUploaded: the backend does
    // answer, and the local record has to learn of it with no editor open.
    std::function<bool()> deletedHere;
    if (tab == InventoryScreen::categories) {
        auto category = local<VCategory>(store, "categoryBox", guid);
        record = category;
        deletedHere = [category] { return category->deletedAt.isValid() && category->isUploaded; };
    } else if (tab == InventoryScreen::brands) {
        auto brand = local<Brand>(store, "brandBox", guid);
        record = brand;
        deletedHere = [brand] { return brand->deletedAt.isValid() && brand->isUploaded; };
    } else {
        auto attribute = local<Attribute>(store, "attributeBox", guid);
        record = attribute;
        deletedHere = [attribute] { return attribute->deletedAt.isValid() && attribute->isUploaded; };
    }
    QVERIFY(record);
    hub->selectTab(tab);
    hub->openRecord(tab, record);
    QWidget* editor = nullptr;
    // Waiting for the common VEditorScreen type lets one wait serve the three different editors.
    QVERIFY(waitUntil(
        [&] {
            return (editor = hub->content()) != nullptr && editor->isVisible()
                && qobject_cast<VEditorScreen*>(editor) != nullptr;
        },
        5000));
    backend.clearRequests();
    // The delay is set before Delete is pressed and keeps the answer back for 1500 ms, which
    // leaves time to change section while the request is still out. With an immediate answer the
    // editor could close by itself and the case would not be tested.
    backend.setFault(path, DevBackend::delayFault(1500));
    QVERIFY(deleteThroughTheEditor(world, editor));
    // Away before the answer: the editor goes with its section.
    hub->selectTab(InventoryScreen::products);
    QVERIFY(waitUntil([&] { return qobject_cast<VEditorScreen*>(hub->content()) == nullptr; }, 5000));
    // Applied once the delay is over, and answered into no editor.
    QVERIFY(waitUntil([&] { return deletedAtBackend(backend, qPrintable(path), guid); }, 10000));
    // Exactly one, counted from the clearing before the press: leaving the editor must neither
    // lose the DELETE nor send it again.
    QVERIFY(waitUntil([&] { return requestsNaming(backend, qPrintable(path), "DELETE", guid) == 1; }, 5000));
    QVERIFY(waitUntil(deletedHere, 10000));
    // The delay is lifted only after the local record has settled, so that the pass below meets a
    // backend that answers normally.
    backend.clearFaults();
    // Nothing is owed: the next pass sends nothing more.
    backend.clearRequests();
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QCOMPARE(requestsNaming(backend, qPrintable(path), "DELETE", guid), 0);
}

// Supplies main with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is declared in a .cpp file, and its generated code has to see that
// declaration.
QTEST_MAIN(TestCatalogueDeletesApp)
#include "test_catalogue_deletes_app.moc"
