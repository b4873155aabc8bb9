#include "../e2e/e2e_fixture.h"
#include "app/upload_pass.h"
#include "blocs/screen_context.h"
#include "components/customer_confirm_dialog.h"
#include "components/v_table_suppliers.h"
#include "components/v_toast_service.h"
#include "flows/suppliers/supplier_table_model.h"
#include "models/community.h"
#include "screens/suppliers/supplier_editor_screen.h"
#include "screens/suppliers/suppliers_manage_screen.h"
#include "screens/suppliers/suppliers_screen.h"
#include "store/box.h"
#include "support/person.h"
#include "support/settle_time.h"
#include "sync/upload_templates.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>
#include <QtTest>

using namespace e2e;

namespace {

constexpr const char* kBakery = "demo-supplier-bakery";
constexpr const char* kBakeryName = "Bayside Bakery Supplies";

SuppliersScreen* openSuppliers(SaleWorld& world)
{
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    if (!main)
        return nullptr;
    main->onTabSelected(3);
    return qobject_cast<SuppliersScreen*>(main->currentNavigator()->firstScreen());
}

// The hub's supplier list once the download has filled it.
SuppliersManageScreen* loadedList(SuppliersScreen* hub)
{
    SuppliersManageScreen* list = nullptr;
    if (!waitUntil([&] { return (list = qobject_cast<SuppliersManageScreen*>(hub->content())) != nullptr; }, 10000))
        return nullptr;
    QTest::qWait(60);
    return list;
}

QStringList listedNames(SuppliersManageScreen* list)
{
    QStringList out;
    for (const auto& supplier : list->suppliersModel()->page())
        out << supplier->name.value_or(QString());
    return out;
}

std::shared_ptr<Community> storedSupplier(Store& store, const QString& guid)
{
    for (const auto& community : store.box(QStringLiteral("communityBox"))->valuesAs<Community>()) {
        if (community->guid == guid)
            return community;
    }
    return nullptr;
}

int deletesOf(const QList<DevBackend::RecordedRequest>& requests, const QString& guid)
{
    int n = 0;
    for (const auto& recorded : requests)
        n += recorded.request.method == "DELETE" && formGuid(recorded.form) == guid ? 1 : 0;
    return n;
}

bool deletedAtBackend(DevBackend& backend, const QString& guid)
{
    for (const auto& record : backend.records(QStringLiteral("/communities"))) {
        if (jsonText(record, "guid") == guid)
            return !jsonText(record, "deleted_at").isEmpty();
    }
    return false;
}

} // namespace

// The supplier directory in the running till against the stand-in's demo company: the Suppliers
// tab lists what the download brought, a search narrows the one table, and a click on a row opens
// the supplier's editor.
class TestSupplierDirectoryApp : public QObject
{
    Q_OBJECT

private slots:
    void searchAndOpenASupplier();
    void aDeleteNotTakenIsSentAfterARestart_data();
    void aDeleteNotTakenIsSentAfterARestart();
};

void TestSupplierDirectoryApp::searchAndOpenASupplier()
{
    SaleWorld world;
    QVERIFY(world.signInToTheTill());
    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    QVERIFY(main);
    main->onTabSelected(3);
    auto* hub = qobject_cast<SuppliersScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    QCOMPARE(hub->selectedSection(), int(SuppliersScreen::suppliers));
    SuppliersManageScreen* list = nullptr;
    QVERIFY(waitUntil([&] { return (list = qobject_cast<SuppliersManageScreen*>(hub->content())) != nullptr; }, 10000));
    // The demo's supplier, from the sign-in's download (customers are not listed).
    QVERIFY(waitUntil([&] { return list->suppliersModel()->count() >= 1; }, 10000));
    QPointer<VTableSuppliers> table = list->suppliersTable();
    QVERIFY(table);
    QCOMPARE(list->tableWidget(), table.data());
    const auto names = [&] {
        QStringList out;
        for (const auto& supplier : list->suppliersModel()->page())
            out << supplier->name.value_or(QString());
        return out;
    };
    QVERIFY2(names().contains("Bayside Bakery Supplies"), qPrintable(names().join(", ")));
    QVERIFY(!names().contains("Harbour Cafe"));

    QTest::keyClicks(list->searchField(), "BAYSIDE");
    QVERIFY(waitUntil([&] { return names() == QStringList {"Bayside Bakery Supplies"}; }, settleMs));
    QCOMPARE(list->countText(), QStringLiteral("Count: 1"));
    QVERIFY(table);
    QCOMPARE(list->tableWidget(), table.data());

    const QRect cell = table->visualRect(table->model()->index(0, SupplierTableModel::supplierColumn));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    SupplierEditorScreen* editor = nullptr;
    QVERIFY(
        waitUntil([&] { return (editor = qobject_cast<SupplierEditorScreen*>(hub->content())) != nullptr; }, settleMs));
    QCOMPARE(editor->form().supplier()->guid, std::optional<QString>("demo-supplier-bakery"));
    QCOMPARE(editor->header()->title(), QStringLiteral("Update Supplier"));
    // The list's refresh ends its wait before the world goes.
    QTest::qWait(2500);
}

void TestSupplierDirectoryApp::aDeleteNotTakenIsSentAfterARestart_data()
{
    QTest::addColumn<bool>("offline");
    QTest::newRow("refused by the backend") << false;
    QTest::newRow("backend out of reach") << true;
}

