// The sales reports on the whole application: two sales at the till, then the Reports tab shows
// them in the Sales Summary, the Daily Summary (in the reply's day order) and the Audit, and the
// exports are real files that outside readers open. Sales whose VAT rounds one way per line and
// another per rate, one with a trade discount and one with a card payment reversed read in every
// report as on their tax invoices.

#include "../e2e/e2e_fixture.h"
#include "../e2e/till_money_helpers.h"
#include "../pdfs/pdf_readers.h"

#include "app/upload_pass.h"
#include "backend/http_client.h"
#include "blocs/screen_context.h"
#include "components/v_date_dialogs.h"
#include "components/v_date_selection.h"
#include "components/v_popup_menu_button.h"
#include "components/v_popup_menu_item.h"
#include "flows/reports/report_utility.h"
#include "output/pdfs/pdf_mobile.h"
#include "screens/payments/payment_documents.h"
#include "screens/reports/report_table.h"
#include "screens/reports/reports_screen.h"
#include "screens/reports/sales/reports_sales_manage_screen.h"
#include "screens/reports/sales/sales_audit_screen.h"
#include "screens/reports/sales/sales_daily_summary_screen.h"
#include "screens/reports/sales/sales_summary_screen.h"
#include "screens/reports/sales/v_basket_card.h"

#include <QProcess>
#include <QWidgetAction>

using namespace e2e;

namespace {

bool chooseFromExportMenu(ReportScreenBase* report, const QString& label)
{
    VPopupMenuButton* button = report->exportMenu();
    if (!button)
        return false;
    QTest::mouseClick(button, Qt::LeftButton);
    QMenu* menu = button->openMenu();
    if (!menu)
        return false;
    for (QAction* action : menu->actions()) {
        auto* entry = static_cast<VPopupMenuEntry*>(static_cast<QWidgetAction*>(action)->defaultWidget());
        if (entry->labelText() == label) {
            entry->click();
            return true;
        }
    }
    return false;
}

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(20000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

QString query(const DevBackend::RecordedRequest& recorded)
{
    return QString::fromLatin1(recorded.request.target);
}

// What a sale's tax invoice states: its TOTAL row's excl and VAT, and what was paid less the change.
struct Invoice
{
    QString number;
    qint64 excl = 0;
    qint64 vat = 0;
    qint64 incl = 0;
};

std::optional<Invoice> readInvoice(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QString paper = pdf_readers::squeezed(pdf_readers::PdfFile(file.readAll()).text());
    static const QRegularExpression totalRow(QStringLiteral("TOTAL (-?[\\d.]+) (-?[\\d.]+)"));
    static const QRegularExpression tendered(QStringLiteral("Tendered Total (-?[\\d.]+)"));
    static const QRegularExpression change(QStringLiteral("Change (-?[\\d.]+)"));
    static const QRegularExpression number(QStringLiteral("\\bS-[\\w-]+"));
    const auto total = totalRow.match(paper);
    const auto paid = tendered.match(paper);
    const auto back = change.match(paper);
    if (!total.hasMatch() || !paid.hasMatch() || !back.hasMatch()) {
        qWarning("an invoice without its totals:\n%s", qPrintable(paper));
        return std::nullopt;
    }
    Invoice invoice;
    invoice.number = number.match(paper).captured(0);
    invoice.excl = money::cents(total.captured(1).toDouble());
    invoice.vat = money::cents(total.captured(2).toDouble());
    invoice.incl = money::cents(paid.captured(1).toDouble()) + money::cents(back.captured(1).toDouble());
    return invoice;
}

// A tap on the date field, the two days tapped in its calendar, and "OK".
bool pickRange(VDatePickerField* field, const QDate& first, const QDate& last)
{
    if (!field || !person::click(field))
        return false;
    auto* dialog = qobject_cast<VDateRangeDialog*>(field->openDialog());
    if (!dialog || !QTest::qWaitForWindowExposed(dialog))
        return false;
    dialog->calendar()->pick(first);
    dialog->calendar()->pick(last);
    return person::press(dialog, QStringLiteral("OK"));
}

QStringList labelsOf(QWidget* root)
{
    QStringList out;
    for (QLabel* label : root->findChildren<QLabel*>())
        out << label->text();
    return out;
}

} // namespace

class TestReportsE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void salesAtTheTillShowInTheReports();
    void aSaleNotYetUploadedIsCounted();
    void theReportsReadAsTheInvoices();
};

