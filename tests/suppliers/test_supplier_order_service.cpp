// The supplier document service against the stand-in: the two forms, the line arithmetic in cents,
// the validation of each document type, document numbers, completion as pending until processed,
// processing once per guid through refusals, timeouts and lost replies, insert-or-update, the
// downloads, and what the stand-in does to its stock on hand.

#include "supplier_fixture.h"

#include "backend/write_journal.h"
#include "blocs/community_bloc.h"
#include "blocs/onhand_bloc.h"
#include "screens/suppliers/supplier_document_editor.h"
#include "support/log_capture.h"
#include "sync/retrieval_utility.h"

#include <QRandomGenerator>
#include <QtTest>

namespace {

// The order counts as well as the names. The tests compare the sent keys with this list as whole
// lists, so a field that is added, dropped, renamed or moved in the document form fails until the
// list here is changed with it.
const QStringList kDocumentKeys {"guid", "sguid", "supplierguid", "excl", "incl", "taxtype", "vat", "status",
    "doc_number", "note", "name", "address1", "address2", "address3", "longitude", "latitude", "states", "zip",
    "country_code", "city", "delivery_date", "type", "sending_location_guid", "receiving_location_guid"};
// Same rule for the line form. formsCarryEveryKeyInOrder compares a form built here, and
// processSendsLinesDocumentThenProcessing compares each line request the backend recorded, so the
// built form and the sent form cannot drift apart.
const QStringList kLineKeys {"guid", "order_guid", "line_no", "status", "product_guid", "qty", "cost", "sell",
    "discount", "discount_percentage", "vat", "movementguid", "note", "tax_type_id"};

// Reduces the backend's recorded requests to "METHOD path" texts, in the order recorded, so a test
// can compare a whole exchange with one list. Requests to other paths, such as reads of the stock
// on hand, are dropped and do not disturb that list.
QStringList requestLine(const DevBackend& backend)
{
    QStringList seen;
    for (const auto& recorded : backend.requests()) {
        const QString path = recorded.request.path;
        // The prefix matches both "/supplierorder" and "/supplierorderlines"; "/process-order"
        // must match exactly.
        if (path.startsWith(QLatin1String("/supplierorder")) || path == QLatin1String("/process-order"))
            seen << QString::fromLatin1(recorded.request.method) + QLatin1Char(' ') + path;
    }
    return seen;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data is
// not a test of its own: it fills the rows for the slot it is named after, which then runs once
// per row. The tests that need a till and a backend build their own SupplierFixture, so they do
// not lean on what an earlier test left behind.
class TestSupplierOrderService : public QObject
{
    Q_OBJECT

private slots:
    void formsCarryEveryKeyInOrder();
    void processedTitles_data();
    void processedTitles();
    void lineArithmetic_data();
    void lineArithmetic();
    void documentEqualsItsLinesOverManyCases();
    void lineNumbersNeverRepeat();
    void validation_data();
    void validation();
    void dateReading_data();
    void dateReading();
    void documentNumbersNeverRepeat();
    void processSendsLinesDocumentThenProcessing();
    void processWithoutVatSendsZeroVat();
    void processFaultsLeaveItPending_data();
    void processFaultsLeaveItPending();
    void heldDocumentsAreUpdatedNeverInsertedAgain();
    void draftAnswerMarksOnlyTheVersionSent();
    void uploadPassShowsTheStockItMoved();
    void receivedCostBecomesTheProductsCost();
    void refusedDeleteIsRetriedNotBroughtBack();
    void lineVatComesBackWhenTheHeaderIsNotStored();
    void lostReplyAtEachStepOfEveryType_data();
    void lostReplyAtEachStepOfEveryType();
    void aLongReceiptMovesEachLineOnce_data();
    void aLongReceiptMovesEachLineOnce();
    void deleteTakesTheLinesToo();
    void downloadsFollowTheirRules();
    void supplierDataStaysOutOfTheLog();
    void standInMovesStockOfSalesOncePerLine();
    void onhandPostCarriesTheNewLevel();
    void receiptProcessedWhileOwedStockIsPostedKeepsBoth();
};

void TestSupplierOrderService::formsCarryEveryKeyInOrder()
{
    SupplierFixture f;
    f.product("p1", 12.5);
    const auto document = f.draft(supplier_document::order, {"p1"});
    // Status 0 keeps the document a draft. The amounts are those of its single line: 12.5
    // excluding VAT, and 15% of it, 1.875, rounded to 1.88.
    awaitTask(f.documents().updateSupplierOrder(QStringLiteral("Leave at the back"), QStringLiteral("REF-9"), 0,
        QStringLiteral("sup-1"), document, 12.5, 1.88,
        {.deliveryDate = QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9)), .address1 = QStringLiteral("1 Dock Rd")}));
    const FormFields form = SupplierOrderBloc::orderForm(*document);
    QStringList keys;
    for (const auto& pair : form.pairs())
        keys << pair.first;
    QCOMPARE(keys, kDocumentKeys);
    QCOMPARE(form.value("excl"), QStringLiteral("12.5"));
    QCOMPARE(form.value("vat"), QStringLiteral("1.88"));
    // An unset field is still sent, as the word null. The inclusive total stays unset even though
    // the other two amounts are filled in, and the same holds for the second address line and the
    // sending site below.
    QCOMPARE(form.value("incl"), QStringLiteral("null"));
    QCOMPARE(form.value("status"), QStringLiteral("0"));
    QCOMPARE(form.value("type"), QStringLiteral("1"));
    QCOMPARE(form.value("delivery_date"), QStringLiteral("2025-03-01 14:05:09.000"));
    QCOMPARE(form.value("address2"), QStringLiteral("null"));
    QCOMPARE(form.value("sending_location_guid"), QStringLiteral("null"));
    QCOMPARE(form.value("sguid"), kSupplierSite);

    const auto line = f.documents().linesOf(*document).front();
    const FormFields lineForm = SupplierOrderBloc::orderLineForm(*line);
    keys.clear();
    for (const auto& pair : lineForm.pairs())
        keys << pair.first;
    QCOMPARE(keys, kLineKeys);
    // Amounts and quantities keep a decimal even when whole, so a new line's quantity of one goes
    // out as 1.0, while the integer line number goes out as 1.
    QCOMPARE(lineForm.value("qty"), QStringLiteral("1.0"));
    QCOMPARE(lineForm.value("line_no"), QStringLiteral("1"));
    QCOMPARE(lineForm.value("discount"), QStringLiteral("0.0"));
    QCOMPARE(lineForm.value("movementguid"), QStringLiteral("null"));
    QCOMPARE(lineForm.value("tax_type_id"), QStringLiteral("null"));
}

