// The papers a sale leaves behind on a till without a receipt printer: each sale's PDF in its own
// file, numbered from the site's first sale on.

#include "../pdfs/pdf_readers.h"
#include "blocs/document_numbers.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "e2e_fixture.h"
#include "flows/till/sales_history.h"
#include "output/pdfs/pdf_mobile.h"
#include "screens/history/sale_actions.h"
#include "screens/history/sale_detail_screen.h"
#include "screens/payments/payment_documents.h"
#include "screens/till/till_dialog.h"
#include "send_what_waits.h"
#include "store/box.h"
#include "till_money_helpers.h"

#include <QtTest>

using namespace e2e;
using pdf_readers::PdfFile;

namespace {

// The till with no receipt printer: a completed sale opens its tax invoice, written to a folder of
// the test's own.
struct PaperTill
{
    PaperTill()
    {
        folders.documents = documentsDir.path();
        setPaymentDocumentOutput(PdfOutput {&folders, &opener});
    }
    ~PaperTill() { setPaymentDocumentOutput(std::nullopt); }

    bool signIn()
    {
        if (!world.signInToTheTill())
            return false;
        world.store().box(QStringLiteral("receiptPrinterBox"))->clear();
        return true;
    }

    // Espresso paid in cash through the real screens; the basket sold and the file that opened.
    std::pair<std::shared_ptr<Basket>, QString> sellAnEspresso(const QString& cash)
    {
        const auto sold = world.basket();
        if (!world.scan(QString::fromLatin1(kEspressoBarcode)))
            return {};
        TillPaymentScreen* payment = world.openPayment();
        if (!payment || !SaleWorld::choose(payment, {{"Cash", cash}}))
            return {};
        const qsizetype opened = opener.openedWithDefault.size();
        TillPaymentCompleteScreen* complete = world.complete(payment);
        if (!complete || !waitUntil([&] { return opener.openedWithDefault.size() > opened; }, 15000))
            return {};
        const QString path = opener.openedWithDefault.last();
        if (!world.done(complete, sold))
            return {};
        return {sold, path};
    }

    SaleWorld world;
    QTemporaryDir documentsDir;
    FakeFolders folders;
    FakeFileOpener opener;
};

QString fileText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return PdfFile(file.readAll()).text();
}

} // namespace

class TestTillDocuments : public QObject
{
    Q_OBJECT

private slots:
    void twoSalesKeepTwoDocumentsNumberedFromOne();
    void theInvoicesRowsAddUpToItsTotal_data();
    void theInvoicesRowsAddUpToItsTotal();
    void aCreditNoteNamesTheSaleAndAVoidTotalsNothing();
    void aSaleIsDatedWhenItWasMade_data();
    void aSaleIsDatedWhenItWasMade();
    void aVoidIsDatedWhenItWasMadeAndTheSaleKeepsItsDate();
};