// Sales through the real screens on a till that opens each sale's tax invoice: 331.00 in three
// lines, twice (VAT 43.17 on the invoice, 43.16 line by line), three lines of 0.50 (0.20, not
// 0.21), Harbour Cafe's trade discount, and water paid in part by card, the payment left (the card
// reversed) and paid again in cash. The Sales Summary, the Audit and the Daily Summary show what
// the invoices state, to the cent; the stand-in holds the same figures; a new range reloads.
void TestReportsE2e::theReportsReadAsTheInvoices()
{
    SaleWorld world;
    QTemporaryDir documents;
    FakeFolders folders;
    folders.documents = documents.path();
    folders.downloads = documents.path();
    FakeFileOpener opener;
    setPaymentDocumentOutput(PdfOutput {&folders, &opener});
    ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(100));
    auto restore = qScopeGuard([] {
        setPaymentDocumentOutput(std::nullopt);
        ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(2000));
    });
    struct Extra
    {
        const char* name;
        const char* barcode;
        double sell;
    };
    const Extra extras[] = {{"Tea Towel", "6001234000101", 10.0}, {"Apron", "6001234000102", 11.0},
        {"Coffee Grinder", "6001234000103", 310.0}, {"Mint", "6001234000104", 0.5}, {"Toffee", "6001234000105", 0.5},
        {"Lolly", "6001234000106", 0.5}};
    int n = 0;
    for (const Extra& extra : extras) {
        const std::string guid = "e2e-extra-" + std::to_string(++n);
        world.backend->addRecord(QStringLiteral("/products"),
            {{"guid", guid}, {"cguid", "demo-company-0001"}, {"name", extra.name}, {"sku", "EXT-" + std::to_string(n)},
                {"cost", 0.2}, {"sell", extra.sell}, {"markup", 0}, {"vat", 15}, {"type", 1}, {"live", 1},
                {"is_physical", 1}, {"print_label", 0}, {"favourite", 0}, {"unit", "each"},
                {"category_id", "demo-category-bakery"}});
        world.backend->addRecord(QStringLiteral("/barcodes"),
            {{"guid", guid + "-barcode"}, {"cguid", "demo-company-0001"}, {"sguid", "demo-site-0001"}, {"pguid", guid},
                {"barcode", extra.barcode}});
    }
    world.backend->addRecord(QStringLiteral("/barcodes"),
        {{"guid", "e2e-croissant-barcode"}, {"cguid", "demo-company-0001"}, {"sguid", "demo-site-0001"},
            {"pguid", "demo-product-croissant"}, {"barcode", "6001234000110"}});
    QVERIFY(world.signInToTheTill());
    world.store().box(QStringLiteral("receiptPrinterBox"))->clear();

    std::vector<Invoice> invoices;
    std::vector<std::shared_ptr<Basket>> sold;
    // Paid in cash, the amount offered; the invoice that opened.
    const auto payInCash = [&]() -> bool {
        const auto basket = world.basket();
        TillPaymentScreen* payment = world.openPayment();
        if (!payment || !SaleWorld::choose(payment, {{"Cash", ""}}))
            return false;
        const qsizetype opened = opener.openedWithDefault.size();
        TillPaymentCompleteScreen* complete = world.complete(payment);
        if (!complete || !waitUntil([&] { return opener.openedWithDefault.size() > opened; }, 15000))
            return false;
        const auto invoice = readInvoice(opener.openedWithDefault.last());
        if (!invoice || !world.done(complete, basket))
            return false;
        invoices.push_back(*invoice);
        sold.push_back(basket);
        return true;
    };

    // Twice, so that the day's VAT would be off even where the other sales round the other way.
    for (int twice = 0; twice < 2; ++twice) {
        for (const char* code : {"6001234000101", "6001234000102", "6001234000103"})
            QVERIFY(world.scan(QString::fromLatin1(code)));
        QVERIFY(payInCash());
        QCOMPARE(invoices.back().vat, 4317);
        QCOMPARE(invoices.back().excl, 28783);
    }

    for (const char* code : {"6001234000104", "6001234000105", "6001234000106"})
        QVERIFY(world.scan(QString::fromLatin1(code)));
    QVERIFY(payInCash());
    QCOMPARE(invoices.back().vat, 20);

    QVERIFY(world.scan(QStringLiteral("6001234000110")));
    QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)));
    QVERIFY(person::pickRow(world.till()->basketPanel()->customerPicker(), QStringLiteral("Harbour Cafe")));
    const auto allAtTheTradeDiscount = [&] {
        const auto lines = world.lines();
        return std::all_of(lines.begin(), lines.end(),
            [](const auto& line) { return line->discountPercentage == std::optional(5.0); });
    };
    QTRY_VERIFY_WITH_TIMEOUT(allAtTheTradeDiscount(), 10000);
    QVERIFY(payInCash());

    // Water: 5.00 by card, the payment left (the card reversed), then paid in cash.
    QVERIFY(world.scan(QString::fromLatin1(kWaterBarcode)));
    {
        TillPaymentScreen* payment = world.openPayment();
        QVERIFY(payment);
        QVERIFY(SaleWorld::choose(payment, {{"PAX", "5.00"}}));
        QVERIFY(person::click(payment->mainButton()));
        QTRY_COMPARE_WITH_TIMEOUT(payment->session().totalPaidCents(), 500, 10000);
        const qsizetype openedBefore = opener.openedWithDefault.size();
        QVERIFY(person::click(payment->findChild<QWidget*>(QStringLiteral("backButton"))));
        TillPaymentCompleteScreen* cancelled = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((cancelled = openModal<TillPaymentCompleteScreen>(world.window())) != nullptr, 10000);
        QCOMPARE(cancelled->titleText(), QStringLiteral("Cancelled"));
        // Receipts print themselves here, the cancelled payment's too: it opens before the cash
        // payment's invoice is looked for, not in its place on a slow machine.
        QVERIFY(waitUntil([&] { return opener.openedWithDefault.size() > openedBefore; }, 15000));
        QVERIFY(person::click(cancelled->findChild<QWidget*>(QStringLiteral("doneButton"))));
        QTRY_VERIFY_WITH_TIMEOUT(!openModal<TillPaymentCompleteScreen>(world.window()), 10000);
    }
    QVERIFY(payInCash());
    const QString reversedSale = sold.back()->guid.value_or(QString());
    const auto heldAsVoid = [&] {
        for (const auto& record : world.backend->records(QStringLiteral("/tenders"))) {
            if (jsonText(record, "basket_guid") == reversedSale && jsonText(record, "title") == QLatin1String("PAX")
                && !jsonText(record, "deleted_at").isEmpty())
                return true;
        }
        return false;
    };
    QTRY_VERIFY_WITH_TIMEOUT(heldAsVoid(), 15000);

    // What the stand-in holds of each sale is what its invoice states.
    qint64 excl = 0, vat = 0, incl = 0;
    for (size_t i = 0; i < sold.size(); ++i) {
        QTRY_VERIFY_WITH_TIMEOUT(heldBasket(world, *sold[i]->guid), 15000);
        const auto held = *heldBasket(world, *sold[i]->guid);
        QCOMPARE(money::cents(jsonText(held, "excl").toDouble()), invoices[i].excl);
        QCOMPARE(money::cents(jsonText(held, "vat").toDouble()), invoices[i].vat);
        QCOMPARE(money::cents(jsonText(held, "incl").toDouble()), invoices[i].incl);
        QCOMPARE(invoices[i].excl + invoices[i].vat, invoices[i].incl);
        excl += invoices[i].excl;
        vat += invoices[i].vat;
        incl += invoices[i].incl;
    }
    for (const auto& basket : sold)
        QTRY_COMPARE_WITH_TIMEOUT(
            world.held(*basket->guid).lines, int(service<BasketBloc>().linesOf(*basket).size()), 15000);

    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    main->onTabSelected(4);
    auto* hub = qobject_cast<ReportsScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    auto* section = qobject_cast<ReportsSalesManageScreen*>(hub->content());
    QVERIFY(section);
    auto* summary = qobject_cast<SalesSummaryScreen*>(section->reportScreen());
    QVERIFY(summary);
    QTRY_VERIFY_WITH_TIMEOUT(summary->hasLoadedOnce() && !summary->isLoading() && summary->table(), 10000);
    const auto totalsRow = [](VReportTable* table) { return table->rowTexts(table->reportModel()->rowCount() - 1); };
    QCOMPARE(totalsRow(summary->table()).at(0), QStringLiteral("Total"));
    QCOMPARE(totalsRow(summary->table()).at(4), money::text(excl));
    QCOMPARE(totalsRow(summary->table()).at(5), money::text(vat));
    QCOMPARE(totalsRow(summary->table()).at(6), money::text(incl));

    // A range without the sales: the report reloads for it, without the refresh button.
    const QDate today = QDate::currentDate();
    const int asked = int(world.backend->requestsTo(QStringLiteral("/sales_report")).size());
    QVERIFY(pickRange(section->dateField(), today.addDays(-3), today.addDays(-2)));
    QTRY_VERIFY_WITH_TIMEOUT(!summary->isLoading() && summary->showsNoData(), 10000);
    QCOMPARE(int(world.backend->requestsTo(QStringLiteral("/sales_report")).size()), asked + 1);
    QVERIFY(pickRange(section->dateField(), today, today));
    QTRY_VERIFY_WITH_TIMEOUT(!summary->isLoading() && summary->table(), 10000);
    QCOMPARE(totalsRow(summary->table()).at(5), money::text(vat));

    // The Audit: each sale's card with its invoice's VAT and total, and no reversed card payment.
    section->selectReport(QStringLiteral("Sales Audit"));
    SalesAuditScreen* audit = nullptr;
    QTRY_VERIFY((audit = qobject_cast<SalesAuditScreen*>(section->reportScreen())) != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!audit->isLoading() && !audit->cardLists().isEmpty(), 10000);
    QTRY_COMPARE(audit->cardLists().first()->builtCount(), int(sold.size()));
    QHash<QString, QStringList> cards;
    for (QWidget* card : audit->body()->findChildren<QWidget*>(QStringLiteral("basketCard")))
        cards.insert(card->findChildren<QLabel*>().first()->text(), labelsOf(card));
    for (size_t i = 0; i < sold.size(); ++i) {
        const QString number = sold[i]->documentNumber.value_or(QString());
        QVERIFY2(cards.contains(number), qPrintable(number));
        const QStringList& shown = cards.value(number);
        QVERIFY2(shown.contains(QStringLiteral("VAT: ") + money::text(invoices[i].vat)), qPrintable(shown.join('|')));
        QVERIFY2(shown.contains(QStringLiteral("Total Incl.: ") + money::text(invoices[i].incl)),
            qPrintable(shown.join('|')));
        QVERIFY2(shown.contains(QStringLiteral("Tendered Total: ") + money::text(invoices[i].incl)),
            qPrintable(shown.join('|')));
        QVERIFY2(!shown.join('|').contains(QLatin1String("PAX")), qPrintable(shown.join('|')));
    }

    // The Daily Summary: the day's cash is what the invoices came to; no column for the card.
    section->selectReport(QStringLiteral("Sales Daily Summary"));
    SalesDailySummaryScreen* daily = nullptr;
    QTRY_VERIFY((daily = qobject_cast<SalesDailySummaryScreen*>(section->reportScreen())) != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!daily->isLoading() && daily->table(), 10000);
    QCOMPARE(
        daily->table()->headings(), (QStringList {"Date", "Sales", "Cash", "Discount", "Total", "GP Amount", "GP %"}));
    QCOMPARE(daily->table()->rowTexts(0).at(2), money::text(incl));
    QCOMPARE(daily->table()->rowTexts(0).at(4), money::text(incl));
}