// Each row gives a product, one change to its line, and the three texts the line form must then
// carry. What the value column means depends on the change: a unit cost for "cost", a quantity for
// "qty", "emptyCost" and "productGone", and nothing for the rest. The expected values are texts,
// not doubles, so the rounding and the written format are checked together.
void TestSupplierOrderService::lineArithmetic_data()
{
    QTest::addColumn<QVariant>("productCost");
    QTest::addColumn<double>("vatRate");
    QTest::addColumn<QString>("change"); // "", "qty", "cost", "note", "emptyCost"
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("sell");
    QTest::addColumn<QString>("cost");
    QTest::addColumn<QString>("vat");
    QTest::newRow("new line") << QVariant(12.5) << 15.0 << "" << 0.0 << "12.5"
                              << "12.5"
                              << "1.88";
    // VAT is worked out on the line's total, not per unit: 3 x 12.5 = 37.5, and 15% of that is
    // 5.625, rounded to 5.63. Three times the rounded unit VAT of 1.88 would give 5.64.
    QTest::newRow("quantity 3") << QVariant(12.5) << 15.0 << "qty" << 3.0 << "12.5"
                                << "37.5"
                                << "5.63";
    // Without a known cost the unit cost and the total stay unset and are sent as null, but the
    // VAT is a real zero.
    QTest::newRow("no product cost") << QVariant() << 15.0 << "" << 0.0 << "null"
                                     << "null"
                                     << "0.0";
    // The typed 15.0 replaces the product's 10.0 on the line, and the total and the VAT follow it:
    // 1 x 15.0, and 15% of it is 2.25.
    QTest::newRow("typed unit cost") << QVariant(10.0) << 15.0 << "cost" << 15.0 << "15.0"
                                     << "15.0"
                                     << "2.25";
    // 0.333 x 3.33 = 1.10889 is stored as 1.11, and its VAT of about 0.166 as 0.17. The unit cost
    // itself is not changed by the rounding.
    QTest::newRow("fractional quantity") << QVariant(3.33) << 15.0 << "qty" << 0.333 << "3.33"
                                         << "1.11"
                                         << "0.17";
    // The sign sits on the quantity and carries into the total and the VAT, while the unit cost
    // stays positive: -2 x 4.0 = -8.0, and 15% of it is -1.2.
    QTest::newRow("negative quantity") << QVariant(4.0) << 15.0 << "qty" << -2.0 << "4.0"
                                       << "-8.0"
                                       << "-1.2";
    // A change of the note alone is made without handing over the product, and must not be taken
    // for a line that has no product: the VAT stays 1.88.
    QTest::newRow("note keeps vat") << QVariant(12.5) << 15.0 << "note" << 0.0 << "12.5"
                                    << "12.5"
                                    << "1.88";
    // A line without a unit cost takes the product's cost, never its selling price (99).
    QTest::newRow("empty unit cost") << QVariant(7.0) << 15.0 << "emptyCost" << 2.0 << "null"
                                     << "14.0"
                                     << "2.1";
    // The line still knows its own unit cost, so 2 x 7.0 = 14.0 holds. The rate went with the
    // product, so the VAT drops to 0.0 where a product at 15% would give 2.1.
    QTest::newRow("a line whose product is gone") << QVariant(7.0) << 15.0 << "productGone" << 2.0 << "7.0"
                                                  << "14.0"
                                                  << "0.0";
}

// Makes a draft with one line, applies the row's change through updateSupplierOrderLine and reads
// the result back from the line's form. In that call an empty optional means "leave this as it
// is", so each branch changes one thing only.
void TestSupplierOrderService::lineArithmetic()
{
    QFETCH(QVariant, productCost);
    QFETCH(double, vatRate);
    QFETCH(QString, change);
    QFETCH(double, value);
    QFETCH(QString, sell);
    QFETCH(QString, cost);
    QFETCH(QString, vat);
    SupplierFixture f;
    const auto product = f.product(
        "p1", productCost.isValid() ? std::optional<double>(productCost.toDouble()) : std::nullopt, vatRate);
    const auto document = f.draft(supplier_document::order, {"p1"});
    const auto line = f.documents().linesOf(*document).front();
    SupplierOrderBloc& bloc = f.documents();
    if (change == QLatin1String("qty"))
        awaitTask(bloc.updateSupplierOrderLine(std::nullopt, value, line, std::nullopt, product));
    else if (change == QLatin1String("cost"))
        awaitTask(bloc.updateSupplierOrderLine(std::nullopt, std::nullopt, line, value, product));
    else if (change == QLatin1String("note"))
        awaitTask(bloc.updateSupplierOrderLine(QStringLiteral("dented"), std::nullopt, line, std::nullopt));
    else if (change == QLatin1String("productGone")) {
        // The line's product left the store: the line keeps its cost and has no VAT left.
        product->delete_();
        awaitTask(bloc.updateSupplierOrderLine(std::nullopt, value, line, std::nullopt));
    } else if (change == QLatin1String("emptyCost")) {
        // Only the line loses its unit cost. The form must go on sending null for it while the
        // total falls back to the product's cost: 2 x 7.0 = 14.0.
        line->sell.reset();
        awaitTask(bloc.updateSupplierOrderLine(std::nullopt, value, line, std::nullopt, product));
    }
    const FormFields form = SupplierOrderBloc::orderLineForm(*line);
    QCOMPARE(form.value("sell"), sell);
    QCOMPARE(form.value("cost"), cost);
    QCOMPARE(form.value("vat"), vat);
    if (change == QLatin1String("note"))
        QCOMPARE(line->note, QStringLiteral("dented"));
    QVERIFY(line->isInBox());
}

// Builds twenty documents from random products, quantities and unit costs, and checks that each
// line is rounded on its own and that the document's totals are the plain sum of those rounded
// lines.
void TestSupplierOrderService::documentEqualsItsLinesOverManyCases()
{
    SupplierFixture f;
    // A fixed seed gives the same sequence on each run, so a failing case comes back when the test
    // is run again. Adding or moving a draw changes the cases after it.
    QRandomGenerator random(37);
    const double rates[] = {0, 14, 15};
    for (int i = 0; i < 40; ++i)
        f.product(QStringLiteral("p%1").arg(i), double(random.bounded(1, 200000)) / 100.0, rates[random.bounded(3)]);
    for (int round = 0; round < 20; ++round) {
        const auto document = f.draft(supplier_document::order);
        // One to eleven additions, since the upper bound is excluded. The same product can be
        // drawn twice, and addProduct then raises the line that is there, so a document may end
        // with fewer lines than this number. That is why the line is looked up by product after
        // each addition.
        const int lines = random.bounded(1, 12);
        for (int l = 0; l < lines; ++l) {
            const QString guid = QStringLiteral("p%1").arg(random.bounded(40));
            awaitTask(f.documents().addProduct(document, guid));
            const auto line = f.documents().lineOfProduct(*document, guid);
            // Quantities run from -5.000 to 49.999 in thousandths. Negative quantities and totals
            // that do not fall on a whole cent are therefore among the cases.
            const double qty = double(random.bounded(-5000, 50000)) / 1000.0;
            // About half of the lines get a typed unit cost between 0.01 and 999.98; the others
            // keep the one they have.
            const std::optional<double> unit
                = random.bounded(2) ? std::optional<double>(random.bounded(1, 99999) / 100.0) : std::nullopt;
            awaitTask(f.documents().updateSupplierOrderLine(
                std::nullopt, qty, line, unit, service<ProductBloc>().productByGuid(guid)));
        }
        // The expected sums are kept in whole cents, so adding up many lines brings in no
        // floating-point error that could hide or imitate a wrong total.
        qint64 excl = 0;
        qint64 vat = 0;
        for (const auto& line : f.documents().linesOf(*document)) {
            // Every stored amount is whole cents, and the total is the unit cost times the quantity.
            QCOMPARE(double(money::cents(line->cost)) / 100.0, line->cost.value_or(0.0));
            // Going to cents and back gives the stored value only if it was already rounded: a
            // stored 1.10889 would come back as 1.11 and fail.
            QCOMPARE(double(money::cents(line->vat)) / 100.0, line->vat.value_or(0.0));
            // The defaults are part of the expectation: a line without a unit cost totals zero,
            // and one without a quantity counts as one.
            QCOMPARE(money::cents(line->cost), money::cents(line->sell.value_or(0.0) * line->qty.value_or(1.0)));
            excl += money::cents(line->cost);
            vat += money::cents(line->vat);
        }
        const SupplierDocumentTotals totals = SupplierOrderBloc::totalsOf(f.documents().linesOf(*document));
        QCOMPARE(totals.exclCents, excl);
        QCOMPARE(totals.vatCents, vat);
        // Only the flag decides whether VAT is in the inclusive total. Without it that total
        // equals the exclusive one, even if the lines still carry VAT.
        QCOMPARE(totals.inclCents(true), excl + vat);
        QCOMPARE(totals.inclCents(false), excl);
    }
}

