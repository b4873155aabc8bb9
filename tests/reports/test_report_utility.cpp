// The report service against the in-process stand-in: the exact request of every report method,
// what it does with each kind of answer, and the checks it makes before it sends or saves.

#include "backend/http_client.h"
#include "flows/reports/report_utility.h"
#include "report_endpoints.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"
#include "support/log_capture.h"
#include "support/shop_locale.h"

#include <QtTest>
#include <boost/json.hpp>

namespace {

// A value that would change a query's shape if it were pasted in: every reserved character and
// a non-ASCII letter.
const QString kAwkward = QStringLiteral("Caf\u00e9 & Bar = #1 + more");
// Form encoding of the name above: a space becomes "+", so a real plus must travel as %2B, and the
// accented letter goes out as its two UTF-8 bytes, %C3%A9. If "&" went out bare instead of as %26,
// the rest of the name would be read as a new key.
const QByteArray kAwkwardEncoded = "Caf%C3%A9+%26+Bar+%3D+%231+%2B+more";
// The stretch of the query that follows the report type in each requestTable row. Its company,
// store and dates must agree with the arguments that common() passes. It is built from
// kAwkwardEncoded, which therefore has to be defined first: globals in one source file are
// initialised in order of definition.
const QByteArray kCommon = "&cguid=company-1&sguid=" + kAwkwardEncoded
    + "&date_start=2026-03-04+00%3A00%3A00&date_end=2026-03-05+23%3A59%3A59";

using Call = std::function<QCoro::Task<ReportReply>(ReportUtility&, const ReportOptions&)>;

struct Method
{
    const char* name;
    ReportKind kind;
    Call call;
};

// Turns a report kind into the matching service call, so that one table can drive them all. It has
// no co_await or co_return, so it is an ordinary function: the switch runs at once and the caller
// awaits the task it hands back.
QCoro::Task<ReportReply> common(ReportUtility& service, ReportKind kind, const ReportOptions& options)
{
    // These three values appear again, encoded, in kCommon; change them together. For example
    // "2026-03-04 00:00:00" is expected as 2026-03-04+00%3A00%3A00.
    const QString c = QStringLiteral("company-1");
    const QString start = QStringLiteral("2026-03-04 00:00:00");
    const QString end = QStringLiteral("2026-03-05 23:59:59");
    switch (kind) {
    case ReportKind::saleSummary:
        return service.getSaleSummary(c, kAwkward, start, end, options);
    case ReportKind::saleDetailedSummary:
        return service.getSaleDetailedSummary(c, kAwkward, start, end, options);
    case ReportKind::saleDailySummary:
        return service.getSaleDailySummary(c, kAwkward, start, end, options);
    case ReportKind::salePerCustomer:
        return service.getSalePerCustomer(c, kAwkward, start, end, options);
    case ReportKind::saleAudit:
        return service.getSaleAudit(c, kAwkward, start, end, options);
    case ReportKind::inStock:
        // The extra argument is what the in-stock rows expect as the fixed key
        // &zeroquantity=false.
        return service.getInStock(c, kAwkward, start, end, QStringLiteral("false"), options);
    case ReportKind::lowStock:
        return service.getLowStock(c, kAwkward, start, end, options);
    case ReportKind::movementSummary:
        return service.getMovementSummary(c, kAwkward, start, end, options);
    case ReportKind::supplierSummary:
        return service.getSupplierSummary(c, kAwkward, start, end, options);
    case ReportKind::itemAudit:
        return service.getItemAudit(c, kAwkward, start, end, options);
    case ReportKind::topProducts:
        // No sort order is given here, and the "top products" row expects no sort_order key. The
        // top customers call below passes "value desc" and its row expects &sort_order=value+desc.
        return service.getTopProducts(c, kAwkward, start, end, std::nullopt, options);
    case ReportKind::topCustomers:
        return service.getTopCustomers(c, kAwkward, start, end, QStringLiteral("value desc"), options);
    case ReportKind::customerBalances:
        return service.getCustomerBalances(c, kAwkward, start, end, options);
    case ReportKind::customerStatement:
        // Cashier and customer are arguments of their own for this report. The cashier is the same
        // in each call and is listed among the fixed keys, while the customer comes from the row's
        // options and is listed among the optional ones.
        return service.getCustomerStatement(
            c, kAwkward, start, end, QStringLiteral("cashier-1"), options.customerGuid, options);
    case ReportKind::customerPurchaseSummary:
        return service.getCustomerPurchaseSummary(c, kAwkward, start, end, options);
    case ReportKind::customerPurchaseDetailed:
        return service.getCustomerPurchaseDetailed(c, kAwkward, start, end, options);
    }
    // Reached only by a value that matches no case. The switch has no default, which lets a
    // compiler warn when a new report kind is left out.
    throw std::logic_error("unknown report");
}

enum class Form { view, pdf, excel };

// Works on its own copy, so a row's options can be reused for all three forms. Both flags are
// assigned each time, so at most one is set in the result, whatever came in.
ReportOptions withForm(ReportOptions options, Form form)
{
    options.pdf = form == Form::pdf;
    options.excel = form == Form::excel;
    return options;
}

// The key an export adds to the query. A view adds nothing, and neither export sends the other's
// key as false.
QByteArray formKeys(Form form)
{
    return form == Form::pdf ? "&pdf=true" : (form == Form::excel ? "&excel=true" : "");
}

} // namespace

