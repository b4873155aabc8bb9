// A composite's components once the backend holds them: removing one, while its DELETE is slow to be
// answered, leaves the composite at the cost and price of the rows kept; picking a component it
// already has updates the row the backend holds instead of inserting it again.

#include "../customers/customers_fixture.h"
#include "support/person.h"

#include "blocs/product_bloc.h"
#include "components/customer_confirm_dialog.h"
#include "flows/products/product_saver.h"
#include "models/composite.h"
#include "models/product.h"
#include "screens/products/composite_editor.h"
#include "store/box.h"

#include <QtTest>

namespace {

// Puts a product in the local box as if it had been uploaded and synced days ago, so a later
// cleared isSynced shows a change made by the code under test. The company and live fields are
// overwritten whatever the caller passed. The backend gets no record of the product.
std::shared_ptr<Product> addProduct(CustomersFixture& f, ProductFields fields)
{
    fields.cguid = QString::fromLatin1(kCompany);
    fields.live = "1";
    auto product = std::make_shared<Product>(std::move(fields));
    product->createdAt = QDateTime::currentDateTime().addDays(-3);
    product->isUploaded = product->isSynced = true;
    f.box("productBox")->add(product);
    return product;
}

// A row as the download brings it: the backend has it.
std::shared_ptr<Composite> heldRow(
    CustomersFixture& f, const QString& guid, const Product& box, const Product& part, double qty)
{
    // The backend record and the local row share one guid, which is how a later PATCH or DELETE
    // finds its record. Both products need a guid, a cost and a selling price, since the optionals
    // are dereferenced unchecked.
    f.backend().addRecord(QStringLiteral("/composite_products"),
        {{"guid", guid.toStdString()}, {"main_product_id", box.guid->toStdString()},
            {"product_id", part.guid->toStdString()}, {"qty", qty}, {"cost", *part.cost}, {"sell", *part.sell},
            {"live", 1}});
    auto row = std::make_shared<Composite>(CompositeFields {.guid = guid,
        .parentGuid = box.guid,
        .qty = qty,
        .cost = part.cost,
        .sell = part.sell,
        .productGuid = part.guid,
        .live = "1",
        .createdAt = QDateTime::currentDateTime().addDays(-3)});
    row->isUploaded = row->isSynced = true;
    f.box("compositeBox")->add(row);
    return row;
}

// Counts the requests of one method that carry this guid as a form field, since the last
// clearRequests. The match is on the form, not on the URL, and each matching field counts, so a
// form naming the guid twice would count as two.
int requestsOf(CustomersFixture& f, const QByteArray& method, const QString& guid)
{
    int count = 0;
    for (const auto& recorded : f.backend().requestsTo(QStringLiteral("/composite_products"))) {
        for (const auto& [key, value] : recorded.form) {
            if (recorded.request.method == method && key == QLatin1String("guid") && value == guid)
                ++count;
        }
    }
    return count;
}

} // namespace

// Drives the real editor, bloc and saver against a development backend, then judges by three
// things: the local row's flags, the requests recorded and the records the backend is left with.
class TestCompositeComponents : public QObject
{
    Q_OBJECT

private slots:
    void removingAHeldComponentRepricesTheComposite();
    void pickingAHeldComponentAgainUpdatesItsRow();
    void pickingAComponentAgainWhileItsDeleteIsOut_data();
    void pickingAComponentAgainWhileItsDeleteIsOut();
};