void TestSupplierOrderService::lineNumbersNeverRepeat()
{
    SupplierFixture f;
    for (const char* guid : {"a", "b", "c", "d"})
        f.product(QString::fromLatin1(guid), 1.0);
    const auto document = f.draft(supplier_document::order, {"a", "b", "c"});
    auto lines = f.documents().linesOf(*document);
    // Removing the middle line leaves numbers 1 and 3. The next line has to be 4: the number of
    // lines plus one would give 3 a second time, and filling the gap would hand the deleted line's
    // 2 to another product.
    awaitTask(f.documents().deleteSupplierOrderLine(lines[1]));
    awaitTask(f.documents().addProduct(document, QStringLiteral("d")));
    QList<qint64> numbers;
    for (const auto& line : f.documents().linesOf(*document))
        numbers << line->lineNumber.value_or(0);
    QCOMPARE(numbers, (QList<qint64> {1, 3, 4}));
    // The same product again raises its line instead of adding one.
    awaitTask(f.documents().addProduct(document, QStringLiteral("a")));
    QCOMPARE(int(f.documents().linesOf(*document).size()), 3);
    QCOMPARE(f.documents().lineOfProduct(*document, QStringLiteral("a"))->qty, 2.0);
}

void TestSupplierOrderService::validation_data()
{
    // One letter stands for one input in both text columns: the filled column says what the user
    // gave, the missing column what must be reported. The order of the letters in the missing
    // column matters, because the reported fields are compared as one text.
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QString>("filled"); // d date, r reference, s supplier, R receiving, S sending
    QTest::addColumn<QString>("missing");
    QTest::newRow("order complete") << qint64(1) << "drs"
                                    << "";
    QTest::newRow("order without supplier") << qint64(1) << "dr"
                                            << "s";
    QTest::newRow("order without reference") << qint64(1) << "ds"
                                             << "r";
    QTest::newRow("order ignores sites") << qint64(1) << "drs"
                                         << "";
    QTest::newRow("received complete") << qint64(2) << "drsR"
                                       << "";
    QTest::newRow("received without location") << qint64(2) << "drs"
                                               << "R";
    QTest::newRow("received without supplier") << qint64(2) << "drR"
                                               << "s";
    // The supplier is asked for on orders, receipts and returns, but not on transfers in either
    // direction, where the goods come from another site.
    QTest::newRow("incoming transfer needs no supplier") << qint64(5) << "drR"
                                                         << "";
    QTest::newRow("incoming transfer without location") << qint64(5) << "dr"
                                                        << "R";
    QTest::newRow("return complete") << qint64(3) << "drsS"
                                     << "";
    QTest::newRow("return without site") << qint64(3) << "drs"
                                         << "S";
    QTest::newRow("transfer complete") << qint64(4) << "drRS"
                                       << "";
    QTest::newRow("transfer without sites") << qint64(4) << "dr"
                                            << "RS";
    QTest::newRow("transfer without reference") << qint64(4) << "dRS"
                                                << "r";
    // Fixes the order of the report when several inputs are missing: date, reference, supplier,
    // then the site.
    QTest::newRow("nothing at all") << qint64(2) << ""
                                    << "drsR";
}

void TestSupplierOrderService::validation()
{
    QFETCH(qint64, type);
    QFETCH(QString, filled);
    QFETCH(QString, missing);
    // A filled input is just "x", even for the date. The check is on presence only; whether a date
    // text can be read is the matter of dateReading.
    const auto text = [&](QChar c) { return filled.contains(c) ? QStringLiteral("x") : QString(); };
    const SupplierDocumentInput input {.dateText = text('d'),
        .reference = text('r'),
        .supplierGuid = text('s'),
        .receivingSiteGuid = text('R'),
        .sendingSiteGuid = text('S')};
    QString got;
    // Turns each reported field back into its letter in the order returned, so a field that is
    // missing from the report, reported twice or out of turn changes the text.
    for (SupplierDocumentField field : missingSupplierFields(type, input)) {
        switch (field) {
        case SupplierDocumentField::date:
            got += 'd';
            break;
        case SupplierDocumentField::reference:
            got += 'r';
            break;
        case SupplierDocumentField::supplier:
            got += 's';
            break;
        case SupplierDocumentField::receivingSite:
            got += 'R';
            break;
        case SupplierDocumentField::sendingSite:
            got += 'S';
            break;
        }
    }
    QCOMPARE(got, missing);
}

void TestSupplierOrderService::dateReading_data()
{
    // The two readers take different formats: a document date is year-month-day with hyphens, a
    // delivery date is day/month/year with slashes. In the delivery row 01/03 must come out as the
    // first of March.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("delivery");
    QTest::addColumn<QDateTime>("expected");
    QTest::newRow("document date") << "2025-03-01 14:05:09" << false << QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9));
    QTest::newRow("delivery date") << "01/03/2025 14:05:09" << true << QDateTime(QDate(2025, 3, 1), QTime(14, 5, 9));
    QTest::newRow("no time") << "2025-03-01" << false << QDateTime();
    // The date and the time are fine by themselves here; the extra part after a second blank must
    // make the whole text unreadable instead of being ignored.
    QTest::newRow("two blanks") << "2025-03-01 14:05:09 x" << false << QDateTime();
    QTest::newRow("letters") << "2025-0a-01 14:05:09" << false << QDateTime();
    QTest::newRow("wrong separator") << "2025/03/01 14:05:09" << false << QDateTime();
    QTest::newRow("empty delivery") << "" << true << QDateTime();
}

void TestSupplierOrderService::dateReading()
{
    QFETCH(QString, text);
    QFETCH(bool, delivery);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> read = delivery ? readDeliveryDate(text) : readDocumentDate(text);
    // A reader that returns nothing and one that returns an invalid date compare alike here, so
    // the failing rows need only a default QDateTime as their expected value.
    QCOMPARE(read.value_or(QDateTime()), expected);
}

void TestSupplierOrderService::documentNumbersNeverRepeat()
{
    SupplierFixture f;
    const auto first = f.draft(supplier_document::order);
    // "SO-MMJ" and the till's own character at the site.
    const QString letters = first->name.value_or(QString()).section(QLatin1Char('-'), 1, 1);
    // The part between the hyphens must be four characters: the three fixed letters and one for
    // the till, which may not be W. The rest of the test reuses that part, since the till's
    // character is not fixed here.
    QVERIFY2(letters.size() == 4 && letters.startsWith(QLatin1String("MMJ")) && letters.right(1) != QLatin1String("W"),
        qPrintable(first->name.value_or(QString())));
    QCOMPARE(first->name, QStringLiteral("SO-%1-1").arg(letters));
    // A discarded draft leaves the box; its number is not given again.
    f.documents().discardDocument(first);
    // The box is empty again at this point, so a number counted from the documents held would
    // start over at 1. The next number has to come from something that outlasts the document.
    const auto second = f.draft(supplier_document::order);
    QCOMPARE(second->name, QStringLiteral("SO-%1-2").arg(letters));
    // Each kind of document counts for itself: two order numbers are already used, yet the first
    // receipt gets 1.
    QCOMPARE(f.draft(supplier_document::received)->name, QStringLiteral("IN-%1-1").arg(letters));
    QCOMPARE(second->status, 0);
    // A draft has no creation time. It is set on completion, as processFaultsLeaveItPending
    // checks, so a valid one on a new draft would make it look completed.
    QVERIFY(!second->createdAt.isValid());
    QVERIFY(second->updatedAt.isValid());
    QVERIFY(!second->isUploaded);
}

