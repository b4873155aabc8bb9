// The promotion editor on the whole application: an edit whose Save could not reach the backend
// stays on the till through the downloads that follow, and goes up once the network is back.

#include "../e2e/e2e_fixture.h"
#include "support/person.h"

#include "blocs/promotion_bloc.h"
#include "blocs/promotion_product_bloc.h"
#include "components/v_toast_service.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/promotions/promotion_editor_screen.h"
#include "screens/promotions/promotions_manage_screen.h"
#include "sync/retrieval_utility.h"

#include <QtTest>

using namespace e2e;

namespace {

const QString kCoffee = QStringLiteral("demo-promotion-coffee");
const QString kEspresso = QStringLiteral("demo-product-espresso");

// The inventory hub if it is the current navigator's first screen, else null. It does not wait, so
// callers poll it.
InventoryScreen* hubOf(SaleWorld& world)
{
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    return main ? qobject_cast<InventoryScreen*>(main->currentNavigator()->firstScreen()) : nullptr;
}

// Retries the press, since the sidebar entry may not be ready at the first try. False after five
// seconds without a successful press.
bool pressSection(InventoryScreen* hub, const QString& title)
{
    return waitUntil(
        [&] { return person::press(hub->findChild<QWidget*>(QStringLiteral("dockedSidebar")), title); }, 5000);
}

// Waits for the hub to show a screen of the given type and returns it. While another type is the
// content the cast gives null and the polling goes on.
template<class Screen> Screen* shownIn(InventoryScreen* hub)
{
    Screen* screen = nullptr;
    waitUntil(
        [&] { return (screen = qobject_cast<Screen*>(hub->content())) != nullptr && screen->isVisible(); }, 10000);
    return screen;
}

// A tap on the promotion's row in the list.
PromotionEditorScreen* openFromTheList(InventoryScreen* hub, const QString& name)
{
    // The list is looked up and pressed within one poll, so a list that is still filling is tried
    // again until the named row can be pressed.
    if (!waitUntil(
            [&] {
                auto* list = qobject_cast<PromotionsManageScreen*>(hub->content());
                return list && list->isVisible() && person::press(list, name);
            },
            10000))
        return nullptr;
    return shownIn<PromotionEditorScreen>(hub);
}

// Messages of the toasts now on the window. A toast may be gone later, so the test polls this
// instead of reading it once.
QStringList toastMessages(QWidget* window)
{
    QStringList out;
    for (const VToastCard* card : VToastService::instance().cards(window))
        out << card->content().message;
    return out;
}

// The backend's own copy of a record, or null when no record under the path has the guid. This
// lets the test compare what was stored and not just what was sent.
const boost::json::object* backendRecord(DevBackend& backend, const QString& path, const QString& guid)
{
    for (const auto& record : backend.records(path)) {
        if (jsonText(record, "guid") == guid)
            return &record;
    }
    return nullptr;
}

// Counts requests by method as well as path, because a download reads from the same path that the
// till writes to.
int writesTo(DevBackend& backend, const QString& path, const QByteArray& method)
{
    int count = 0;
    for (const auto& recorded : backend.requestsTo(path))
        count += recorded.request.method == method ? 1 : 0;
    return count;
}

// Runs the two downloads in order, promotions before their product rows. The context is a detached
// one, so the work does not hang on a screen that may have closed.
QCoro::Task<void> downloadPromotions()
{
    DetachedScreenContext context;
    RetrievalUtility retrieval;
    co_await retrieval.fetchUpsert(QStringLiteral("fetchUpsertPromotions"), context);
    co_await retrieval.fetchUpsert(QStringLiteral("fetchUpsertPromotionProducts"), context);
}

} // namespace

class TestPromotionEditorApp : public QObject
{
    Q_OBJECT

private slots:
    void anEditTheBackendNeverGotStandsThroughADownloadAndIsSent();
};