void TestCompositeComponents::removingAHeldComponentRepricesTheComposite()
{
    CustomersFixture f;
    auto tea = addProduct(f, {.guid = "tea", .name = "Tea", .cost = 4.0, .sell = 10.0, .type = 1});
    auto cake = addProduct(f, {.guid = "cake", .name = "Cake", .cost = 6.0, .sell = 20.0, .type = 1});
    auto combo = addProduct(
        f, {.guid = "combo", .name = "Combo", .sku = "CMB", .cost = 10.0, .sell = 30.0, .vat = 15.0, .type = 2});
    heldRow(f, "row-tea", *combo, *tea, 1.0);
    auto cakeRow = heldRow(f, "row-cake", *combo, *cake, 1.0);

    // The DELETE is answered late: the editor rebuilds long before.
    f.backend().setFault(QStringLiteral("/composite_products"), DevBackend::delayFault(heldReplyMs));
    auto editor = std::make_unique<CompositeEditor>(combo);
    editor->resize(900, 700);
    QVERIFY(person::show(editor.get()));
    QCOMPARE(editor->rows().size(), 2);
    CompositeRow* cakeShown = nullptr;
    for (CompositeRow* row : editor->rows()) {
        // Compares shared pointers: the editor must show the very object kept in the box, not a
        // copy of it.
        if (row->composite() == cakeRow)
            cakeShown = row;
    }
    QVERIFY(cakeShown);
    QVERIFY(person::press(cakeShown->findChild<QAbstractButton*>(QStringLiteral("deleteComponent"))));
    CustomerConfirmDialog* dialog = nullptr;
    // The dialog may open only after the event loop has run, so the assignment sits inside the
    // macro and is repeated until it yields a dialog. The search starts at the top-level window
    // and goes through all its descendants.
    QTRY_VERIFY((dialog = editor->window()->findChild<CustomerConfirmDialog*>()));
    QVERIFY(person::press(dialog, QStringLiteral("Delete")));

    // At once, before the backend answers: the bundle sells at what its remaining part costs.
    QTRY_COMPARE(editor->rows().size(), 1);
    // Tea alone is left, one at cost 4 and price 10, so the composite drops from 10 to 4 and from
    // 30 to 10. The composite's 15 percent tax is not added to the sum again.
    QCOMPARE(combo->cost, std::optional<double>(4.0));
    QCOMPARE(combo->sell, std::optional<double>(10.0));
    QVERIFY(!combo->isSynced);
    // No DELETE is recorded yet, so the new prices cannot have come from an answer.
    QCOMPARE(requestsOf(f, "DELETE", "row-cake"), 0);
    QTRY_COMPARE_WITH_TIMEOUT(requestsOf(f, "DELETE", "row-cake"), 1, 5000);
    // heldRow had set this flag already; what counts is that it is set once the removal has run
    // its course.
    QTRY_VERIFY(cakeRow->isUploaded);

    // The editor closed while the answer is still out does not matter either.
    f.backend().clearRequests();
    // Keeps the record alive by shared pointer, since its editor row is about to go and the flag
    // is read after that.
    auto teaRow = editor->rows().front()->composite();
    QVERIFY(person::press(editor->rows().front()->findChild<QAbstractButton*>(QStringLiteral("deleteComponent"))));
    QTRY_VERIFY((dialog = editor->window()->findChild<CustomerConfirmDialog*>()));
    QVERIFY(person::press(dialog, QStringLiteral("Delete")));
    QTRY_COMPARE(editor->rows().size(), 0);
    // Destroys the editor with the removal still under way. The repricing and the DELETE below
    // must both finish without it.
    editor.reset();
    // With no rows left, cost and price are 0, not absent.
    QCOMPARE(combo->cost, std::optional<double>(0.0));
    QCOMPARE(combo->sell, std::optional<double>(0.0));
    QTRY_COMPARE_WITH_TIMEOUT(requestsOf(f, "DELETE", "row-tea"), 1, 5000);
    QTRY_VERIFY(teaRow->isUploaded);
    // Waits until no delayed answer is outstanding; only then does a count of one show that the
    // DELETE was not sent again, and an empty record list that both removals arrived.
    QTRY_COMPARE_WITH_TIMEOUT(f.backend().pendingLateAnswers(), 0, 5000);
    QCOMPARE(requestsOf(f, "DELETE", "row-tea"), 1);
    QVERIFY(f.backend().records(QStringLiteral("/composite_products")).empty());
}

void TestCompositeComponents::pickingAHeldComponentAgainUpdatesItsRow()
{
    CustomersFixture f;
    auto tea = addProduct(f, {.guid = "tea", .name = "Tea", .cost = 4.0, .sell = 10.0, .type = 1});
    // In the catalogue but not part of the composite.
    addProduct(f, {.guid = "cake", .name = "Cake", .cost = 6.0, .sell = 20.0, .type = 1});
    auto combo = addProduct(
        f, {.guid = "combo", .name = "Combo", .sku = "CMB", .cost = 4.0, .sell = 10.0, .vat = 15.0, .type = 2});
    auto teaRow = heldRow(f, "row-tea", *combo, *tea, 1.0);

    // Tea is already a component with quantity 1, so picking it again raises that row to 2 instead
    // of adding another.
    awaitTask(service<ProductBloc>().createComposite(combo, tea));
    QCOMPARE(teaRow->qty, std::optional<double>(2.0));
    // Still the backend's row: the save updates it, it does not insert it a second time.
    QVERIFY(teaRow->isUploaded);
    QVERIFY(!teaRow->isSynced);
    f.backend().clearRequests();
    // Marks the composite itself as changed before the save. The requests were cleared just above,
    // so the counts below cover this save alone.
    combo->isSynced = false;
    combo->save();
    ProductSaver saver(CatalogueServices::current());
    // QFAIL returns from the lambda only: an error reported by the saver marks the test as failed,
    // but the checks below still run.
    awaitTask(saver.upsertProduct(combo, [](const QString& title, const QString&) { QFAIL(qPrintable(title)); }));
    QCOMPARE(requestsOf(f, "POST", "row-tea"), 0);
    QCOMPARE(requestsOf(f, "PATCH", "row-tea"), 1);
    // Counts the backend's own records too, because the request counts alone would not show a
    // duplicate.
    int held = 0;
    for (const auto& record : f.backend().records(QStringLiteral("/composite_products")))
        held += record.at("guid").as_string() == "row-tea" ? 1 : 0;
    QCOMPARE(held, 1);
}