// Follows one receipt through the whole exchange when nothing goes wrong: what is sent and in
// which order, the amounts, the stock it moves, and that running it again does nothing.
void TestSupplierOrderService::processSendsLinesDocumentThenProcessing()
{
    SupplierFixture f;
    f.product("p1", 12.5);
    f.product("p2", 4.0);
    f.backendOnhand("p1", 10);
    const auto document = f.draft(supplier_document::received, {"p1", "p2"}, 3);
    // Drops what was recorded while the test was being set up, so the list compared below holds
    // only what processing sends.
    f.backend()->clearRequests();
    const SupplierProcessOutcome outcome = f.process(document);
    QVERIFY2(outcome.processed, qPrintable(outcome.error));
    // The processing request carries nothing but the document's guid, so the lines and the header
    // have to be at the backend before it. The lines go ahead of the header.
    QCOMPARE(requestLine(f.backend().backend()),
        (QStringList {
            "POST /supplierorderlines", "POST /supplierorderlines", "POST /supplierorder", "POST /process-order"}));
    for (const auto& recorded : f.backend()->requestsTo("/supplierorderlines"))
        QCOMPARE(keysOf(recorded.form), kLineKeys);
    const auto sent = f.backend()->requestsTo("/supplierorder").front().form;
    QCOMPARE(keysOf(sent), kDocumentKeys);
    // The header goes out with status 1 before the backend has processed anything. Status 1 alone
    // therefore means completed, not processed.
    QCOMPARE(formOf(sent, "status"), QStringLiteral("1"));
    // Three of each product: 3 x 12.5 + 3 x 4.0 = 49.5. The VAT is summed per line, 5.63 + 1.80 =
    // 7.43.
    QCOMPARE(formOf(sent, "excl"), QStringLiteral("49.5"));
    QCOMPARE(formOf(sent, "vat"), QStringLiteral("7.43"));
    QCOMPARE(f.backend()->requestsTo("/process-order").front().form, TextPairs({{"guid", *document->guid}}));
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::processed);
    // Received stock adds at the receiving site; a product without a record there gets one.
    QCOMPARE(f.heldOnhand("p1"), 13.0);
    // There was no stock record for p2, so the receipt starts one at its own quantity of 3. For p1
    // the 3 are added to the 10 already there.
    QCOMPARE(f.heldOnhand("p2"), 3.0);
    QCOMPARE(f.backend()->stockMovesOfOrder(*document->guid), 2);
    // A second run does nothing at all.
    f.backend()->clearRequests();
    // finishProcessing on a processed document must answer "processed" from what the till holds,
    // without asking the backend; the upload pass must not pick the document up either.
    QVERIFY(awaitTask(f.documents().finishProcessing(document)).processed);
    f.uploadPass();
    QCOMPARE(requestLine(f.backend().backend()), QStringList());
}

// Completing without VAT must clear it in both places, header and lines, and send it as 0.0, not
// as null. If only one of them were cleared, the lines at the backend would no longer add up to
// their header.
void TestSupplierOrderService::processWithoutVatSendsZeroVat()
{
    SupplierFixture f;
    f.product("p1", 12.5);
    const auto document = f.draft(supplier_document::received, {"p1"});
    QVERIFY(f.process(document, false).processed);
    QCOMPARE(document->vat, 0.0);
    QCOMPARE(formOf(f.backend()->requestsTo("/supplierorder").front().form, "vat"), QStringLiteral("0.0"));
    QCOMPARE(formOf(f.backend()->requestsTo("/supplierorderlines").front().form, "vat"), QStringLiteral("0.0"));
    QCOMPARE(formOf(f.backend()->requestsTo("/supplierorder").front().form, "incl"), QStringLiteral("null"));
}

// Each row is one way the first attempt can go wrong. The number covers both the first attempt and
// the later upload pass, so it shows whether the till asked for the processing a second time.
void TestSupplierOrderService::processFaultsLeaveItPending_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("processRequests"); // "/process-order" requests in all
    // An outright refusal applied nothing, so the processing has to be asked for again: two
    // requests.
    QTest::newRow("refused") << "refused" << 2;
    QTest::newRow("proxy page after applying") << "gateway" << 1;
    // The backend applied the request and only the answer was lost. The till has to find out that
    // the document is processed without asking for it again, so the count stays at one.
    QTest::newRow("reply lost after applying") << "lost" << 1;
    QTest::newRow("timed out, applied late") << "timeout" << 1;
    // The request was recorded, but the connection went before it was applied, so a second one is
    // needed to move the stock.
    QTest::newRow("connection dropped before") << "dropped" << 2;
    // A refused line stops the attempt before the processing request is sent. The only such
    // request is the one made by the upload pass.
    QTest::newRow("line refused") << "line" << 1;
}

// Breaks the first attempt in one of six ways, checks that the document is left pending, then
// removes the fault and lets a single upload pass finish it. Whatever the fault, the end must be
// the same: processed, with each line's stock moved once.
void TestSupplierOrderService::processFaultsLeaveItPending()
{
    QFETCH(QString, fault);
    QFETCH(int, processRequests);
    SupplierFixture f;
    // The till stops waiting after 800 ms, well before the 1200 ms the delay fault holds the
    // answer back. The row for the timeout depends on that gap.
    setRequestTimeouts({std::chrono::milliseconds(800), std::chrono::milliseconds(800)});
    f.product("p1", 2.0);
    f.product("p2", 3.0);
    f.backendOnhand("p1", 5);
    f.backendOnhand("p2", 5);
    const auto document = f.draft(supplier_document::received, {"p1", "p2"});
    if (fault == QLatin1String("refused"))
        f.backend()->setFault("/process-order", DevBackend::statusFault(500));
    else if (fault == QLatin1String("gateway"))
        f.backend()->setFault("/process-order", DevBackend::fault(DevBackend::FaultKind::gatewayTimeoutAfterApply));
    else if (fault == QLatin1String("lost"))
        f.backend()->setFault("/process-order", DevBackend::fault(DevBackend::FaultKind::loseReply));
    else if (fault == QLatin1String("timeout"))
        f.backend()->setFault("/process-order", DevBackend::delayFault(1200));
    else if (fault == QLatin1String("dropped"))
        f.backend()->setFault("/process-order", DevBackend::fault(DevBackend::FaultKind::dropConnection));
    else
        f.backend()->setFault("/supplierorderlines", DevBackend::statusFault(422));

    const SupplierProcessOutcome first = f.process(document);
    QVERIFY(!first.processed);
    QVERIFY(!first.error.isEmpty());
    // Pending means completed here but not processed by the backend: the status is 1 and the
    // creation time is set, as the next two checks show, so the document does not fall back to an
    // editable draft.
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::pending);
    QCOMPARE(document->status, 1);
    QVERIFY(document->createdAt.isValid());

    f.backend()->clearFaults();
    // A request in doubt is not asked again until its hold is over.
    waitOutTheHolds();
    f.uploadPass();
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::processed);
    QCOMPARE(f.requestCount("/process-order"), processRequests);
    QCOMPARE(f.backend()->stockMovesOfOrder(*document->guid), 2);
    // Five in stock plus one received. A receipt applied twice would show 7, one that was never
    // applied would still show 5.
    QCOMPARE(f.heldOnhand("p1"), 6.0);
    QCOMPARE(f.heldOnhand("p2"), 6.0);
    // The journal marks a write whose outcome is unknown. Once the document is settled no mark may
    // be left for its guid.
    QCOMPARE(writeJournal().isMarked(SupplierOrderBloc::processPath(), *document->guid), false);
    setRequestTimeouts({});
}