// The backend refuses the till's sales for a while: the report says one sale is not in it, and
// once the sale is in, it says nothing.
void TestReportsE2e::aSaleNotYetUploadedIsCounted()
{
    SaleWorld world;
    ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(100));
    auto restore = qScopeGuard([] { ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(2000)); });
    QVERIFY(world.signInToTheTill());
    // A refused write may still have been applied: the till waits a request's time limit before
    // it asks again. A short limit keeps that wait short here.
    const RequestTimeouts before = requestTimeouts();
    auto timeouts = qScopeGuard([before] { setRequestTimeouts(before); });
    RequestTimeouts shorter = before;
    shorter.other = std::chrono::milliseconds(1500);
    setRequestTimeouts(shorter);
    world.backend->setFault(QStringLiteral("/baskets"), DevBackend::statusFault(503, "{}"));
    QString failed;
    const auto sale = world.sell({kEspressoBarcode}, {{"Cash", "30"}}, &failed);
    QVERIFY2(sale, qPrintable(failed));
    QCOMPARE(world.held(sale->guid.value_or(QString())).baskets, 0);

    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    main->onTabSelected(4);
    auto* hub = qobject_cast<ReportsScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    auto* section = qobject_cast<ReportsSalesManageScreen*>(hub->content());
    QVERIFY(section);
    auto* summary = qobject_cast<SalesSummaryScreen*>(section->reportScreen());
    QVERIFY(summary);
    QTRY_VERIFY_WITH_TIMEOUT(summary->hasLoadedOnce() && !summary->isLoading() && summary->waitingSales() == 1, 10000);
    auto* notice = summary->findChild<QLabel*>(QStringLiteral("pendingSalesNotice"));
    QVERIFY(notice && notice->isVisible());
    QVERIFY2(notice->text().startsWith(QLatin1String("1 sale made on this till is not in this report yet")),
        qPrintable(notice->text()));

    // The backend takes sales again; the next upload pass sends it, and the next view has it.
    world.backend->clearFaults();
    waitOutTheHolds();
    // A pass of the application's own may have the sale on its way already; this one sends it
    // otherwise.
    awaitTask(runUploadPass(std::make_shared<DetachedScreenContext>()));
    QTRY_COMPARE_WITH_TIMEOUT(world.held(sale->guid.value_or(QString())).baskets, 1, 30000);
    QVERIFY(summary->refreshButton());
    QTest::mouseClick(summary->refreshButton(), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!summary->isLoading() && summary->waitingSales() == 0, 10000);
    QVERIFY(!notice->isVisible());
}