// The site has sold nothing yet: the first sale is number 1, the next 2, and each has its own PDF,
// which says its own number and not the other's.
void TestTillDocuments::twoSalesKeepTwoDocumentsNumberedFromOne()
{
    PaperTill till;
    QVERIFY(till.signIn());
    int sales = 0;
    for (const auto& basket : till.world.store().box(QStringLiteral("basketBox"))->valuesAs<Basket>())
        sales += basket->status == 3 ? 1 : 0;
    QCOMPARE(sales, 0);

    const auto [first, firstPath] = till.sellAnEspresso(QStringLiteral("30"));
    QVERIFY(first);
    const auto [second, secondPath] = till.sellAnEspresso(QStringLiteral("50"));
    QVERIFY(second);

    // "S-DOO" and the till's own character at the site, kept for its numbers there.
    QVERIFY(first->documentNumber && first->documentNumber->size() == 8);
    const QString letters = first->documentNumber->section(QLatin1Char('-'), 1, 1);
    QVERIFY2(letters.startsWith(QLatin1String("DOO")) && DocNumberLedger::tillCharacters().contains(letters.right(1)),
        qPrintable(*first->documentNumber));
    const QString n1 = QStringLiteral("S-%1-1").arg(letters);
    const QString n2 = QStringLiteral("S-%1-2").arg(letters);
    QCOMPARE(first->documentNumber, std::optional<QString>(n1));
    QCOMPARE(second->documentNumber, std::optional<QString>(n2));
    QCOMPARE(QFileInfo(firstPath).fileName(), QStringLiteral("tax_invoice_%1.pdf").arg(n1));
    QCOMPARE(QFileInfo(secondPath).fileName(), QStringLiteral("tax_invoice_%1.pdf").arg(n2));
    QCOMPARE(QDir(till.documentsDir.path()).entryList(QDir::Files),
        (QStringList {"tax_invoice_" + n1 + ".pdf", "tax_invoice_" + n2 + ".pdf"}));

    const QString one = pdf_readers::squeezed(fileText(firstPath));
    const QString two = pdf_readers::squeezed(fileText(secondPath));
    QVERIFY2(one.contains(QStringLiteral("Tax Invoice (%1)").arg(n1)), qPrintable(one));
    QVERIFY(!one.contains(n2));
    QVERIFY2(two.contains(QStringLiteral("Tax Invoice (%1)").arg(n2)), qPrintable(two));
    QVERIFY(!two.contains(n1));
    // Each names what was paid for it.
    QVERIFY(one.contains(QStringLiteral("Cash Tendered 30.00")));
    QVERIFY(two.contains(QStringLiteral("Cash Tendered 50.00")));

    // The stand-in holds both sales under those numbers.
    QTRY_VERIFY_WITH_TIMEOUT(heldBasket(till.world, *first->guid) && heldBasket(till.world, *second->guid), 10000);
    QCOMPARE(jsonText(*heldBasket(till.world, *first->guid), "document_number"), n1);
    QCOMPARE(jsonText(*heldBasket(till.world, *second->guid), "document_number"), n2);
}

void TestTillDocuments::theInvoicesRowsAddUpToItsTotal_data()
{
    QTest::addColumn<QStringList>("codes");
    QTest::addColumn<QString>("before"); // the total shown before the sale discount
    QTest::addColumn<QString>("percent");
    QTest::addColumn<QStringList>("rows"); // "SKU excl vat incl", as printed
    QTest::addColumn<QString>("total"); // "excl vat incl"
    QTest::newRow("a T-shirt less 10 %") << QStringList {"6001234000035"} << "149.00"
                                         << "10" << QStringList {"TSH 1.00 116.61 17.49 134.10"}
                                         << "116.61 17.49 134.10";
    // 149.00 at 15 % and 40.00 zero-rated less 10 %: 14.90 off the one, 4.00 off the other.
    QTest::newRow("mixed rates") << QStringList {"6001234000035", "6001234000097"} << "189.00"
                                 << "10"
                                 << QStringList {"TSH 1.00 116.61 17.49 134.10", "BRD-000 1.00 36.00 0.00 36.00"}
                                 << "152.61 17.49 170.10";
    QTest::newRow("mixed rates, the water twice")
        << QStringList {"6001234000097", "6001234000028", "6001234000028"} << "70.00"
        << "15" << QStringList {"BRD-000 1.00 34.00 0.00 34.00", "WAT-500 2.00 22.17 3.33 25.50"} << "56.17 3.33 59.50";
    // The espresso's promotion takes 2.50 off its line, then the sale 10 % of the lines before
    // their discounts, 174.00: 15.12 off the T-shirt and 2.28 off the espresso. The completed sale's
    // discount holds both, the line's and the sale's: the rows carry only the sale's share.
    QTest::newRow("a promoted line and a sale discount")
        << QStringList {"6001234000035", kEspressoBarcode} << "171.50"
        << "10" << QStringList {"TSH 1.00 116.42 17.46 133.88", "ESP-001 1.00 17.58 2.64 20.22"}
        << "134.00 20.10 154.10";
    // 5 % of 5.50 and 25.00 before the espresso's promotion is 1.525 off: 1.53, the same cents in
    // the panel, every row and at the stand-in.
    QTest::newRow("a sale discount of half a cent over a promoted line")
        << QStringList {"6001234000103", kEspressoBarcode} << "28.00"
        << "5" << QStringList {"RSK-001 1.00 4.52 0.68 5.20", "ESP-001 1.00 18.50 2.77 21.27"} << "23.02 3.45 26.47";
}