// A draft's write is out when the document is completed: its answer is for the draft, so the
// completed document stays owed to the backend until its own processing is answered.
void TestSupplierOrderService::draftAnswerMarksOnlyTheVersionSent()
{
    SupplierFixture f;
    f.product("p1", 4.0);
    const auto document = f.draft(supplier_document::received, {"p1"});
    awaitTask(f.documents().updateSupplierOrder(QStringLiteral("draft"), QStringLiteral("INV-7"), 0,
        QStringLiteral("sup-1"), document, 4.0, 0.6, {.receivingLocationGuid = kSupplierSite}));
    const HeldReplyTimeouts heldReplies;
    f.backend()->setFault(QStringLiteral("/supplierorder"), DevBackend::delayFault(heldReplyMs));
    // The task is started but not awaited. It runs up to its wait for the delayed answer, which
    // lets the test change the document while the draft's write is still out.
    QCoro::Task<bool> draft = f.documents().sendDraft(document);
    // The change below must come after the header has reached the backend. Made any earlier, it
    // would be part of the version sent, and the test would prove nothing.
    QVERIFY(
        QTest::qWaitFor([&] { return !f.backend()->requestsTo(QStringLiteral("/supplierorder")).isEmpty(); }, 10000));
    awaitTask(
        f.documents().updateSupplierOrder(QStringLiteral("draft"), QStringLiteral("INV-7"), 1, QStringLiteral("sup-1"),
            document, 4.0, 0.6, {.date = QDateTime::currentDateTime(), .receivingLocationGuid = kSupplierSite}));
    // The draft's own write succeeded and says so; that must not be read as an answer for the
    // completed version.
    QVERIFY(awaitTask(std::move(draft)));
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::pending);
    QVERIFY(SupplierOrderBloc::holdsUnsentChange(*document));
    f.backend()->clearFaults();
    QVERIFY(awaitTask(f.documents().finishProcessing(document)).processed);
    QCOMPARE(f.requestCount(QStringLiteral("/process-order")), 1);
    // No stock was set up for this product, so the single unit received is the whole level; a
    // second processing would make it 2.
    QCOMPARE(f.heldOnhand(QStringLiteral("p1")), 1.0);
}

// A receipt whose processing was refused is finished by the upload pass; the till's stock on hand
// then shows what it moved, without anyone opening the editor again.
void TestSupplierOrderService::uploadPassShowsTheStockItMoved()
{
    SupplierFixture f;
    f.product("p1", 2.0);
    f.backendOnhand("p1", 5);
    const auto document = f.draft(supplier_document::received, {"p1"}, 3);
    f.backend()->setFault(QStringLiteral("/process-order"), DevBackend::statusFault(500));
    QVERIFY(!f.process(document).processed);
    f.backend()->clearFaults();
    f.uploadPass();
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::processed);
    QCOMPARE(f.heldOnhand(QStringLiteral("p1")), 8.0);
    // The backend's level was checked above. This is the till's own record, which the upload pass
    // has to bring up to date as well: 5 + 3 = 8.
    const auto onhand = service<OnhandBloc>().onhandOf(kSupplierSite, QStringLiteral("p1"));
    QVERIFY(onhand);
    QCOMPARE(onhand->onhandQty.value_or(-1), 8.0);
}

// The reply to the lines, the document or the processing request is lost after the backend
// applied it, for every document type: the document stays pending, the upload pass finishes it,
// and the backend holds one document and applied it once; each site's stock moved once.
void TestSupplierOrderService::lostReplyAtEachStepOfEveryType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("path");
    // How much the stock must change at the till's own site ("here") and at the other site
    // ("there"), starting from 10 at each.
    QTest::addColumn<double>("here");
    QTest::addColumn<double>("there");
    const struct
    {
        const char* name;
        qint64 type;
        double here;
    } kinds[] = {{"order", supplier_document::order, 0}, {"received", supplier_document::received, 2},
        {"return", supplier_document::return_, -2}, {"transfer", supplier_document::transfer, -2}};
    // Four types times three paths gives twelve rows. An order moves no stock; a receipt adds its
    // 2 here, while a return and an outgoing transfer each take 2 away. The change at the other
    // site is zero in all rows: processing an outgoing transfer does not yet add to the receiving
    // site.
    for (const auto& kind : kinds) {
        for (const char* path : {"/supplierorderlines", "/supplierorder", "/process-order"})
            QTest::newRow(
                qPrintable(QStringLiteral("%1 %2").arg(QString::fromLatin1(kind.name), QString::fromLatin1(path))))
                << int(kind.type) << QString::fromLatin1(path) << kind.here << 0.0;
    }
}

void TestSupplierOrderService::lostReplyAtEachStepOfEveryType()
{
    QFETCH(int, type);
    QFETCH(QString, path);
    QFETCH(double, here);
    QFETCH(double, there);
    SupplierFixture f;
    setRequestTimeouts({std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    f.product("p1", 2.0);
    f.backendOnhand("p1", 10);
    // The other site gets stock of its own so that an unwanted movement there would show as a
    // changed level.
    f.backendOnhand("p1", 10, QStringLiteral("s-2"));
    const auto document = f.draft(type, {"p1"}, 2);
    SupplierOrderBloc& bloc = f.documents();
    // The totals come from the lines before completion starts and are handed to the header as
    // amounts, so header and lines agree to the cent.
    const SupplierDocumentTotals totals = SupplierOrderBloc::totalsOf(bloc.linesOf(*document));
    const QString receiving = type == supplier_document::transfer ? QStringLiteral("s-2") : kSupplierSite;
    f.backend()->setFault(path, DevBackend::fault(DevBackend::FaultKind::loseReply));
    // completeDocument is given the header write as a callback and runs it itself, between
    // preparing the lines and sending. The lambda captures the test's locals by reference, which
    // holds only because awaitTask finishes the task within this same statement.
    const SupplierProcessOutcome first = awaitTask(bloc.completeDocument(document, true, [&]() {
        return bloc.updateSupplierOrder(QStringLiteral("note"), QStringLiteral("REF-1"), 1, QStringLiteral("sup-1"),
            document, money::amount(totals.exclCents), money::amount(totals.vatCents),
            {.date = QDateTime::currentDateTime(),
                .sendingLocationGuid = kSupplierSite,
                .receivingLocationGuid = receiving});
    }));
    QVERIFY(!first.processed);
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::pending);
    f.backend()->clearFaults();
    // A write in doubt is settled only once its hold is over.
    waitOutTheHolds();
    // Stops as soon as the document is processed. The limit of three turns a document that never
    // settles into a failed check below instead of an endless loop.
    for (int pass = 0; pass < 3 && SupplierOrderBloc::stateOf(*document) != SupplierDocumentState::processed; ++pass)
        f.uploadPass();
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::processed);
    const QString kind
        = type == supplier_document::transfer ? QStringLiteral("transferOut") : QStringLiteral("document");
    QCOMPARE(f.backend()->appliedCount(kind, *document->guid), 1);
    int held = 0;
    // Counts the records with this guid. If the till inserted the document again after losing the
    // reply to its first insert, this would come to 2.
    for (const auto& record : f.backend()->records(QStringLiteral("/supplierorder")))
        held += QString::fromStdString(std::string(record.at("guid").as_string())) == *document->guid ? 1 : 0;
    QCOMPARE(held, 1);
    // For the receipt 10 + 2 = 12; a second application would give 14. For the return and the
    // transfer it is 8, and for the order it stays 10.
    QCOMPARE(f.heldOnhand(QStringLiteral("p1")), 10 + here);
    QCOMPARE(f.heldOnhand(QStringLiteral("p1"), QStringLiteral("s-2")), 10 + there);
    setRequestTimeouts({});
}

void TestSupplierOrderService::aLongReceiptMovesEachLineOnce_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("fault"); // 0 none, 1 the lines' answers lost, 2 the lines refused
    for (int lines : {1, 23, 24, 25, 61}) {
        for (int fault : {0, 1, 2})
            QTest::newRow(qPrintable(QStringLiteral("%1 lines, fault %2").arg(lines).arg(fault))) << lines << fault;
    }
}

