// The sales reports on the whole application: two sales at the till, then the Reports tab shows
// them in the Sales Summary, the Daily Summary (in the reply's day order) and the Audit, and the
// exports are real files that outside readers open.

#include "../e2e/e2e_fixture.h"

#include "app/upload_pass.h"
#include "backend/http_client.h"
#include "blocs/screen_context.h"
#include "components/v_popup_menu_button.h"
#include "components/v_popup_menu_item.h"
#include "flows/reports/report_utility.h"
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

} // namespace

class TestReportsE2e : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void salesAtTheTillShowInTheReports();
    void aSaleNotYetUploadedIsCounted();
};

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
    QTest::qWait(int(shorter.other.count()) + 100);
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
