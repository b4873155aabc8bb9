#include "../e2e/e2e_fixture.h"
#include "blocs/supplier_table_model.h"
#include "components/v_table_suppliers.h"
#include "models/community.h"
#include "screens/suppliers/supplier_editor_screen.h"
#include "screens/suppliers/suppliers_manage_screen.h"
#include "screens/suppliers/suppliers_screen.h"

#include <QLineEdit>
#include <QPointer>
#include <QtTest>

using namespace e2e;

// The supplier directory in the running till against the stand-in's demo company: the Suppliers
// tab lists what the download brought, a search narrows the one table, and a click on a row opens
// the supplier's editor.
class TestSupplierDirectoryApp : public QObject
{
    Q_OBJECT

private slots:
    void searchAndOpenASupplier();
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
    QVERIFY(waitUntil([&] { return names() == QStringList {"Bayside Bakery Supplies"}; }, 3000));
    QCOMPARE(list->countText(), QStringLiteral("Count: 1"));
    QVERIFY(table);
    QCOMPARE(list->tableWidget(), table.data());

    const QRect cell = table->visualRect(table->model()->index(0, SupplierTableModel::supplierColumn));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    SupplierEditorScreen* editor = nullptr;
    QVERIFY(waitUntil([&] { return (editor = qobject_cast<SupplierEditorScreen*>(hub->content())) != nullptr; }, 3000));
    QCOMPARE(editor->form().supplier()->guid, std::optional<QString>("demo-supplier-bakery"));
    QCOMPARE(editor->header()->title(), QStringLiteral("Update Supplier"));
    // The list's refresh ends its wait before the world goes.
    QTest::qWait(2500);
}

QTEST_MAIN(TestSupplierDirectoryApp)
#include "test_supplier_directory_app.moc"