// Lets QTest::addColumn and QFETCH carry these types through QVariant. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace, and ahead of the
// test data that uses the types.
Q_DECLARE_METATYPE(ReportKind)
Q_DECLARE_METATYPE(ReportOptions)
Q_DECLARE_METATYPE(Form)

class TestReportUtility : public QObject
{
    Q_OBJECT

private:
    // Created in initTestCase and released in cleanupTestCase, so one backend serves all the
    // tests. What a test leaves in it is cleared by init.
    std::unique_ptr<BackendFixture> m_backend;
    QTemporaryDir m_dir;
    // The service is given the address of this member, so it must stay alive until cleanupTestCase
    // takes the pointer back.
    FakeFolders m_folders;
    // Read by the permission check each time it is called, so a test can refuse access by changing
    // this flag without installing another check.
    bool m_permitted = true;

    // Gives the same answer on each of the five report paths, so a test need not know which one
    // its report uses. A report served from a new path needs that path added here, or its tests
    // would not get the answer they set up.
    void answerAll(DevBackend::Fault fault)
    {
        for (const char* path :
            {"/sales_report", "/stock_report", "/movement_report", "/top_report", "/community_report"})
            (*m_backend)->setFault(QString::fromLatin1(path), fault);
    }
    // A folder that does not exist lists as empty, so this also works straight after init has
    // removed it.
    QStringList saved() const { return QDir(m_folders.downloads).entryList(QDir::Files); }

private Q_SLOTS:
    // Defined below the class. As a private slot it is still run by Qt Test as a test of its own.
    void workbooksKeepThePointInAGermanLocale();
    void initTestCase()
    {
        m_backend = std::make_unique<BackendFixture>();
        m_folders.downloads = m_dir.filePath(QStringLiteral("Downloads"));
        // Both settings are static, so they apply to each ReportUtility that a test creates later,
        // with nothing to pass to its constructor.
        ReportUtility::setFolders(&m_folders);
        ReportUtility::setPermissionCheck([this](const QString&) { return m_permitted; });
    }
    void cleanupTestCase()
    {
        // The folders pointer and the lambda's captured this both refer to this object. Both are
        // withdrawn here so that the service's static state does not outlive what it points to.
        ReportUtility::setFolders(nullptr);
        ReportUtility::setPermissionCheck({});
        m_backend.reset();
    }
    // Qt Test calls this before each test function and again before each data row, so every row
    // starts permitted, with no faults and no recorded requests.
    void init()
    {
        m_permitted = true;
        (*m_backend)->clearFaults();
        (*m_backend)->clearRequests();
        // Without this the "xlsx" row of exports would find the file saved by the "pdf" row and
        // count two instead of one.
        QDir(m_folders.downloads).removeRecursively();
    }