// A receipt of many lines, sent a few lines at a time: whatever the backend does to the lines'
// writes, once processed the backend holds each line once and each product's stock moved by its
// own quantity once (quantities drawn at random).
void TestSupplierOrderService::aLongReceiptMovesEachLineOnce()
{
    QFETCH(int, lines);
    QFETCH(int, fault);
    SupplierFixture f;
    setRequestTimeouts({std::chrono::milliseconds(300), std::chrono::milliseconds(300)});
    QStringList products;
    for (int i = 0; i < lines; ++i) {
        products << QStringLiteral("p%1").arg(i);
        f.product(products.last(), 2.0);
        f.backendOnhand(products.last(), 5);
    }
    const auto document = f.draft(supplier_document::received, products);
    SupplierOrderBloc& bloc = f.documents();
    QHash<QString, double> quantities;
    for (const QString& guid : products) {
        // One to eight, drawn anew on each run. It is never zero, so a line that was skipped shows
        // in the stock, and the drawn values are kept in the hash because the final check needs
        // them.
        const double qty = double(QRandomGenerator::global()->bounded(1, 9));
        quantities.insert(guid, qty);
        awaitTask(bloc.updateSupplierOrderLine(std::nullopt, qty, bloc.lineOfProduct(*document, guid), std::nullopt,
            service<ProductBloc>().productByGuid(guid)));
    }
    if (fault == 1)
        f.backend()->setFault(
            QStringLiteral("/supplierorderlines"), DevBackend::fault(DevBackend::FaultKind::loseReply));
    if (fault == 2)
        f.backend()->setFault(QStringLiteral("/supplierorderlines"), DevBackend::statusFault(503));
    const SupplierProcessOutcome first = f.process(document);
    // Only the run without a fault may finish at the first attempt. Lost answers and refusals both
    // have to leave the receipt unprocessed, even though in the first case the backend already
    // holds lines.
    QCOMPARE(first.processed, fault == 0);
    f.backend()->clearFaults();
    waitOutTheHolds();
    for (int pass = 0; pass < 3 && SupplierOrderBloc::stateOf(*document) != SupplierDocumentState::processed; ++pass)
        f.uploadPass();
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::processed);
    QCOMPARE(f.backend()->appliedCount(QStringLiteral("document"), *document->guid), 1);
    QHash<QString, int> held;
    for (const auto& record : f.backend()->records(QStringLiteral("/supplierorderlines"))) {
        if (QString::fromStdString(std::string(record.at("order_guid").as_string())) == *document->guid)
            ++held[QString::fromStdString(std::string(record.at("product_guid").as_string()))];
    }
    // The size shows that no product is missing, and the count of one per product below shows that
    // no line was inserted twice. Neither check would do without the other.
    QCOMPARE(held.size(), lines);
    for (const QString& guid : products) {
        QCOMPARE(held.value(guid), 1);
        // Five at the start plus that line's own quantity, so quantities mixed up between lines
        // would fail as well as repeated movements.
        QCOMPARE(f.heldOnhand(guid), 5 + quantities.value(guid));
    }
    setRequestTimeouts({});
}

// Ten received at 11.50 where the product cost 12.00: once the stock on hand is downloaded after
// processing, the product costs 11.50 here, and a return made afterwards is priced at it.
void TestSupplierOrderService::receivedCostBecomesTheProductsCost()
{
    SupplierFixture f;
    const auto product = f.product("p1", 12.0);
    f.backendOnhand("p1", 4);
    const auto receipt = f.draft(supplier_document::received, {"p1"}, 10);
    // Only the unit cost is typed; the empty quantity leaves the line at its 10.
    awaitTask(f.documents().updateSupplierOrderLine(
        std::nullopt, std::nullopt, f.documents().lineOfProduct(*receipt, "p1"), 11.5, product));
    QVERIFY(f.process(receipt).processed);
    DetachedScreenContext context;
    RetrievalUtility retrieval;
    // The new cost reaches the till's product with this download of the stock on hand, so it has
    // to come before the checks on the product.
    awaitTask(retrieval.fetchOnhand(context));
    QCOMPARE(f.heldOnhand("p1"), 14.0);
    // The last received cost replaces the old one. An average over the 4 at 12.00 and the 10 at
    // 11.50 would be about 11.64.
    QCOMPARE(service<ProductBloc>().productByGuid("p1")->cost.value_or(0), 11.5);
    const auto returned = f.draft(supplier_document::return_, {"p1"});
    QCOMPARE(f.documents().lineOfProduct(*returned, "p1")->sell.value_or(0), 11.5);
}

// A held draft whose delete the backend refuses leaves the lists at once, stays out of them
// through a download of what the site receives, and goes once the upload pass has the delete taken.
void TestSupplierOrderService::refusedDeleteIsRetriedNotBroughtBack()
{
    SupplierFixture f;
    f.product("p1", 2.0);
    const auto document = f.draft(supplier_document::received, {"p1"});
    awaitTask(f.documents().updateSupplierOrder(QStringLiteral("draft"), QStringLiteral("INV-3"), 0,
        QStringLiteral("sup-1"), document, 2.0, 0.3, {.receivingLocationGuid = kSupplierSite}));
    // The draft has to be at the backend first; otherwise there would be nothing there for the
    // delete to remove.
    QVERIFY(awaitTask(f.documents().sendDraft(document)));
    const QString guid = *document->guid;
    f.backend()->setFault(QStringLiteral("/supplierorder"), DevBackend::statusFault(500));
    // The delete reports failure, yet the document leaves the lists straight away. It remains owed
    // to the backend, and that is what lets the upload pass send the delete again.
    QVERIFY(!awaitTask(f.documents().deleteDocument(document)));
    QVERIFY(f.documents().documentsOfTypes({supplier_document::received}).empty());
    QVERIFY(SupplierOrderBloc::isOwedToBackend(*document));
    f.backend()->clearFaults();
    DetachedScreenContext context;
    RetrievalUtility retrieval;
    // The backend still holds the document at this moment and offers it in the download. The till
    // must not take it back while its delete is owed.
    awaitTask(retrieval.fetchUpsert(QStringLiteral("fetchUpsertOrdersReceived"), context, {kSupplierSite}));
    QVERIFY(f.documents().documentsOfTypes({supplier_document::received}).empty());
    f.uploadPass();
    QVERIFY(!f.documents().documentByGuid(guid));
    int deletes = 0;
    for (const auto& request : f.backend()->requestsTo(QStringLiteral("/supplierorder")))
        deletes += request.request.method == "DELETE" ? 1 : 0;
    // One delete that was refused and one that was taken. The path is also used to insert the
    // draft, so the method has to be checked before counting.
    QCOMPARE(deletes, 2);
    // Downloads once more after the delete was taken: now nothing is owed any longer, and the
    // document stays away because the backend itself has dropped it.
    awaitTask(retrieval.fetchUpsert(QStringLiteral("fetchUpsertOrdersReceived"), context, {kSupplierSite}));
    QVERIFY(f.documents().documentsOfTypes({supplier_document::received}).empty());
}

// Completion without VAT zeroes the lines' VAT before the header is written: a header that is not
// stored leaves a draft whose lines carry their VAT again.
void TestSupplierOrderService::lineVatComesBackWhenTheHeaderIsNotStored()
{
    SupplierFixture f;
    f.product("p1", 10.0);
    const auto document = f.draft(supplier_document::received, {"p1"});
    const auto line = f.documents().lineOfProduct(*document, "p1");
    QCOMPARE(line->vat.value_or(0), 1.5);
    // The callback returns without writing a header, which stands for a header that could not be
    // stored. completeDocument has to notice this from the document and undo what it did to the
    // lines.
    const SupplierProcessOutcome outcome
        = awaitTask(f.documents().completeDocument(document, false, []() -> QCoro::Task<void> { co_return; }));
    QVERIFY(!outcome.processed);
    QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::draft);
    QCOMPARE(line->vat.value_or(0), 1.5);
    // Nothing may be sent for a completion that did not take place, not even the lines that were
    // prepared for it.
    QCOMPARE(f.requestCount(QStringLiteral("/supplierorderlines")), 0);
}