// The cake is removed and picked again before the backend has answered the DELETE: the answer
// decides. A DELETE that failed leaves the backend's row, which the save updates; one that got
// through leaves none, and the row goes up anew.
void TestCompositeComponents::pickingAComponentAgainWhileItsDeleteIsOut_data()
{
    QTest::addColumn<bool>("deleteFails");
    QTest::newRow("the DELETE fails") << true;
    QTest::newRow("the DELETE gets through") << false;
}

void TestCompositeComponents::pickingAComponentAgainWhileItsDeleteIsOut()
{
    QFETCH(bool, deleteFails);
    CustomersFixture f;
    auto tea = addProduct(f, {.guid = "tea", .name = "Tea", .cost = 4.0, .sell = 10.0, .type = 1});
    auto cake = addProduct(f, {.guid = "cake", .name = "Cake", .cost = 6.0, .sell = 20.0, .type = 1});
    auto combo = addProduct(
        f, {.guid = "combo", .name = "Combo", .sku = "CMB", .cost = 10.0, .sell = 30.0, .vat = 15.0, .type = 2});
    heldRow(f, "row-tea", *combo, *tea, 1.0);
    auto cakeRow = heldRow(f, "row-cake", *combo, *cake, 1.0);
    const HeldReplyTimeouts heldReplies;
    // A 500 leaves the backend's record in place; the delayed answer stands for a DELETE that
    // succeeds, but late.
    DevBackend::Fault fault = deleteFails ? DevBackend::statusFault(500) : DevBackend::delayFault(heldReplyMs);
    // Limits the fault to DELETE, so that it is the removal alone that fails or lags.
    fault.method = "DELETE";
    f.backend().setFault(QStringLiteral("/composite_products"), fault);

    auto editor = std::make_unique<CompositeEditor>(combo);
    editor->resize(900, 700);
    QVERIFY(person::show(editor.get()));
    CompositeRow* cakeShown = nullptr;
    for (CompositeRow* row : editor->rows()) {
        if (row->composite() == cakeRow)
            cakeShown = row;
    }
    QVERIFY(cakeShown);
    QVERIFY(person::press(cakeShown->findChild<QAbstractButton*>(QStringLiteral("deleteComponent"))));
    CustomerConfirmDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = editor->window()->findChild<CustomerConfirmDialog*>()));
    QVERIFY(person::press(dialog, QStringLiteral("Delete")));
    // The row is marked deleted locally as soon as the dialog is confirmed, without waiting for
    // the backend.
    QVERIFY(cakeRow->deletedAt.isValid());
    // Picked again at once, while the DELETE is on its way.
    awaitTask(service<ProductBloc>().createComposite(combo, cake));
    // Picking the cake again revives the same row object by clearing its deletion time, so cakeRow
    // stays the one to watch.
    QVERIFY(!cakeRow->deletedAt.isValid());
    // The order matters: the DELETE must have been recorded, then any delayed answer delivered,
    // then the event loop gets 100 ms to act on it. Saving earlier would run before the answer has
    // settled whether the row still exists on the backend.
    QTRY_COMPARE_WITH_TIMEOUT(requestsOf(f, "DELETE", "row-cake"), 1, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(f.backend().pendingLateAnswers(), 0, 5000);
    QTest::qWait(100);
    f.backend().clearFaults();
    f.backend().clearRequests();

    combo->isSynced = false;
    combo->save();
    ProductSaver saver(CatalogueServices::current());
    awaitTask(saver.upsertProduct(combo, [](const QString& title, const QString&) { QFAIL(qPrintable(title)); }));
    // If the DELETE failed, the backend still has row-cake: no POST, one PATCH. If it got through,
    // the record is gone: one POST, no PATCH.
    QCOMPARE(requestsOf(f, "POST", "row-cake"), deleteFails ? 0 : 1);
    QCOMPARE(requestsOf(f, "PATCH", "row-cake"), deleteFails ? 1 : 0);
    // Both routes end alike, with the row known to the backend and nothing left to send.
    QVERIFY(cakeRow->isUploaded);
    QVERIFY(cakeRow->isSynced);
}

// The tests show real widgets, so they need the full application object, not the guiless one.
QTEST_MAIN(TestCompositeComponents)
#include "test_composite_components.moc"