    // Every method, as a view and as both exports: its path, its query in order and the text a
    // failed answer raises.
    void requestTable_data()
    {
        // Column names and types must match the QFETCH lines in requestTable, and each row must
        // stream its values in this same order.
        QTest::addColumn<ReportKind>("kind");
        QTest::addColumn<ReportOptions>("options");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("typeKey");
        QTest::addColumn<QByteArray>("fixedKeys");
        QTest::addColumn<QByteArray>("optionalKeys");
        QTest::addColumn<QString>("failure");

        ReportOptions none;
        ReportOptions site;
        site.siteFilter = true;
        ReportOptions detailed;
        // Values chosen to need encoding: "cat 1" is expected as cat+1, "p&1" as p%261 and "u=1"
        // as u%3D1. With all four filters set, the row also fixes their order.
        detailed.siteFilter = true;
        detailed.categoryGuid = QStringLiteral("cat 1");
        detailed.productGuid = QStringLiteral("p&1");
        detailed.cashierGuid = QStringLiteral("u=1");
        ReportOptions customer;
        customer.customerGuid = kAwkward;
        ReportOptions movement;
        movement.movementType = QStringLiteral("Stock Received");
        movement.productGuid = QStringLiteral("p-9");
        ReportOptions stock;
        stock.categoryGuid = QStringLiteral("cat-2");
        ReportOptions stockBoth = stock;
        stockBoth.productGuid = QStringLiteral("p 3");
        ReportOptions audit;
        // Sets three filters at once, so the row shows their order as well: movement type, then
        // category, then product.
        audit.movementType = QStringLiteral("Stock Take Difference");
        audit.categoryGuid = QStringLiteral("cat-1");
        audit.productGuid = QStringLiteral("p-1");
        ReportOptions emptyCustomer;
        emptyCustomer.customerGuid = QStringLiteral("");

        // The failure text here is the one for a view. Exports raise a common text, which is
        // filled in when the rows are expanded below.
        struct Row
        {
            const char* name;
            ReportKind kind;
            ReportOptions options;
            QByteArray path;
            QByteArray type;
            QByteArray fixed;
            QByteArray optional;
            const char* failure;
        };
        // The sales-per-customer and purchase reports expect this pair of keys for a chosen
        // customer. The customer statement expects customer_guid alone, without customer_filter.
        const QByteArray cust = "&customer_filter=true&customer_guid=" + kAwkwardEncoded;
        // Some rows show what a report leaves out: "daily" is called with the store filter set,
        // yet no site_filter key is expected. The purchase reports share their failure text with
        // sales per customer, so that text alone does not tell which of them failed.
        const QList<Row> rows {
            {"summary", ReportKind::saleSummary, none, "/sales_report", "Sales+Summary", "", "",
                "Failed to load sale summary"},
            {"summary store", ReportKind::saleSummary, site, "/sales_report", "Sales+Summary", "", "&site_filter=true",
                "Failed to load sale summary"},
            {"detailed", ReportKind::saleDetailedSummary, detailed, "/sales_report", "Sales+Detailed+Summary", "",
                "&site_filter=true&category_guid=cat+1&product_guid=p%261&cashier_guid=u%3D1",
                "Failed to load sale detailed summary"},
            {"daily", ReportKind::saleDailySummary, site, "/sales_report", "Sales+Daily+Summary", "", "",
                "Failed to load sale daily summary"},
            {"per customer", ReportKind::salePerCustomer, customer, "/sales_report", "Sales+Per+Customer", "", cust,
                "Failed to load sale per customer"},
            {"audit", ReportKind::saleAudit, site, "/sales_report", "Sales+Audit", "", "&site_filter=true",
                "Failed to load sale audit"},
            {"in stock", ReportKind::inStock, stock, "/stock_report", "In+Stock", "&zeroquantity=false",
                "&category_guid=cat-2", "Failed to load in stock"},
            {"in stock both", ReportKind::inStock, stockBoth, "/stock_report", "In+Stock", "&zeroquantity=false",
                "&category_guid=cat-2&product_guid=p+3", "Failed to load in stock"},
            {"item audit every filter", ReportKind::itemAudit, audit, "/movement_report", "Item+Audit", "",
                "&movement_type=Stock+Take+Difference&category_guid=cat-1&product_guid=p-1",
                "Failed to load item audit"},
            {"supplier store", ReportKind::supplierSummary, site, "/movement_report", "Supplier+Summary", "",
                "&site_filter=true", "Failed to load supplier summary"},
            {"statement empty customer", ReportKind::customerStatement, emptyCustomer, "/community_report",
                "Customer+Statement", "&cashier_guid=cashier-1",
                "&customer_guid=", "Failed to load customer statement"},
            {"purchase detailed customer", ReportKind::customerPurchaseDetailed, customer, "/community_report",
                "Purchase+Detailed", "", cust, "Failed to load sale per customer"},
            {"low stock", ReportKind::lowStock, none, "/stock_report", "Low+Stock", "", "", "Failed to load low stock"},
            {"movement", ReportKind::movementSummary, site, "/movement_report", "Movement+Summary", "",
                "&site_filter=true", "Failed to load movement summary"},
            {"supplier", ReportKind::supplierSummary, none, "/movement_report", "Supplier+Summary", "", "",
                "Failed to load supplier summary"},
            {"item audit", ReportKind::itemAudit, movement, "/movement_report", "Item+Audit", "",
                "&movement_type=Stock+Received&product_guid=p-9", "Failed to load item audit"},
            {"top products", ReportKind::topProducts, none, "/top_report", "Top+Products", "", "",
                "Failed to load top products"},
            {"top customers", ReportKind::topCustomers, none, "/top_report", "Top+Customers", "",
                "&sort_order=value+desc", "Failed to load top customers"},
            {"balances", ReportKind::customerBalances, none, "/community_report", "Customer+Balances", "", "",
                "Failed to load customer balances"},
            {"statement", ReportKind::customerStatement, none, "/community_report", "Customer+Statement",
                "&cashier_guid=cashier-1", "", "Failed to load customer statement"},
            {"statement customer", ReportKind::customerStatement, customer, "/community_report", "Customer+Statement",
                "&cashier_guid=cashier-1", "&customer_guid=" + kAwkwardEncoded, "Failed to load customer statement"},
            {"purchase summary", ReportKind::customerPurchaseSummary, customer, "/community_report", "Purchase+Summary",
                "", cust, "Failed to load sale per customer"},
            {"purchase detailed", ReportKind::customerPurchaseDetailed, none, "/community_report", "Purchase+Detailed",
                "", "", "Failed to load sale per customer"},
        };
        // Each row becomes three tests, for instance "daily view", "daily pdf" and "daily excel".
        for (const Row& row : rows) {
            for (const Form form : {Form::view, Form::pdf, Form::excel}) {
                const char* formName = form == Form::view ? "view" : (form == Form::pdf ? "pdf" : "excel");
                // The 500 in the export text is the status that requestTable makes the backend
                // return. The two have to change together.
                const QString failure = form == Form::view ? QString::fromLatin1(row.failure)
                                                           : QStringLiteral("Failed to download the file. Status: 500");
                // The export key goes after the fixed keys and before the optional ones. A
                // customer statement as a PDF thus ends in
                // &cashier_guid=cashier-1&pdf=true&customer_guid= and the encoded customer.
                QTest::addRow("%s %s", row.name, formName)
                    << row.kind << withForm(row.options, form) << row.path << row.type << row.fixed + formKeys(form)
                    << row.optional << failure;
            }
        }
    }
    void requestTable()
    {
        QFETCH(ReportKind, kind);
        QFETCH(ReportOptions, options);
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, typeKey);
        QFETCH(QByteArray, fixedKeys);
        QFETCH(QByteArray, optionalKeys);
        QFETCH(QString, failure);
        // Failing the answer lets one call check two things: the request is still recorded, and
        // the error text is raised.
        answerAll(DevBackend::statusFault(500));