// The tax invoice of a sale with a sale discount: each line's row carries its share of the
// discount and the VAT of what it was charged, and the rows add up to the TOTAL row, which is what
// the stand-in holds.
void TestTillDocuments::theInvoicesRowsAddUpToItsTotal()
{
    QFETCH(QStringList, codes);
    QFETCH(QString, before);
    QFETCH(QString, percent);
    QFETCH(QStringList, rows);
    QFETCH(QString, total);
    PaperTill till;
    // A zero-rated loaf beside the shop's 15 % products.
    till.world.backend->addRecord(QStringLiteral("/products"),
        {{"guid", "demo-product-bread"}, {"cguid", "demo-company-0001"}, {"name", "Brown Bread"}, {"sku", "BRD-000"},
            {"cost", 12.0}, {"sell", 40.0}, {"markup", 0}, {"vat", 0}, {"type", 1}, {"live", 1}, {"is_physical", 1},
            {"print_label", 0}, {"favourite", 0}, {"unit", "each"}});
    till.world.backend->addRecord(QStringLiteral("/barcodes"),
        {{"guid", "demo-barcode-bread"}, {"cguid", "demo-company-0001"}, {"sguid", "demo-site-0001"},
            {"pguid", "demo-product-bread"}, {"barcode", "6001234000097"}});
    till.world.backend->addRecord(QStringLiteral("/products"),
        {{"guid", "demo-product-rusks"}, {"cguid", "demo-company-0001"}, {"name", "Rusks"}, {"sku", "RSK-001"},
            {"cost", 2.0}, {"sell", 5.5}, {"markup", 0}, {"vat", 15}, {"type", 1}, {"live", 1}, {"is_physical", 1},
            {"print_label", 0}, {"favourite", 0}, {"unit", "each"}});
    till.world.backend->addRecord(QStringLiteral("/barcodes"),
        {{"guid", "demo-barcode-rusks"}, {"cguid", "demo-company-0001"}, {"sguid", "demo-site-0001"},
            {"pguid", "demo-product-rusks"}, {"barcode", "6001234000103"}});
    QVERIFY(till.signIn());
    const auto sold = till.world.basket();
    for (const QString& code : codes)
        QVERIFY(scanOneItem(till.world, code));
    // A promotion's answer comes after the scan: the cashier sees it before typing the discount.
    QTRY_COMPARE(till.world.till()->basketPanel()->totalLabel()->text(), before);
    QVERIFY(giveSaleDiscount(till.world, percent));
    const QString incl = total.section(QLatin1Char(' '), 2);
    QTRY_COMPARE(till.world.till()->basketPanel()->totalLabel()->text(), incl);

    TillPaymentScreen* payment = till.world.openPayment();
    QVERIFY(payment && SaleWorld::choose(payment, {{"Cash", ""}}));
    const qsizetype opened = till.opener.openedWithDefault.size();
    TillPaymentCompleteScreen* complete = till.world.complete(payment);
    QVERIFY(complete);
    QVERIFY(waitUntil([&] { return till.opener.openedWithDefault.size() > opened; }, 15000));
    const QString paper = pdf_readers::squeezed(fileText(till.opener.openedWithDefault.last()));
    QVERIFY(till.world.done(complete, sold));

    qint64 excl = 0, vat = 0, sum = 0;
    static const QRegularExpression threeAmounts(
        QStringLiteral("(-?\\d+\\.\\d\\d) (-?\\d+\\.\\d\\d) (-?\\d+\\.\\d\\d)$"));
    for (const QString& row : rows) {
        QVERIFY2(paper.contains(row), qPrintable(paper));
        const auto figures = threeAmounts.match(row);
        excl += money::cents(figures.captured(1).toDouble());
        vat += money::cents(figures.captured(2).toDouble());
        sum += money::cents(figures.captured(3).toDouble());
    }
    const QStringList totals = total.split(QLatin1Char(' '));
    QCOMPARE(money::text(excl), totals[0]);
    QCOMPARE(money::text(vat), totals[1]);
    QCOMPARE(money::text(sum), totals[2]);
    static const QRegularExpression totalRow(QStringLiteral("TOTAL (\\S+) (\\S+)"));
    const auto printed = totalRow.match(paper);
    QVERIFY2(printed.hasMatch(), qPrintable(paper));
    QCOMPARE(printed.captured(1) + QLatin1Char(' ') + printed.captured(2), totals[0] + QLatin1Char(' ') + totals[1]);
    QVERIFY2(paper.contains(
                 QRegularExpression(QStringLiteral("\\b") + QRegularExpression::escape(incl) + QStringLiteral("\\b"))),
        qPrintable(paper));

    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QTRY_VERIFY_WITH_TIMEOUT(heldBasket(till.world, *sold->guid), 10000);
    const auto held = *heldBasket(till.world, *sold->guid);
    QCOMPARE(money::text(money::cents(jsonText(held, "excl").toDouble())), totals[0]);
    QCOMPARE(money::text(money::cents(jsonText(held, "vat").toDouble())), totals[1]);
    QCOMPARE(money::text(money::cents(jsonText(held, "incl").toDouble())), totals[2]);
    // The stored discount is whole cents: the lines' and the sale's, as the rows took it.
    QCOMPARE(jsonText(held, "discount").toDouble(), sold->discount.value_or(-1));
    QCOMPARE(money::amount(money::cents(sold->discount)), sold->discount.value_or(-1));
}