void TestSupplierOrderService::heldDocumentsAreUpdatedNeverInsertedAgain()
{
    SupplierFixture f;
    f.product("p1", 2.0);
    // An incoming transfer the backend made, with a line, downloaded here.
    f.backend()->addRecord("/supplierorder",
        boost::json::object {{"guid", "t-1"}, {"sguid", "s-2"}, {"type", 5}, {"status", 0}, {"name", "TR-1"},
            {"receiving_location_guid", kSupplierSite.toStdString()}, {"sending_location_guid", "s-2"}});
    // The line comes with its own guid and points at the document through order_guid; it is
    // fetched by a second download that is given the document's guid.
    f.backend()->addRecord("/supplierorderlines",
        boost::json::object {{"guid", "t-1-a"}, {"order_guid", "t-1"}, {"line_no", 1}, {"product_guid", "p1"},
            {"qty", "4.0"}, {"sell", "2.0"}, {"cost", "8.0"}, {"vat", "1.2"}});
    auto context = std::make_shared<DetachedScreenContext>();
    RetrievalUtility retrieval;
    awaitTask(retrieval.fetchUpsert(QStringLiteral("fetchUpsertOrdersReceived"), *context));
    const auto transfer = f.documents().documentByGuid(QStringLiteral("t-1"));
    QVERIFY(transfer);
    awaitTask(retrieval.fetchUpsert(QStringLiteral("fetchUpsertOrderLines"), *context, {QStringLiteral("t-1")}));
    QCOMPARE(int(f.documents().linesOf(*transfer).size()), 1);
    f.backend()->clearRequests();
    QVERIFY(f.process(transfer).processed);
    // Both records came from the backend, so completing the transfer has to update them. A POST
    // here would insert them a second time.
    QCOMPARE(requestLine(f.backend().backend()),
        (QStringList {"PATCH /supplierorderlines", "PATCH /supplierorder", "POST /process-order"}));
    QCOMPARE(int(f.backend()->records("/supplierorder").size()), 1);
    QCOMPARE(f.heldOnhand("p1"), 4.0);
    // The sending site's stock left when its own transfer was processed there.
    QCOMPARE(f.heldOnhand("p1", "s-2"), -1.0);

    // Save Draft of a document the backend does not hold inserts it; the next one updates it.
    const auto receipt = f.draft(supplier_document::received, {"p1"});
    f.backend()->clearRequests();
    // The two sends are the same call on the same unchanged draft. What differs is that the
    // backend holds the lines and the header after the first one, so the second must go out as
    // updates.
    QVERIFY(awaitTask(f.documents().sendDraft(receipt)));
    QVERIFY(awaitTask(f.documents().sendDraft(receipt)));
    QCOMPARE(requestLine(f.backend().backend()),
        (QStringList {
            "POST /supplierorderlines", "POST /supplierorder", "PATCH /supplierorderlines", "PATCH /supplierorder"}));
}

void TestSupplierOrderService::deleteTakesTheLinesToo()
{
    SupplierFixture f;
    f.product("p1", 2.0);
    f.product("p2", 2.0);
    const auto receipt = f.draft(supplier_document::received, {"p1", "p2"});
    QVERIFY(awaitTask(f.documents().sendDraft(receipt)));
    // Makes sure the lines did reach the backend; without this the zero after the delete could be
    // true from the start.
    QCOMPARE(int(f.backend()->records("/supplierorderlines").size()), 2);
    QVERIFY(awaitTask(f.documents().deleteDocument(receipt)));
    QCOMPARE(int(f.backend()->records("/supplierorderlines").size()), 0);
    QCOMPARE(int(f.backend()->records("/supplierorder").size()), 0);
    QVERIFY(!f.documents().documentByGuid(receipt->guid));
    // The whole box can be expected empty because this receipt is the only document in the test
    // with lines.
    QCOMPARE(f.box("supplierOrderLineBox")->length(), 0);
}

void TestSupplierOrderService::downloadsFollowTheirRules()
{
    SupplierFixture f;
    // One completed document of each type from 1 to 5, all for the till's own site, so that only
    // the type can decide which of them the download keeps.
    for (int type = 1; type <= 5; ++type)
        f.backend()->addRecord("/supplierorder",
            boost::json::object {{"guid", QStringLiteral("d%1").arg(type).toStdString()},
                {"sguid", kSupplierSite.toStdString()}, {"type", type}, {"status", 1}, {"name", "X"}});
    auto context = std::make_shared<DetachedScreenContext>();
    RetrievalUtility retrieval;
    awaitTask(retrieval.fetchData(QStringLiteral("order"), *context));
    QStringList held;
    for (const auto& document : f.box("supplierOrderBox")->valuesAs<SupplierOrder>())
        held << document->guid.value_or(QString());
    // The full list skips stock received and incoming transfers: they come with their own download.
    QCOMPARE(held, (QStringList {"d1", "d3", "d4"}));
    // A document that arrives from the backend with status 1 counts as processed, while the same
    // status on a document completed at the till is only pending until the backend answers.
    for (const auto& document : f.box("supplierOrderBox")->valuesAs<SupplierOrder>())
        QCOMPARE(SupplierOrderBloc::stateOf(*document), SupplierDocumentState::processed);

    // A completion the backend has not processed is kept as the till holds it.
    f.product("p1", 1.0);
    const auto order = f.draft(supplier_document::order, {"p1"});
    // The lines are refused, so neither the header nor the processing request gets through and the
    // order stays pending.
    f.backend()->setFault("/supplierorderlines", DevBackend::statusFault(500));
    QVERIFY(!f.process(order).processed);
    f.backend()->clearFaults();
    // Gives the backend a different version under the same guid, an open one with another note. If
    // the download took it over, the completion made at the till would be lost.
    f.backend()->addRecord("/supplierorder",
        boost::json::object {{"guid", order->guid->toStdString()}, {"sguid", kSupplierSite.toStdString()}, {"type", 1},
            {"status", 0}, {"note", "the backend's"}});
    awaitTask(retrieval.fetchData(QStringLiteral("order"), *context));
    QCOMPARE(order->note, QStringLiteral("note"));
    QCOMPARE(SupplierOrderBloc::stateOf(*order), SupplierDocumentState::pending);
}

// Sends a supplier and a document note containing a name, an e-mail address and a phone number,
// then searches the captured log lines for them.
void TestSupplierOrderService::supplierDataStaysOutOfTheLog()
{
    SupplierFixture f;
    f.product("p1", 2.0);
    LogCapture log({"tuvane.backend", "tuvane.blocs", "tuvane.sync"});
    auto supplier = std::make_shared<Community>(CommunityFields {.guid = "sup-2",
        .cguid = "c-1",
        .name = "Quayside Fish",
        .email = "anna@quayside.test",
        .number = "0821234567",
        .type = "1",
        .live = "1"});
    f.box("communityBox")->add(supplier);
    awaitTask(service<CommunityBloc>().createSupplierConveyan(supplier));
    const auto document = f.draft(supplier_document::received, {"p1"});
    awaitTask(f.documents().updateSupplierOrder(QStringLiteral("Call Anna on 0821234567"), QStringLiteral("INV"), 0,
        QStringLiteral("sup-2"), document, 2, 0.3, {.receivingLocationGuid = kSupplierSite}));
    QVERIFY(awaitTask(f.documents().sendDraft(document)));
    // Proves that the capture works and that an answer was logged. With an empty log the checks
    // below would pass without showing anything.
    QVERIFY(log.anyStartsWith(QStringLiteral("API call status: 201, Response: ")));
    for (const QString& line : log.lines()) {
        QVERIFY2(!line.contains(QLatin1String("0821234567")), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("Quayside")), qPrintable(line));
        QVERIFY2(!line.contains(QLatin1String("anna@")), qPrintable(line));
    }
}