        ReportUtility service;
        // Stays empty if nothing is thrown, so a call that wrongly succeeds fails the comparison
        // below.
        QString raised;
        try {
            awaitTask(common(service, kind, options));
        } catch (const ReportError& e) {
            raised = e.message();
        }
        QCOMPARE(raised, failure);
        const auto sent = (*m_backend)->requestsTo(QString::fromLatin1(path));
        // Exactly one request, so a failed report is not tried again. The check also has to come
        // before first(), which needs a non-empty list; a failed QCOMPARE leaves the function.
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().request.method, QByteArray("GET"));
        // The whole target is compared as one string, so a missing, extra, reordered or
        // differently encoded key fails. The plain summary view expects
        // /sales_report?report_type=Sales+Summary followed by kCommon and nothing more.
        QCOMPARE(sent.first().request.target, path + "?report_type=" + typeKey + kCommon + fixedKeys + optionalKeys);
        // No headers of the service's own: no authorisation, no content type.
        QVERIFY(sent.first().request.header("Authorization").isEmpty());
        QVERIFY(sent.first().request.header("Content-Type").isEmpty());
        // A failed export must not leave a file behind either.
        QVERIFY(saved().isEmpty());
    }

    // Every report has its row, its permission and a distinct name.
    void tableIsComplete()
    {
        QSet<QString> methods;
        // Goes through the kinds by number, which relies on the enumerators running from 0 to
        // kReportKindCount - 1 without gaps.
        for (int i = 0; i < kReportKindCount; ++i) {
            const ReportRow& row = reportRow(ReportKind(i));
            // The row found for a number must carry the same number, so a row that is missing or
            // out of place shows up here.
            QCOMPARE(int(row.kind), i);
            QVERIFY(QString::fromLatin1(row.permission).endsWith(QLatin1String(" Report")));
            methods.insert(QString::fromLatin1(row.method));
        }
        // The set drops duplicates, so two reports sharing a method name would leave it smaller
        // than the count.
        QCOMPARE(methods.size(), kReportKindCount);
    }

    // A view keeps the reply's member order (days latest first, tenders as sent), and its
    // log line names the report and the count only.
    void viewKeepsOrderAndLogsNoBody()
    {
        // The days are neither ascending nor descending, and "Zapper" comes before "Cash". A
        // container that sorted its keys would give 01, 03, 05 and Cash, Zapper, and fail the
        // comparisons below.
        const QByteArray body
            = R"({"days":{"2026-03-05":{"sales":3,"tenders":{"Zapper":1,"Cash":2}},)"
              R"("2026-03-01":{"sales":1},"2026-03-03":{"sales":2}},"totals":{"note":"SECRET-CUSTOMER"}})";
        answerAll(DevBackend::statusFault(200, body));
        LogCapture log({"tuvane.reports"});
        ReportUtility service;
        const ReportReply reply = awaitTask(service.getSaleDailySummary(QStringLiteral("c"), QStringLiteral("s"),
            QStringLiteral("2026-03-01 00:00:00"), QStringLiteral("2026-03-05 23:59:59")));
        // Must come before the view is dereferenced; on failure QVERIFY returns from the test.
        QVERIFY(reply.view);
        QStringList days;
        // A boost::json object iterates in insertion order, so this loop sees the members as the
        // parser met them. The key is a view with a length, hence the explicit size.
        for (const auto& entry : reply.view->at("days").get_object())
            days << QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size()));
        QCOMPARE(days, (QStringList {"2026-03-05", "2026-03-01", "2026-03-03"}));
        QStringList tenders;
        for (const auto& entry : reply.view->at("days").at("2026-03-05").at("tenders").get_object())
            tenders << QString::fromUtf8(entry.key().data(), qsizetype(entry.key().size()));
        QCOMPARE(tenders, (QStringList {"Zapper", "Cash"}));
        // The 3 is the number of days. The body itself has only two members, "days" and "totals".
        QVERIFY2(
            log.contains(QStringLiteral("Report Sales Daily Summary: status 200, 3 items")), qPrintable(log.joined()));
        QVERIFY(!log.anyContains(QStringLiteral("SECRET-CUSTOMER")));
    }

    // Bodies a view cannot use raise the report's failure text.
    void badViewBodies_data()
    {
        // The cases fail at different points: cut-off JSON, valid JSON that is not an object, no
        // JSON at all, a success status without a body, and an error status. The last carries a
        // marker to look for in the log.
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("malformed") << 200 << QByteArray("{\"sites\": [");
        QTest::newRow("array") << 200 << QByteArray("[1,2]");
        QTest::newRow("html") << 200 << QByteArray("<html>busy</html>");
        QTest::newRow("204") << 204 << QByteArray();
        QTest::newRow("404") << 404 << QByteArray("{\"customer\":\"SECRET-CUSTOMER\"}");
    }
    void badViewBodies()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        answerAll(DevBackend::statusFault(status, body));
        LogCapture log({"tuvane.reports"});
        ReportUtility service;
        QString raised;
        try {
            awaitTask(service.getSaleAudit(
                QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("b")));
        } catch (const ReportError& e) {
            raised = e.message();
        }
        // One text for all the causes: the user is not told whether the status or the body was at
        // fault.
        QCOMPARE(raised, QStringLiteral("Failed to load sale audit"));
        // The body of a failed answer must stay out of the log too, since it can hold customer
        // data.
        QVERIFY(!log.anyContains(QStringLiteral("SECRET-CUSTOMER")));
    }

    // An export is saved under the report's name only when its bytes are what they claim to be,
    // and is never opened unasked.
    void exports_data()
    {
        QTest::addColumn<bool>("pdf");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        QTest::newRow("pdf") << true << 200 << QByteArray("%PDF-1.4\nrest") << QString();
        // A workbook is a zip archive and so begins with "PK", 3, 4. The length counts those four
        // bytes and the four of "rest".
        QTest::newRow("xlsx") << false << 200 << QByteArray("PK\x03\x04rest", 8) << QString();
        QTest::newRow("html as pdf") << true << 200 << QByteArray("<html>error</html>")
                                     << QStringLiteral("Failed to download the file: the reply is not a PDF document.");
        QTest::newRow("pdf as xlsx") << false << 200 << QByteArray("%PDF-1.4")
                                     << QStringLiteral(
                                            "Failed to download the file: the reply is not an Excel workbook.");
        QTest::newRow("empty pdf") << true << 200 << QByteArray()
                                   << QStringLiteral("Failed to download the file: the reply is not a PDF document.");
        // The body is empty as in the row above, but the status text is expected: anything the
        // service does not accept as a status is reported before the content is looked at.
        QTest::newRow("204") << true << 204 << QByteArray()
                             << QStringLiteral("Failed to download the file. Status: 204");
        QTest::newRow("500") << false << 500 << QByteArray("%PDF-")
                             << QStringLiteral("Failed to download the file. Status: 500");
    }
    void exports()
    {
        QFETCH(bool, pdf);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        answerAll(DevBackend::statusFault(status, body));
        ReportUtility service;
        ReportOptions options;
        options.pdf = pdf;
        // Exactly one of the two flags is set, so each row asks for a single export.
        options.excel = !pdf;
        QString raised;
        ReportReply reply;
        const QDateTime before = QDateTime::currentDateTime();
        try {
            reply = awaitTask(service.getSaleSummary(
                QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("b"), options));
        } catch (const ReportError& e) {
            raised = e.message();
        }
        QCOMPARE(raised, error);
        // For a refused reply the error text is not enough: nothing may have been written to the
        // folder.
        if (!error.isEmpty()) {
            QVERIFY(saved().isEmpty());
            return;
        }
        QCOMPARE(saved().size(), 1);
        const QString name = saved().first();
        QVERIFY2(name.startsWith(QLatin1String("Sales-Summary-") + before.toString(QStringLiteral("yyyy-MM-dd"))),
            qPrintable(name));
        // The time is written with underscores, as in 09_08_07, because a colon is not allowed in
        // a Windows file name. exportFileName itself returns colons, as dayTexts shows. The
        // pattern is anchored at both ends, so a suffix added to the name would fail.
        QVERIFY2(QRegularExpression(QStringLiteral("^Sales-Summary-\\d{4}-\\d\\d-\\d\\d \\d\\d_\\d\\d_\\d\\d\\.%1$")
                                        .arg(pdf ? QStringLiteral("pdf") : QStringLiteral("xlsx")))
                     .match(name)
                     .hasMatch(),
            qPrintable(name));
        QCOMPARE(reply.savedPath, QDir(m_folders.downloads).filePath(name));
        QFile file(reply.savedPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The file must hold the reply byte for byte, so nothing may be converted on the way to
        // disk.
        QCOMPARE(file.readAll(), body);
        QVERIFY(!reply.view);
    }

    // Both export options: the request goes out with both keys and nothing comes back.
    void bothExportOptions()
    {
        // The body would pass as a PDF, so the missing file is due to the two options together and
        // not to a rejected reply.
        answerAll(DevBackend::statusFault(200, "%PDF-1.4"));
        ReportUtility service;
        ReportOptions options;
        options.pdf = true;
        options.excel = true;
        const ReportReply reply = awaitTask(service.getSaleSummary(
            QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("b"), options));
        QVERIFY(!reply.view);
        QVERIFY(reply.savedPath.isEmpty());
        QVERIFY(saved().isEmpty());
        // The keys are expected next to each other, pdf first.
        QVERIFY(m_backend->last(QStringLiteral("/sales_report")).request.target.contains("&pdf=true&excel=true"));
    }

    // The service itself refuses a report the user may not see: nothing is sent.
    void refusedWithoutPermission()
    {
        m_permitted = false;
        ReportUtility service;
        QString raised;
        try {
            awaitTask(service.getSaleSummary(
                QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("b")));
        } catch (const ReportError& e) {
            raised = e.message();
        }
        QCOMPARE(raised, QStringLiteral("You do not have permission to view this report."));
        // Looks at requests to any path, not just the one this report would use.
        QVERIFY((*m_backend)->requests().isEmpty());
    }

    // A backend that never answers ends in a transport error at the report time limit.
    void hangingRequestTimesOut()
    {
        answerAll(DevBackend::fault(DevBackend::FaultKind::neverAnswer));
        // The limits are shared by the whole process, so the current ones are kept and put back.
        // Only the report limit is shortened.
        const RequestTimeouts saved = requestTimeouts();
        RequestTimeouts shorter = saved;
        shorter.report = std::chrono::milliseconds(300);
        setRequestTimeouts(shorter);
        QElapsedTimer timer;
        timer.start();
        bool transport = false;
        ReportUtility service;
        try {
            awaitTask(service.getSaleSummary(
                QStringLiteral("c"), QStringLiteral("s"), QStringLiteral("a"), QStringLiteral("b")));
        } catch (const TransportError&) {
            // Only a transport error sets the flag. A ReportError is not caught here, so a timeout
            // reported that way would fail the test.
            transport = true;
        }
        // Restored before the checks, because a failing QVERIFY returns at once and would leave
        // the short limit in force for later tests.
        setRequestTimeouts(saved);
        QVERIFY(transport);
        // Far above the 300 ms limit, so that a slow machine does not fail the test, but still a
        // bound on the wait.
        QVERIFY(timer.elapsed() < 5000);
    }

    // A range covers whole days: it starts at the first second of its first day and ends at the
    // last second of its last. The false passed to exportFileName selects the workbook, hence the
    // .xlsx ending.
    void dayTexts()
    {
        QCOMPARE(reportStartText(QDate(2026, 3, 4)), QStringLiteral("2026-03-04 00:00:00"));
        QCOMPARE(reportEndText(QDate(2026, 3, 5)), QStringLiteral("2026-03-05 23:59:59"));
        QCOMPARE(
            ReportUtility::exportFileName(ReportKind::saleAudit, false, QDateTime(QDate(2026, 3, 5), QTime(9, 8, 7))),
            QStringLiteral("Sales-Audit-2026-03-05 09:08:07.xlsx"));
    }
};