// The till's clock and the stand-in's for one test, put back when it ends.
struct MovedClocks
{
    explicit MovedClocks(SaleWorld& world)
        : world(world)
    { }
    ~MovedClocks()
    {
        BasketBloc::setClock({});
        world.backend->setClock({});
    }
    void tillAt(const QDateTime& at)
    {
        BasketBloc::setClock([at] { return at; });
    }
    void backendAt(const QDateTime& at)
    {
        world.backend->setClock([at] { return at; });
    }
    SaleWorld& world;
};

QString heldCreatedAt(SaleWorld& world, const QString& guid)
{
    const auto held = heldBasket(world, guid);
    return held ? jsonText(*held, "created_at") : QString();
}

// The stand-in's date text of a local time: the site's wall clock behind a "GMT".
QString backendDate(const QDateTime& at)
{
    return QLocale::c().toString(at, QStringLiteral("ddd, dd MMM yyyy HH:mm:ss")) + QStringLiteral(" GMT");
}

void TestTillDocuments::aSaleIsDatedWhenItWasMade_data()
{
    QTest::addColumn<QString>("how");
    // Parked (and so at the backend) in the evening, taken up and paid the next morning.
    QTest::newRow("parked one day, paid the next") << "parked";
    // Paid at 23:58 with the network down; the upload after midnight keeps the day.
    QTest::newRow("made offline before midnight, sent after") << "offline";
}