void TestSupplierOrderService::standInMovesStockOfSalesOncePerLine()
{
    SupplierFixture f;
    f.backendOnhand("p1", 10);
    f.backendOnhand("p2", 10);
    auto client = createPerformanceHttpClient();
    const auto send = [&](const QString& path, FormFields form) {
        return awaitTask(writeThrough(*client, WriteVerb::post, path, std::move(form))).succeeded;
    };
    // A sale of 2 + 1 (and a composite whose stock is its component's), posted lines first.
    QVERIFY(send("/basketlines", {{"guid", "l1"}, {"basket_guid", "b1"}, {"product_guid", "p1"}, {"qty", "2.0"}}));
    // l2 is the composite, and the next line names it as its parent. The stock that goes down is
    // the component's: p2 falls from 10 to 9.
    QVERIFY(send("/basketlines", {{"guid", "l2"}, {"basket_guid", "b1"}, {"product_guid", "combo"}, {"qty", "1.0"}}));
    QVERIFY(send("/basketlines",
        {{"guid", "l3"}, {"basket_guid", "b1"}, {"product_guid", "p2"}, {"qty", "1.0"}, {"parent_guid", "l2"}}));
    QCOMPARE(f.heldOnhand("p1"), 10.0);
    // The lines alone moved nothing. This basket completes the sale and books the lines that were
    // waiting for it: p1 goes from 10 to 8.
    QVERIFY(send("/baskets", {{"guid", "b1"}, {"sguid", kSupplierSite}, {"status", "3"}}));
    QCOMPARE(f.heldOnhand("p1"), 8.0);
    QCOMPARE(f.heldOnhand("p2"), 9.0);
    QCOMPARE(f.heldOnhand("combo"), -1.0);
    // Sent again (an update, a retry): nothing moves twice.
    QVERIFY(send("/baskets", {{"guid", "b1"}, {"sguid", kSupplierSite}, {"status", "3"}}));
    QVERIFY(send("/basketlines", {{"guid", "l1"}, {"basket_guid", "b1"}, {"product_guid", "p1"}, {"qty", "2.0"}}));
    QCOMPARE(f.heldOnhand("p1"), 8.0);
    // A refund's negative quantities come back; an open basket moves nothing.
    QVERIFY(send("/baskets", {{"guid", "r1"}, {"sguid", kSupplierSite}, {"status", "3"}}));
    // Here the basket was sent first, so the line moves stock as it arrives. Taking away -2 brings
    // p1 from 8 back to 10.
    QVERIFY(send("/basketlines", {{"guid", "rl1"}, {"basket_guid", "r1"}, {"product_guid", "p1"}, {"qty", "-2.0"}}));
    QCOMPARE(f.heldOnhand("p1"), 10.0);
    QVERIFY(send("/baskets", {{"guid", "o1"}, {"sguid", kSupplierSite}, {"status", "1"}}));
    QVERIFY(send("/basketlines", {{"guid", "ol1"}, {"basket_guid", "o1"}, {"product_guid", "p1"}, {"qty", "5.0"}}));
    QCOMPARE(f.heldOnhand("p1"), 10.0);
}

void TestSupplierOrderService::onhandPostCarriesTheNewLevel()
{
    SupplierFixture f;
    auto record = std::make_shared<Onhand>(OnhandFields {.sguid = kSupplierSite,
        .productGuid = "p1",
        .onhandQty = 9.0,
        .checked = 1,
        .createdAt = QDateTime::currentDateTime()});
    f.box("onhandBox")->add(record);
    awaitTask(service<OnhandBloc>().updateOnhandConveyan(record));
    // The last request is taken because the post may follow a read of the current level on the
    // same path.
    const auto sent = f.backend()->requestsTo("/onhand").back().form;
    QCOMPARE(sent, TextPairs({{"sguid", kSupplierSite}, {"pguid", "p1"}, {"onhand", "9.0"}, {"checked", "1"}}));
    QVERIFY(record->isUploaded);
    QCOMPARE(f.heldOnhand("p1"), 9.0);
}

// Stock owed to the backend (a void's items back) is posted while a receipt of the same product
// is processed, and the post's read of the level is answered late. The receipt's movement lands
// before the read or after the post, never between them: both stand at the backend.
void TestSupplierOrderService::receiptProcessedWhileOwedStockIsPostedKeepsBoth()
{
    SupplierFixture f;
    f.product("p1", 12.5);
    f.backendOnhand("p1", 10);
    const auto record = std::make_shared<Onhand>(OnhandFields {.sguid = kSupplierSite,
        .productGuid = "p1",
        .onhandQty = 10,
        .createdAt = QDateTime::currentDateTime(),
        .updatedAt = QDateTime::currentDateTime()});
    // The record starts out as already uploaded and synced, so the only thing left to send is the
    // 2 owed just below.
    record->isUploaded = true;
    record->isSynced = true;
    f.box("onhandBox")->add(record);
    const auto document = f.draft(supplier_document::received, {"p1"}, 3);
    OnhandBloc& stock = service<OnhandBloc>();
    stock.owe(record, 2);

    // Only the GET is answered late, by 200 ms. That stretches the time between reading the level
    // and posting the new one, which is where a receipt's movement could be lost.
    DevBackend::Fault late = DevBackend::fault(DevBackend::FaultKind::lateReply);
    late.delayMs = 200;
    late.method = "GET";
    f.backend()->setFault("/onhand", late);
    // Started without waiting, so that the read is still open while the receipt is processed in
    // the next statement.
    QCoro::Task<void> posting = stock.updateOnhandConveyan(record);
    const SupplierProcessOutcome outcome = f.process(document);
    QVERIFY2(outcome.processed, qPrintable(outcome.error));
    awaitTask(std::move(posting));
    // Late answers must all have been given before the fault is cleared and the levels are read,
    // or the checks could run ahead of them.
    QTRY_COMPARE_WITH_TIMEOUT(f.backend()->pendingLateAnswers(), 0, 5000);
    f.backend()->clearFaults();

    // 10 + 3 received + 2 owed. Had the receipt landed between the read and the post, the post
    // would have written 10 + 2 = 12 over the 13, and the 3 would be gone.
    QCOMPARE(f.heldOnhand("p1"), 15.0);
    QCOMPARE(f.backend()->stockMovesOfOrder(*document->guid), 1);
    // Once posted, the owed quantity has to be used up, or the next upload would add the 2 again.
    QCOMPARE(stock.owedOf(*record), 0.0);
    QVERIFY(record->isUploaded);
}

QTEST_MAIN(TestSupplierOrderService)
// A processed document's editor is titled with its name, and with its kind's words where it has none.
void TestSupplierOrderService::processedTitles_data()
{
    QTest::addColumn<qint64>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("title");
    QTest::newRow("order") << supplier_document::order << "SO-7"
                           << "Stock Order (SO-7)";
    // The kind's words appear twice on purpose: once as the title, and once in the brackets where
    // the missing name would stand.
    QTest::newRow("unnamed order") << supplier_document::order << ""
                                   << "Stock Order (Stock Order)";
    QTest::newRow("return") << supplier_document::return_ << "SR-2"
                            << "Stock Return (SR-2)";
    QTest::newRow("unnamed return") << supplier_document::return_ << ""
                                    << "Stock Return (Stock Return)";
    QTest::newRow("unnamed transfer") << supplier_document::transfer << ""
                                      << "Stock Transfer (Stock Transfer)";
}

void TestSupplierOrderService::processedTitles()
{
    QFETCH(qint64, type);
    QFETCH(QString, name);
    QFETCH(QString, title);
    SupplierFixture f;
    const auto document = f.draft(type);
    // The rows write "no name" as an empty text, but the document has to hold no name at all,
    // which is a different value from an empty one.
    document->name = name.isEmpty() ? std::nullopt : std::optional<QString>(name);
    // Sets by hand what completion would set, the status and the creation time, since the title
    // needs no exchange with the backend.
    document->status = 1;
    document->createdAt = QDateTime::currentDateTime();
    document->save();
    // Every type other than order and return falls through to the transfer editor; the rows use
    // only these three.
    const SupplierEditorKind kind = type == supplier_document::order ? SupplierOrderEditorScreen::kind()
        : type == supplier_document::return_                         ? SupplierReturnEditorScreen::kind()
                                                                     : StockTransferEditorScreen::kind();
    SupplierDocumentEditor editor(kind, document, {}, {});
    QCOMPARE(editor.title(), title);
}

#include "test_supplier_order_service.moc"