// The manager deletes a supplier while the backend refuses it or cannot be reached: the supplier
// leaves the list at once, the till is closed and opened again, and once the backend answers the
// upload pass sends the DELETE it still owes, which the backend takes once; nothing more goes after.
void TestSupplierDirectoryApp::aDeleteNotTakenIsSentAfterARestart()
{
    QFETCH(bool, offline);
    SaleWorld world;
    DevBackend& backend = world.backend.backend();
    QVERIFY(world.signInToTheTill());
    SuppliersScreen* hub = openSuppliers(world);
    QVERIFY(hub);
    SuppliersManageScreen* list = loadedList(hub);
    QVERIFY(list);
    QVERIFY(waitUntil([&] { return listedNames(list).contains(kBakeryName); }, 10000));
    QPointer<VTableSuppliers> table = list->suppliersTable();
    QVERIFY(waitUntil([&] { return table && table->isVisible() && table->viewport()->height() > 0; }, 5000));
    const int row = int(listedNames(list).indexOf(kBakeryName));
    const QRect cell = table->visualRect(table->model()->index(row, SupplierTableModel::supplierColumn));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    SupplierEditorScreen* editor = nullptr;
    QVERIFY(waitUntil([&] { return (editor = qobject_cast<SupplierEditorScreen*>(hub->content())) != nullptr; }, 5000));

    if (offline)
        QVERIFY(backend.setRefusingConnections(true));
    else
        backend.setFault(QStringLiteral("/communities"), DevBackend::statusFault(500));
    QAbstractButton* deleteButton = nullptr;
    QVERIFY(waitUntil(
        [&] {
            for (auto* button : editor->findChildren<QAbstractButton*>(QStringLiteral("deleteButton")))
                deleteButton = button->isVisible() ? button : deleteButton;
            return deleteButton != nullptr;
        },
        5000));
    QVERIFY(person::press(deleteButton));
    CustomerConfirmDialog* dialog = nullptr;
    QVERIFY(waitUntil([&] { return (dialog = world.window()->findChild<CustomerConfirmDialog*>()) != nullptr; }, 5000));
    QCOMPARE(dialog->title(), QStringLiteral("Delete \"%1\"?").arg(kBakeryName));
    QVERIFY(person::press(dialog, QStringLiteral("Delete")));
    // Told that the backend has not taken it, and back on the list without it.
    QVERIFY(waitUntil(
        [&] {
            for (VToastCard* card : VToastService::instance().cards(world.window())) {
                if (card->content().title == QLatin1String("Deleted on This Till"))
                    return true;
            }
            return false;
        },
        10000));
    QVERIFY((list = loadedList(hub)));
    QVERIFY(waitUntil([&] { return !listedNames(list).contains(kBakeryName); }, 5000));
    // Refused, it stays owed: a health check of the list shown again may try it once more already.
    const int triedBeforeRestart = deletesOf(backend.requestsTo(QStringLiteral("/communities")), kBakery);
    if (offline)
        QCOMPARE(triedBeforeRestart, 0);
    else
        QVERIFY2(triedBeforeRestart >= 1, qPrintable(QString::number(triedBeforeRestart)));
    QVERIFY(!deletedAtBackend(backend, kBakery));
    auto owed = storedSupplier(world.store(), kBakery);
    QVERIFY(owed && owed->deletedAt.isValid() && !owed->isUploaded);

    // Closed and opened again while the backend still does not take it: still owed, still unlisted.
    QVERIFY(world.restart());
    owed = storedSupplier(world.store(), kBakery);
    QVERIFY(owed && owed->deletedAt.isValid() && !owed->isUploaded);
    QVERIFY((hub = openSuppliers(world)));
    QVERIFY((list = loadedList(hub)));
    QVERIFY(!listedNames(list).contains(kBakeryName));
    QVERIFY(!deletedAtBackend(backend, kBakery));
    // The start's own upload pass tried it again, and the backend refused that too.
    if (!offline)
        QVERIFY(waitUntil(
            [&] {
                return deletesOf(world.backend.allRequestsTo(QStringLiteral("/communities")), kBakery)
                    > triedBeforeRestart;
            },
            10000));
    QVERIFY(waitUntil([] { return UploadPass::inFlightCount() == 0; }, 10000));

    if (offline)
        QVERIFY(backend.setRefusingConnections(false));
    else
        backend.clearFaults();
    const int refused = deletesOf(world.backend.allRequestsTo(QStringLiteral("/communities")), kBakery);
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    const auto sent = world.backend.allRequestsTo(QStringLiteral("/communities"));
    QCOMPARE(deletesOf(sent, kBakery), refused + 1);
    QVERIFY(deletedAtBackend(backend, kBakery));
    // By its DELETE alone: a write of its fields would have counted as sent and left it standing.
    for (const auto& recorded : sent)
        QVERIFY(recorded.request.method == "DELETE" || formGuid(recorded.form) != kBakery);
    QTRY_VERIFY(
        storedSupplier(world.store(), kBakery) == nullptr || storedSupplier(world.store(), kBakery)->isUploaded);

    // Nothing more is owed, and the next start's download brings it back nowhere.
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QCOMPARE(deletesOf(world.backend.allRequestsTo(QStringLiteral("/communities")), kBakery), refused + 1);
    QVERIFY(world.restart());
    QVERIFY((hub = openSuppliers(world)));
    QVERIFY((list = loadedList(hub)));
    QTest::qWait(500);
    QVERIFY(!listedNames(list).contains(kBakeryName));
    const auto after = storedSupplier(world.store(), kBakery);
    QVERIFY(!after || after->deletedAt.isValid());
    QCOMPARE(deletesOf(world.backend.allRequestsTo(QStringLiteral("/communities")), kBakery), refused + 1);
    QTest::qWait(2500);
}

QTEST_MAIN(TestSupplierDirectoryApp)
#include "test_supplier_directory_app.moc"