void TestTillDocuments::aSaleIsDatedWhenItWasMade()
{
    QFETCH(QString, how);
    PaperTill till;
    QVERIFY(till.signIn());
    MovedClocks clocks(till.world);
    const QDate today = QDate::currentDate();
    const QDateTime evening(today, QTime(23, 58, 30));
    const QDateTime morning(today.addDays(1), QTime(0, 3, 10));
    const QDateTime paidAt = how == QLatin1String("parked") ? QDateTime(today.addDays(1), QTime(9, 15, 20)) : evening;
    VTillBasket* panel = till.world.till()->basketPanel();
    const auto sold = till.world.basket();
    QVERIFY(till.world.scan(QString::fromLatin1(kEspressoBarcode)));

    if (how == QLatin1String("parked")) {
        clocks.tillAt(evening);
        clocks.backendAt(evening);
        QVERIFY(person::press(panel, QStringLiteral("Store Sale")));
        TillDialog* asked = nullptr;
        QTRY_VERIFY((asked = TillDialog::topOf(panel)) != nullptr);
        QVERIFY(
            person::typeInto(asked->findChild<QLineEdit*>(QStringLiteral("dialogField")), QStringLiteral("table 4")));
        QVERIFY(person::press(till.world.window(), QStringLiteral("Continue")));
        QTRY_VERIFY_WITH_TIMEOUT(sold->status == std::optional<qint64>(2) && sold->isSynced, 10000);
        QCOMPARE(heldCreatedAt(till.world, *sold->guid), backendDate(evening));
        clocks.tillAt(paidAt);
        clocks.backendAt(paidAt.addSecs(2));
        QWidget* picker = nullptr;
        QTRY_VERIFY((picker = panel->control(QStringLiteral("storeSale"))) && picker->isVisible());
        QVERIFY(person::pickRow(picker, storedSaleLabel(*sold)));
        QTRY_VERIFY(till.world.basket() == sold && sold->status == std::optional<qint64>(1));
    } else {
        QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
        till.world.backend->setRefusingConnections(true);
        clocks.tillAt(paidAt);
    }

    TillPaymentScreen* payment = till.world.openPayment();
    QVERIFY(payment && SaleWorld::choose(payment, {{"Cash", ""}}));
    const qsizetype opened = till.opener.openedWithDefault.size();
    TillPaymentCompleteScreen* complete = till.world.complete(payment);
    QVERIFY(complete);
    QVERIFY(waitUntil([&] { return till.opener.openedWithDefault.size() > opened; }, 15000));
    const QString paper = pdf_readers::squeezed(fileText(till.opener.openedWithDefault.last()));
    QVERIFY(till.world.done(complete, sold));
    const QString shown = paidAt.toString(QStringLiteral("yyyy-MM-dd' at 'HH:mm:ss"));
    // Under "SALE DATE", beside the printing's own date.
    QVERIFY2(
        paper.contains(QRegularExpression(QStringLiteral("SALE DATE[^\\n]*\\n") + QRegularExpression::escape(shown))),
        qPrintable(paper));
    QCOMPARE(sold->madeAt, paidAt);

    if (how == QLatin1String("offline")) {
        QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 20000));
        QVERIFY(!heldBasket(till.world, *sold->guid)
            || jsonText(*heldBasket(till.world, *sold->guid), "status") != QLatin1String("3"));
        clocks.backendAt(morning);
        sendWhatWaits(till.world);
    } else {
        QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    }
    QTRY_COMPARE_WITH_TIMEOUT(heldCreatedAt(till.world, *sold->guid), backendDate(paidAt), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(jsonText(*heldBasket(till.world, *sold->guid), "status"), QStringLiteral("3"), 10000);
    // The till's own record of it says the same day.
    QCOMPARE(sold->createdAt.date(), paidAt.date());
}