void TestReportsE2e::salesAtTheTillShowInTheReports()
{
    SaleWorld world;
    QTemporaryDir downloads;
    FakeFolders folders;
    folders.downloads = downloads.path();
    ReportUtility::setFolders(&folders);
    ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(200));
    auto restore = qScopeGuard([] {
        ReportUtility::setFolders(nullptr);
        ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(2000));
    });

    QVERIFY(world.signInToTheTill());
    QString failed;
    const auto first = world.sell({kEspressoBarcode}, {{"Cash", "30"}}, &failed);
    QVERIFY2(first, qPrintable(failed));
    const auto second = world.sell({kEspressoBarcode}, {{"Cash", "50"}}, &failed);
    QVERIFY2(second, qPrintable(failed));
    QTRY_COMPARE_WITH_TIMEOUT(world.held(second->guid.value_or(QString())).baskets, 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(world.held(second->guid.value_or(QString())).lines, 1, 10000);

    // A sale of yesterday that the backend holds from another till, paid by card.
    const QDate today = QDate::currentDate();
    const QString yesterday = today.addDays(-1).toString(QStringLiteral("yyyy-MM-dd"));
    world.backend->addRecord(QStringLiteral("/baskets"),
        {{"guid", "e2e-basket-yesterday"}, {"sguid", "demo-site-0001"}, {"status", 3}, {"document_number", "S-0001"},
            {"incl", 25.0}, {"tender_total", 25.0}, {"tender_change", 0}, {"cashier", "demo-user-owner"},
            {"created_at", (yesterday + QStringLiteral(" 10:15:00")).toStdString()}});
    world.backend->addRecord(QStringLiteral("/basketlines"),
        {{"guid", "e2e-line-yesterday"}, {"basket_guid", "e2e-basket-yesterday"}, {"line_no", 1},
            {"product_guid", "demo-product-espresso"}, {"sku", "ESP-001"}, {"qty", 1}, {"cost", 8.5}, {"sell", 25.0},
            {"discount", 0}, {"vat", 15}});
    world.backend->addRecord(QStringLiteral("/tenders"),
        {{"guid", "e2e-tender-yesterday"}, {"sguid", "demo-site-0001"}, {"basket_guid", "e2e-basket-yesterday"},
            {"title", "Card"}, {"category", "1"}, {"amount", 25.0}});

    auto* main = qobject_cast<MainScreen*>(world.app().rootStack()->topScreen());
    main->onTabSelected(4);
    auto* hub = qobject_cast<ReportsScreen*>(main->currentNavigator()->firstScreen());
    QVERIFY(hub);
    QCOMPARE(hub->selectedSection(), int(ReportsScreen::sales));
    QVERIFY(hub->sidebarTitles().contains(QStringLiteral("Sales Reports")));
    QCOMPARE(hub->sidebarTitles().last(), QStringLiteral("Legacy Reports"));
    auto* section = qobject_cast<ReportsSalesManageScreen*>(hub->content());
    QVERIFY(section);
    QCOMPARE(section->selectedReport(), QStringLiteral("Sales Summary"));

    // Sales Summary: the loading panel, then the store's row and the totals.
    auto* summary = qobject_cast<SalesSummaryScreen*>(section->reportScreen());
    QVERIFY(summary);
    QTRY_VERIFY(summary->showsLoadingPanel());
    QTRY_VERIFY_WITH_TIMEOUT(!summary->isLoading() && summary->table(), 10000);
    const auto sent = world.backend->requestsTo(QStringLiteral("/sales_report"));
    QCOMPARE(sent.size(), 1);
    const QString expected = QStringLiteral("/sales_report?report_type=Sales+Summary&cguid=demo-company-0001"
                                            "&sguid=demo-site-0001&date_start=%1+00%3A00%3A00&date_end=%2+23%3A59%3A59")
                                 .arg(yesterday, today.toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(query(sent.first()), expected);
    VReportTable* table = summary->table();
    QCOMPARE(table->reportModel()->rowCount(), 2);
    QCOMPARE(table->rowTexts(0).mid(0, 2), (QStringList {"Demo Store", "3"}));
    // Two espressos today at the demo's 10% promotion (22.50) and one yesterday (25.00), with the
    // promotion's 2.50 a unit as the discount.
    QCOMPARE(table->rowTexts(0).at(6), QStringLiteral("70.00"));
    QCOMPARE(table->rowTexts(0).at(2), QStringLiteral("5.00"));
    QCOMPARE(table->rowTexts(1).at(0), QStringLiteral("Total"));

    // Export PDF and Excel: saved in the downloads folder, not opened, read back by outside readers.
    QVERIFY(chooseFromExportMenu(summary, QStringLiteral("Export PDF")));
    QTRY_VERIFY_WITH_TIMEOUT(!summary->isDownloading() && !summary->savedPath().isEmpty(), 10000);
    const QString pdf = summary->savedPath();
    QVERIFY2(QFileInfo(pdf).fileName().startsWith(QLatin1String("Sales-Summary-")), qPrintable(pdf));
    QVERIFY(pdf.endsWith(QLatin1String(".pdf")));
    const QString pdfText = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY2(
        pdfText.contains(QLatin1String("Demo Store")) && pdfText.contains(QLatin1String("70.00")), qPrintable(pdfText));
    QVERIFY(summary->openSavedButton()->isVisible());
    QVERIFY(chooseFromExportMenu(summary, QStringLiteral("Export Excel")));
    QTRY_VERIFY_WITH_TIMEOUT(!summary->isDownloading() && summary->savedPath().endsWith(QLatin1String(".xlsx")), 10000);
    const QString csv = run(QStringLiteral("xlsx2csv"), {summary->savedPath()});
    QVERIFY2(csv.contains(QLatin1String("Store,Total Sales")) && csv.contains(QLatin1String("Demo Store,3")),
        qPrintable(csv));
    QVERIFY(world.backend.last(QStringLiteral("/sales_report")).request.target.endsWith("&excel=true"));

    // Sales Daily Summary: today, then yesterday, as the reply orders them; a column per method.
    section->selectReport(QStringLiteral("Sales Daily Summary"));
    SalesDailySummaryScreen* daily = nullptr;
    QTRY_VERIFY((daily = qobject_cast<SalesDailySummaryScreen*>(section->reportScreen())) != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!daily->isLoading() && daily->table(), 10000);
    VReportTable* days = daily->table();
    // Today's cash first, then yesterday's card. The change handed back is no method of its own:
    // it comes off the cash it was given from (30 + 50 handed over for two sales of 22.50, 7.50 +
    // 27.50 back): the cash is what the sales came to.
    QCOMPARE(
        days->headings(), (QStringList {"Date", "Sales", "Cash", "Card", "Discount", "Total", "GP Amount", "GP %"}));
    QCOMPARE(days->reportModel()->rowCount(), 3);
    QCOMPARE(days->rowTexts(0).at(0), today.toString(QStringLiteral("yyyy-MM-dd")));
    QCOMPARE(days->rowTexts(0).at(2), QStringLiteral("45.00"));
    QCOMPARE(days->rowTexts(1).at(0), yesterday);
    QCOMPARE(days->rowTexts(1).at(3), QStringLiteral("25.00"));
    QCOMPARE(days->rowTexts(1).at(2), QStringLiteral("0.00"));
    QCOMPARE(days->rowTexts(2).at(0), QStringLiteral("Total"));
    QVERIFY(!query(world.backend.last(QStringLiteral("/sales_report"))).contains(QLatin1String("site_filter")));

    // Sales Audit: the signed-in store with its site filter, the sales highest number first.
    section->selectReport(QStringLiteral("Sales Audit"));
    SalesAuditScreen* audit = nullptr;
    QTRY_VERIFY((audit = qobject_cast<SalesAuditScreen*>(section->reportScreen())) != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(!audit->isLoading() && !audit->cardLists().isEmpty(), 10000);
    QVERIFY(query(world.backend.last(QStringLiteral("/sales_report"))).contains(QLatin1String("sguid=demo-site-0001")));
    QVERIFY(query(world.backend.last(QStringLiteral("/sales_report"))).endsWith(QLatin1String("&site_filter=true")));
    QTRY_COMPARE(audit->cardLists().first()->builtCount(), 3);
    const QList<QWidget*> cards = audit->body()->findChildren<QWidget*>(QStringLiteral("basketCard"));
    QCOMPARE(cards.size(), 3);
    QStringList numbers;
    for (QWidget* card : cards)
        numbers << card->findChildren<QLabel*>().first()->text();
    QVERIFY2(numbers.contains(QStringLiteral("S-0001")), qPrintable(numbers.join(QLatin1Char(','))));
    QCOMPARE(numbers.first(), second->documentNumber.value_or(QString()));
    const auto* lines = cards.first()->findChild<VReportTable*>();
    QCOMPARE(lines->reportModel()->rowCount(), 2);
    QCOMPARE(lines->rowTexts(0).at(1), QStringLiteral("Espresso\nDisc. 10%"));
}

QTEST_MAIN(TestReportsE2e)
#include "test_reports_e2e.moc"