// Coffee Week's espresso goes from 10 % to 15 % and its name changes while the backend cannot be
// reached: the editor says the promotion is kept. The manager leaves; a download with the backend
// still away, and another once it is back, keep the edit; the second sends it.
void TestPromotionEditorApp::anEditTheBackendNeverGotStandsThroughADownloadAndIsSent()
{
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    QVERIFY(world.signInToTheTill());
    QVERIFY(person::press(world.window(), QStringLiteral("Inventory")));
    InventoryScreen* hub = nullptr;
    QVERIFY(waitUntil([&] { return (hub = hubOf(world)) != nullptr; }, 5000));
    QVERIFY(pressSection(hub, QStringLiteral("Promotions")));
    // A QPointer turns null when the screen is destroyed, which is how the test later sees that
    // the editor has gone.
    QPointer<PromotionEditorScreen> editor = openFromTheList(hub, QStringLiteral("Coffee Week"));
    QVERIFY(editor);
    // Typing has to wait for the espresso's field: it exists once the override table has been
    // filled.
    QVERIFY(
        waitUntil([&] { return !editor->isLoading() && editor->overrideTable()->percentageField(kEspresso); }, 10000));
    // This shared record outlives the editor, so the name can still be checked on it after the
    // screen is closed.
    const auto promotion = editor->promotion();
    QVERIFY(PromotionBloc::isSaved(*promotion));

    // Both paths are cut, because one Save writes the promotion and its product row to different
    // endpoints.
    backend.setFault(QStringLiteral("/promotions"), DevBackend::fault(DevBackend::FaultKind::dropConnection));
    backend.setFault(QStringLiteral("/product_promotions"), DevBackend::fault(DevBackend::FaultKind::dropConnection));
    // The text is added to the present name, giving "Coffee Week Plus". The percentage is erased
    // first, or 15 would be typed onto the old value.
    QVERIFY(person::typeInto(editor->nameField(), QStringLiteral(" Plus")));
    QLineEdit* percent = editor->overrideTable()->percentageField(kEspresso);
    QVERIFY(person::erase(percent));
    QVERIFY(person::type(QStringLiteral("15")));
    // Leaving the field ends the typing before Update is pressed.
    QVERIFY(person::leaveByTab());
    QVERIFY(person::press(editor, QStringLiteral("Update")));
    // A long wait, since the attempts to reach the backend have to fail before the toast appears.
    QVERIFY(waitUntil(
        [&] {
            return toastMessages(world.window())
                .contains(QStringLiteral("The backend could not be reached. The promotion is kept on this till."));
        },
        15000));
    QCOMPARE(promotion->name, std::optional<QString>(QStringLiteral("Coffee Week Plus")));

    // Away to Categories and its list: the editor is gone.
    QVERIFY(pressSection(hub, QStringLiteral("Categories")));
    QVERIFY(waitUntil([&] { return !editor; }, 5000));
    QVERIFY(pressSection(hub, QStringLiteral("Promotions")));
    // Coming back to the section shows an editor again and not the list, so the back icon has to
    // be pressed to reach the list.
    QPointer<PromotionEditorScreen> again = shownIn<PromotionEditorScreen>(hub);
    QVERIFY(again);
    QVERIFY(person::click(again->findChild<QWidget*>(QStringLiteral("backIcon"))));
    QVERIFY(shownIn<PromotionsManageScreen>(hub));

    // The faults are still set here: a download that fails must not undo the name or the 15 % held
    // on the till.
    awaitTask(downloadPromotions());
    QCOMPARE(promotion->name, std::optional<QString>(QStringLiteral("Coffee Week Plus")));
    auto row = service<PromotionProductBloc>().rowOf(kCoffee, kEspresso);
    QVERIFY(row);
    QCOMPARE(row->discountPercentage, std::optional(15.0));

    // From here the backend answers. The log is emptied so that the counts below leave out the
    // attempts that failed.
    backend.clearFaults();
    backend.clearRequests();
    awaitTask(downloadPromotions());
    // The promotion is fetched from the service again, which shows that the stored record has the
    // edit and not just the pointer held since the start.
    QCOMPARE(service<PromotionBloc>().promotionByGuid(kCoffee)->name,
        std::optional<QString>(QStringLiteral("Coffee Week Plus")));
    row = service<PromotionProductBloc>().rowOf(kCoffee, kEspresso);
    QVERIFY(row);
    QCOMPARE(row->discountPercentage, std::optional(15.0));
    // One PATCH for each of the two records: the edit goes up during the download, and neither
    // write is repeated.
    QCOMPARE(writesTo(backend, QStringLiteral("/promotions"), "PATCH"), 1);
    QCOMPARE(writesTo(backend, QStringLiteral("/product_promotions"), "PATCH"), 1);
    const boost::json::object* held = backendRecord(backend, QStringLiteral("/promotions"), kCoffee);
    QVERIFY(held);
    QCOMPARE(jsonText(*held, "name"), QStringLiteral("Coffee Week Plus"));
    const boost::json::object* heldRow = backendRecord(
        backend, QStringLiteral("/product_promotions"), QStringLiteral("demo-promotion-coffee-espresso"));
    QVERIFY(heldRow);
    // The JSON number 15.0 is compared as text, hence the decimal.
    QCOMPARE(jsonText(*heldRow, "discount_percentage"), QStringLiteral("15.0"));
    // The synced marks are what keeps the following download from sending the same edit again.
    QVERIFY(promotion->isSynced);
    QVERIFY(row->isSynced);

    // Sent once: the next download asks nothing more of it.
    backend.clearRequests();
    awaitTask(downloadPromotions());
    QCOMPARE(writesTo(backend, QStringLiteral("/promotions"), "PATCH"), 0);
    QCOMPARE(writesTo(backend, QStringLiteral("/product_promotions"), "PATCH"), 0);
}

QTEST_MAIN(TestPromotionEditorApp)
#include "test_promotion_editor_app.moc"