// The refund of a sale opens its credit note, which names the invoice it corrects and its date; a
// sale voided from its page reprints as a void whose rows come to nothing.
void TestTillDocuments::aCreditNoteNamesTheSaleAndAVoidTotalsNothing()
{
    PaperTill till;
    QVERIFY(till.signIn());
    SaleActions::setDocumentOutput(PdfOutput {&till.folders, &till.opener});
    const auto [sold, invoice] = till.sellAnEspresso(QString());
    QVERIFY(sold);
    const QString number = sold->documentNumber.value_or(QString());
    QVERIFY(!number.isEmpty());

    QVERIFY(openRefund(till.world, sold));
    const auto refund = till.world.basket();
    TillPaymentScreen* payment = till.world.openPayment();
    QVERIFY(payment && SaleWorld::choose(payment, {{"Cash", ""}}));
    const qsizetype opened = till.opener.openedWithDefault.size();
    TillPaymentCompleteScreen* complete = till.world.complete(payment);
    QVERIFY(complete);
    QVERIFY(waitUntil([&] { return till.opener.openedWithDefault.size() > opened; }, 15000));
    const QString note = pdf_readers::squeezed(fileText(till.opener.openedWithDefault.last()));
    QVERIFY(till.world.done(complete, refund));
    QVERIFY2(
        note.contains(QStringLiteral("Return (") + refund->documentNumber.value_or(QString()) + ')'), qPrintable(note));
    QVERIFY2(note.contains(QStringLiteral("CREDIT FOR")), qPrintable(note));
    QVERIFY2(note.contains(QStringLiteral("Tax Invoice ") + number + QStringLiteral(" of ")
                 + QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))),
        qPrintable(note));

    // Another sale, voided from its page and printed again.
    const auto [voided, voidedInvoice] = till.sellAnEspresso(QStringLiteral("50"));
    QVERIFY(voided);
    QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(till.world.till(), voided);
    QVERIFY(detail);
    QTRY_VERIFY(detail->actionNames().contains(QStringLiteral("Void")));
    detail->runAction(QStringLiteral("Void"));
    TillDialog* confirm = nullptr;
    QTRY_VERIFY((confirm = TillDialog::topOf(till.world.till())) != nullptr);
    QVERIFY(person::press(confirm, QStringLiteral("Void")));
    TillDialog* question = nullptr;
    QTRY_VERIFY((question = TillDialog::topOf(till.world.till())) && question != confirm);
    QVERIFY(person::press(question, QStringLiteral("No, discard items")));
    QTRY_COMPARE(voided->status, std::optional<qint64>(4));
    const qsizetype before = till.opener.openedWithDefault.size();
    QTRY_VERIFY(detail && detail->actionNames().contains(QStringLiteral("Print")));
    detail->runAction(QStringLiteral("Print"));
    QVERIFY(waitUntil([&] { return till.opener.openedWithDefault.size() > before; }, 15000));
    const QString paper = pdf_readers::squeezed(fileText(till.opener.openedWithDefault.last()));
    detail->close_();
    SaleActions::setDocumentOutput(std::nullopt);
    QVERIFY2(
        paper.contains(QStringLiteral("Void (") + voided->documentNumber.value_or(QString()) + ')'), qPrintable(paper));
    QVERIFY2(!paper.contains(QStringLiteral("Tax Invoice (")), qPrintable(paper));
    QVERIFY2(paper.contains(QRegularExpression(QStringLiteral("TOTAL 0\\.00 0\\.00"))), qPrintable(paper));
    // The tenders and their reversals come to the tendered total of nothing.
    static const QRegularExpression tendered(QStringLiteral("Tendered (-?\\d+\\.\\d\\d)"));
    qint64 tenders = 0;
    for (auto match = tendered.globalMatch(paper); match.hasNext();)
        tenders += money::parseCents(match.next().captured(1));
    QCOMPARE(tenders, 0);
    QVERIFY2(paper.contains(QStringLiteral("Tendered Total 0.00")), qPrintable(paper));
}