// The stand-in's workbooks are written through libxlsxwriter, which prints with the C library: in a
// German process they must still hold numbers a spreadsheet program reads.
void TestReportUtility::workbooksKeepThePointInAGermanLocale()
{
    // The test is skipped, with the reason given, where the German locale cannot be set up.
    tuvane::test::GermanCLocale german;
    if (!german.ok())
        QSKIP(qPrintable(german.why()));
    char printed[16];
    std::snprintf(printed, sizeof printed, "%.2f", 0.31);
    // Proves that the C library really prints a decimal comma now. Without this, the checks below
    // could pass in a process that was never German.
    QCOMPARE(QByteArray(printed), QByteArray("0,31"));

    // The cells are given as text and must arrive as numbers: "10.40" is expected as 10.4 and
    // "12.5%" as the fraction 0.125.
    const QByteArray workbook = reportXlsx(QStringLiteral("Sales"),
        {QStringLiteral("Product"), QStringLiteral("Sell"), QStringLiteral("GP Amount"), QStringLiteral("GP %")},
        {{QStringLiteral("Espresso"), QStringLiteral("0.31"), QStringLiteral("10.40"), QStringLiteral("12.5%")}});
    QVERIFY(!workbook.isEmpty());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sales.xlsx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(workbook);
    // Closing flushes the data, so the separate unzip process reads the complete file.
    file.close();
    QProcess unzip;
    // A workbook is a zip archive of XML parts, and -p writes the sheet's part to standard output.
    // The test therefore needs unzip on the path; if it cannot be started, the wait below returns
    // false and the test fails.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), path, QStringLiteral("xl/worksheets/sheet1.xml")});
    QVERIFY(unzip.waitForFinished(30'000));
    const QString sheet = QString::fromUtf8(unzip.readAllStandardOutput());
    QVERIFY2(sheet.contains(QLatin1String("<v>0.31</v>")), qPrintable(sheet));
    QVERIFY2(sheet.contains(QLatin1String("<v>10.4</v>")), qPrintable(sheet));
    QVERIFY2(sheet.contains(QLatin1String("<v>0.125</v>")), qPrintable(sheet));
    // A page margin, which is also a printed decimal, so numbers outside the cells are covered as
    // well.
    QVERIFY2(sheet.contains(QLatin1String("left=\"0.7\"")), qPrintable(sheet));
    // Catches any decimal comma the checks above do not name, such as 0,31 in another attribute.
    // No text in the sheet may therefore have a comma between two digits.
    QVERIFY2(!sheet.contains(QRegularExpression(QStringLiteral("\\d,\\d"))), qPrintable(sheet));
}

// Supplies main() and runs the slots. The class is declared in a source file and uses Q_OBJECT, so
// the generated .moc has to be included after it.
QTEST_MAIN(TestReportUtility)
#include "test_report_utility.moc"