// A sale parked late one evening shows that time in the stored-sales picker, not its last change;
// paid at 23:58:30 and voided from its page the next morning, the void's records and its printed
// document carry the morning, while the sale keeps its evening in History and at the stand-in.
void TestTillDocuments::aVoidIsDatedWhenItWasMadeAndTheSaleKeepsItsDate()
{
    PaperTill till;
    QVERIFY(till.signIn());
    SaleActions::setDocumentOutput(PdfOutput {&till.folders, &till.opener});
    MovedClocks clocks(till.world);
    const QDate today = QDate::currentDate();
    const QDateTime parkedAt(today, QTime(21, 40, 5));
    const QDateTime soldAt(today, QTime(23, 58, 30));
    const QDateTime voidedAt(today.addDays(1), QTime(9, 15, 20));
    VTillBasket* panel = till.world.till()->basketPanel();

    // Parked in the evening; the picker, opened later, says when.
    const auto parked = till.world.basket();
    QVERIFY(till.world.scan(QString::fromLatin1(kWaterBarcode)));
    clocks.tillAt(parkedAt);
    QVERIFY(person::press(panel, QStringLiteral("Store Sale")));
    TillDialog* asked = nullptr;
    QTRY_VERIFY((asked = TillDialog::topOf(panel)) != nullptr);
    QVERIFY(person::typeInto(asked->findChild<QLineEdit*>(QStringLiteral("dialogField")), QStringLiteral("table 9")));
    QVERIFY(person::press(till.world.window(), QStringLiteral("Continue")));
    QTRY_VERIFY_WITH_TIMEOUT(parked->status == std::optional<qint64>(2) && parked->isSynced, 10000);
    QWidget* picker = nullptr;
    QTRY_VERIFY((picker = panel->control(QStringLiteral("storeSale"))) && picker->isVisible());
    auto* dropdown = qobject_cast<SearchableDropdown*>(picker);
    if (!dropdown)
        dropdown = picker->findChild<SearchableDropdown*>();
    QVERIFY(dropdown);
    QWidget* face = dropdown->face() ? dropdown->face() : dropdown;
    QTest::mouseClick(face, Qt::LeftButton, {}, QPoint(20, face->height() / 2));
    const QString parkedLine = QStringLiteral("Date: ") + parkedAt.toString(QStringLiteral("d/M/yyyy H:m"));
    const auto shownLines = [&] {
        QStringList texts;
        if (dropdown->openCard()) {
            for (QLabel* label : dropdown->openCard()->findChildren<QLabel*>())
                texts << label->text();
        }
        return texts;
    };
    QTRY_VERIFY2(shownLines().contains(parkedLine), qPrintable(shownLines().join(QLatin1Char('\n'))));
    QTest::keyClick(dropdown->openCard(), Qt::Key_Escape);
    QTRY_VERIFY(!dropdown->openCard());

    // Sold at 23:58:30.
    clocks.tillAt(soldAt);
    clocks.backendAt(soldAt);
    const auto [sold, invoice] = till.sellAnEspresso(QString());
    QVERIFY(sold);
    QCOMPARE(sold->madeAt, soldAt);
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));

    // Voided from its page the next morning, and printed again.
    clocks.tillAt(voidedAt);
    clocks.backendAt(voidedAt.addSecs(3));
    QPointer<SaleDetailScreen> detail = SaleDetailScreen::open(till.world.till(), sold);
    QVERIFY(detail);
    QTRY_VERIFY(detail->actionNames().contains(QStringLiteral("Void")));
    detail->runAction(QStringLiteral("Void"));
    TillDialog* confirm = nullptr;
    QTRY_VERIFY((confirm = TillDialog::topOf(till.world.till())) != nullptr);
    QVERIFY(person::press(confirm, QStringLiteral("Void")));
    TillDialog* question = nullptr;
    QTRY_VERIFY((question = TillDialog::topOf(till.world.till())) && question != confirm);
    QVERIFY(person::press(question, QStringLiteral("No, discard items")));
    QTRY_COMPARE(sold->status, std::optional<qint64>(4));
    const qsizetype before = till.opener.openedWithDefault.size();
    QTRY_VERIFY(detail && detail->actionNames().contains(QStringLiteral("Print")));
    detail->runAction(QStringLiteral("Print"));
    QVERIFY(waitUntil([&] { return till.opener.openedWithDefault.size() > before; }, 15000));
    const QString paper = pdf_readers::squeezed(fileText(till.opener.openedWithDefault.last()));
    detail->close_();
    SaleActions::setDocumentOutput(std::nullopt);
    const QString format = QStringLiteral("yyyy-MM-dd' at 'HH:mm:ss");
    QVERIFY2(paper.contains(QStringLiteral("Void (")), qPrintable(paper));
    QVERIFY2(paper.contains(voidedAt.toString(format)), qPrintable(paper));
    QVERIFY2(!paper.contains(soldAt.toString(format)), qPrintable(paper));

    // The void and its reversals carry its time; the sale keeps its own.
    QCOMPARE(sold->voidedAt, voidedAt);
    QCOMPARE(sold->madeAt, soldAt);
    QCOMPARE(saleDateText(*sold), soldAt.toString(format));
    int reversals = 0;
    for (const auto& tender : tendersOf(*sold->guid)) {
        if (money::cents(tender->amount) < 0) {
            ++reversals;
            QCOMPARE(tender->updatedAt, voidedAt);
        }
    }
    QVERIFY(reversals >= 1);
    QVERIFY(waitUntil([] { return PaymentWrites::instance().isIdle(); }, 10000));
    QTRY_COMPARE_WITH_TIMEOUT(jsonText(*heldBasket(till.world, *sold->guid), "status"), QStringLiteral("4"), 10000);
    QCOMPARE(heldCreatedAt(till.world, *sold->guid), backendDate(soldAt));
}

QTEST_MAIN(TestTillDocuments)
#include "test_till_documents.moc"
