// The stock, movement, top-sell and customer reports through their widgets, against the
// in-process stand-in answering what each case needs: which reports a group offers, the query of
// every report as its filters stand, and what each table shows of a reply.

#include "../app/app_fixture.h"

#include "app/route_table.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "components/v_button_primary.h"
#include "components/v_toast_service.h"
#include "flows/reports/report_utility.h"
#include "models/community.h"
#include "models/company.h"
#include "models/permission.h"
#include "models/product.h"
#include "models/site.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "models/v_category.h"
#include "screens/reports/community/community_reports.h"
#include "screens/reports/movements/movement_reports.h"
#include "screens/reports/report_filters.h"
#include "screens/reports/report_table.h"
#include "screens/reports/reports_group_screen.h"
#include "screens/reports/reports_screen.h"
#include "screens/reports/stock/stock_reports.h"
#include "screens/reports/top_sell/top_sell_reports.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"
#include "support/log_capture.h"
#include "support/person.h"
#include "support/settle_time.h"

#include <QLabel>
#include <QPointer>
#include <QRandomGenerator>
#include <QtTest>
#include <boost/json.hpp>

namespace {

// The part of the query that these reports share when nothing is picked. It repeats the company
// and site that init signs in and the two dates that opener passes, encoded as the request sends
// them, a space as a plus and a colon as %3A. A change to any of those values has to be made here
// too.
const QByteArray kCommon
    = "&cguid=company-1&sguid=site-1&date_start=2026-03-04+00%3A00%3A00&date_end=2026-03-05+23%3A59%3A59";

// The path is the key under which the tests set answers, count requests and read the last target.
// Some reports share a path, so whatever is keyed by it mixes the requests of those reports.
QString pathOf(ReportKind kind)
{
    return QString::fromLatin1(reportRow(kind).path);
}

// Reads the table through its model, so a total row counts as a row and stands where the table
// puts it, after the rows it sums up.
QList<QStringList> rowsOf(const VReportTable* table)
{
    QList<QStringList> out;
    for (int row = 0; row < table->reportModel()->rowCount(); ++row)
        out << table->rowTexts(row);
    return out;
}

// Searches the whole tree under the body, not just its direct children. Without a name the text of
// every label is taken; with one, only labels of that object name. A null body gives an empty
// list, so a missing body fails in the caller's comparison rather than crashing here.
QStringList labelTexts(QWidget* body, const QString& name = {})
{
    QStringList out;
    if (!body)
        return out;
    for (auto* label : body->findChildren<QLabel*>()) {
        if (name.isEmpty() || label->objectName() == name)
            out << label->text();
    }
    return out;
}

using Opener = std::function<ReportScreenBase*(QWidget*)>;

// Hides the screen's type behind one function type, so that a data row can carry the constructor
// of its screen. The range is fixed, and kCommon holds the same two dates in encoded form.
template<class T> Opener opener()
{
    return [](QWidget* parent) -> ReportScreenBase* {
        return new T(QStringLiteral("2026-03-04 00:00:00"), QStringLiteral("2026-03-05 23:59:59"), parent);
    };
}

// A JSON text of a string, escapes and all.
std::string jsonText(const std::string& text)
{
    return boost::json::serialize(boost::json::value(boost::json::string_view(text)));
}

// A random In Stock reply in the form the backend sends, with what a reply may also carry:
// members the screen does not read (before, between and after the ones it reads, nested), names
// with escapes and non-ASCII letters, figures as integers, fractions, exponents, negative zero
// and null, figures left out, categories without a name or totals, totals left empty.
QByteArray randomInStockReply(QRandomGenerator& random, int mostProducts)
{
    // The upper bound is left out: pick(3) gives 0, 1 or 2. So `if (pick(8))` holds seven times in
    // eight, and `pick(3) == 0` once in three.
    const auto pick = [&random](int below) { return int(random.bounded(below)); };
    // One to three pieces joined by spaces, returned as JSON text with its quotes, ready to stand
    // after a colon.
    const auto name = [&] {
        static const char* const pieces[] = {"Bun", "Caf\u00e9", "\"Big\" Tea", "Back\\slash", "\u65e5\u672c",
            "Line\nTwo", "Tab\tbed", "A very long product name that runs well past the inline size"};
        std::string out;
        // The number of pieces is drawn once, in the loop's first part. Drawn in the condition it
        // would change on every turn.
        for (int i = 0, n = 1 + pick(3); i < n; ++i)
            out += (i ? " " : "") + std::string(pieces[pick(8)]);
        // Turned into JSON before the raw escapes go in, since jsonText would double their
        // backslashes. The insertion point is one before the end, so they land inside the closing
        // quote.
        std::string text = jsonText(out);
        // Now and then the JSON's own escapes of letters: one of two bytes, a pair of surrogates, a slash.
        if (pick(3) == 0)
            text.insert(text.size() - 1, R"( \u00e9\ud83c\udf4e\/)");
        return text;
    };
    // Figures are handed on as text and never pass through a double, so the exact spelling reaches
    // the reader: -0 keeps its sign, 1e3 its exponent, and the largest unsigned and smallest
    // signed 64-bit integers all their digits. The bound given to pick has to match the length of
    // the list.
    const auto number = [&] {
        static const char* const forms[] = {"0", "-0", "-0.0", "12", "-7", "912.5", "1.5E2", "-3.25E-1", "1e3", "0.005",
            "2.675", "-1.005", "123456789.125", "18446744073709551615", "-9223372036854775808", "null", "4.2E1"};
        return std::string(forms[pick(17)]);
    };
    // Values for members the screen does not read. One of them holds "sku" and "name" deeper down,
    // so a reader that matched member names at any depth would pick up the wrong text.
    const auto unread = [&] {
        static const char* const values[] = {"\"text\"", "{\"deep\":[1,{\"sku\":\"x\",\"name\":2}],\"n\":null}",
            "[\"a\",{\"b\":true}]", "true", "false", "null", "3.5", "{}", "[]"};
        return std::string(values[pick(9)]);
    };
    // The same seven members serve a product, a category's totals and the grand totals, which is
    // why one helper can write all three.
    static const char* const kFigures[]
        = {"unit_cost", "unit_sell", "onhand", "cost", "sell", "gross_profit", "gross_profit_percent"};
    // Builds one object with its members in random order. With `product` set it may also hold a
    // sku and a name; totals have neither. Each figure is left out one time in eight, so the empty
    // object can occur as well.
    const auto figures = [&](bool product) {
        std::vector<std::string> members;
        // Left out one time in six, so rows without a sku or without a name turn up in most
        // replies of some size.
        if (product && pick(6))
            members.push_back("\"sku\":" + name());
        if (product && pick(6))
            members.push_back("\"name\":" + name());
        for (const char* figure : kFigures) {
            if (pick(8))
                members.push_back(jsonText(figure) + ":" + number());
        }
        // None, one or two members beyond those that are read. Their numbered names keep them
        // distinct, because a member given twice is a case of its own, tested with the odd
        // replies.
        for (int i = 0, n = pick(3); i < n; ++i)
            members.push_back(jsonText("extra_" + std::to_string(i)) + ":" + unread());
        // The shuffle draws from the same generator as everything else, so the seed alone decides
        // the whole reply.
        std::shuffle(members.begin(), members.end(), random);
        std::string out = "{";
        for (std::size_t i = 0; i < members.size(); ++i)
            out += (i ? "," : "") + members[i];
        return out + "}";
    };
    std::string categories;
    // A big reply has a few big categories: it comes in many pieces, and is read as they come.
    const bool big = mostProducts > 100;
    // A big reply gets two or three categories, a small one none to three. With mostProducts at
    // 4000 that makes 8000 or 12000 products; a small reply may have an empty list, which shows no
    // data.
    for (int c = 0, n = big ? 2 + pick(2) : pick(4); c < n; ++c) {
        std::vector<std::string> members;
        // One category in five has no name and has to appear under the heading for that case.
        if (pick(5))
            members.push_back("\"name\":" + name());
        std::string products = "{";
        // A big reply takes exactly mostProducts in each category, a small one any number from
        // none up to it. The key joins category and position, as in guid-1-0, so no product is
        // given twice; a repeated one would send the reply down the other way of reading.
        for (int p = 0, count = big ? mostProducts : pick(mostProducts + 1); p < count; ++p)
            products += (p ? "," : "") + jsonText("guid-" + std::to_string(c) + "-" + std::to_string(p)) + ":"
                + figures(true);
        members.push_back("\"products\":" + products + "}");
        // Four equal chances: 0 leaves the totals out, 1 gives an empty object, 2 an object with
        // nothing the screen reads, 3 real figures. The cases differ because a table gets its
        // total row from what the object holds.
        const int totals = pick(4);
        if (totals == 1)
            members.push_back("\"totals\":{}");
        else if (totals == 2)
            members.push_back("\"totals\":{\"note\":\"only this\"}");
        else if (totals == 3)
            members.push_back("\"totals\":" + figures(false));
        if (pick(3))
            members.push_back("\"extra\":" + unread());
        // After this the totals or the name may stand behind the products, so a reader cannot
        // count on knowing a category's name before its first row.
        std::shuffle(members.begin(), members.end(), random);
        std::string category = "{";
        for (std::size_t i = 0; i < members.size(); ++i)
            category += (i ? "," : "") + members[i];
        categories += (c ? "," : "") + category + "}";
    }
    std::string reply = "{";
    // Half of the replies open with a member the screen does not read, ahead of the list.
    if (pick(2))
        reply += "\"before\":" + unread() + ",";
    reply += "\"instock\":{\"categories\":[" + categories + "]" + (pick(2) ? ",\"more\":" + unread() : std::string())
        + "}";
    // One reply in four has no grand totals at all.
    if (pick(4))
        reply += ",\"totals\":" + figures(false);
    reply += "}";
    return QByteArray::fromStdString(reply);
}

} // namespace

// The columns of firstRequest hold both types, which asks for them to be known to Qt's meta-type
// system. The macro specializes a Qt template and so has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Opener)
Q_DECLARE_METATYPE(ReportKind)

class TestReportGroups : public QObject
{
    Q_OBJECT

private:
    // The store, the backend and the window are made anew for each test in init and taken down in
    // a fixed order in cleanup, so no test sees the records, requests or screens of another.
    std::unique_ptr<AppStore> m_app;
    std::unique_ptr<BackendFixture> m_backend;
    // Parent of the screens the tests open. A test that does not delete its screen leaves that to
    // this window.
    std::unique_ptr<QWidget> m_window;
    // One directory serves the whole run, which is why init clears the Downloads folder inside it
    // before each test.
    QTemporaryDir m_dir;
    // ReportUtility is given the address of this object, not a copy, so cleanup takes it away
    // again after each test.
    FakeFolders m_folders;

    // Sets the reply for the report's path. Reports that share the path share the reply, so with
    // two such screens open the last call decides what either of them gets.
    void answer(ReportKind kind, const QByteArray& body, int status = 200)
    {
        (*m_backend)->setFault(pathOf(kind), DevBackend::statusFault(status, body));
    }
    // The target as it was sent, path and query still encoded, so expected texts have to be
    // written with plus signs and percent codes.
    QByteArray lastTarget(ReportKind kind) const { return m_backend->last(pathOf(kind)).request.target; }
    // Counts the requests to the path, whichever report on it they were for. Tests that open a
    // second report of the same group compare with the count taken before.
    int requestCount(ReportKind kind) const { return int((*m_backend)->requestsTo(pathOf(kind)).size()); }
    // Gives the signed-in user the named rights, as two records each: the permission, and the link
    // between it and user-1. "Low Stock Report" becomes perm-Low-Stock-Report with the link
    // perm-Low-Stock-Report-grant.
    void grant(const QStringList& names)
    {
        for (const QString& name : names) {
            // The name is copied first because replace changes the string it is called on, and the
            // list is const.
            const QString guid = QStringLiteral("perm-") + QString(name).replace(QLatin1Char(' '), QLatin1Char('-'));
            m_app->box(QStringLiteral("permissionBox"))
                ->add(std::make_shared<Permission>(PermissionFields {.guid = guid, .name = name, .live = 1}));
            m_app->box(QStringLiteral("userPermissionBox"))
                ->add(std::make_shared<UserPermission>(UserPermissionFields {.guid = guid + QStringLiteral("-grant"),
                    .userGuid = QStringLiteral("user-1"),
                    .permissionGuid = guid}));
        }
    }
    // Opens the screen without waiting for anything; its first request goes out on its own after
    // the delay set in init. The window and the screen are both sized by hand, since the window
    // has no layout that would pass its size on.
    template<class T> T* open(int width = 1300)
    {
        m_window->resize(width, 900);
        auto* screen = static_cast<T*>(opener<T>()(m_window.get()));
        screen->resize(width, 900);
        screen->show();
        return screen;
    }
    // Opens the screen, answers its first view with `reply` and waits for it to settle.
    // A long body is built over many turns: on a busy machine that takes far longer than a person
    // would wait, which the benchmarks hold; the tests read what it shows once it is all there.
    static constexpr int buildMs = 3 * settleMs;
    template<class T> T* shown(ReportKind kind, const QByteArray& reply, int width = 1300)
    {
        // The reply has to be in place before the screen opens, or the first request could meet
        // the "{}" from init.
        answer(kind, reply);
        T* screen = open<T>(width);
        // The result of the wait is not looked at here. A screen that has not settled in time
        // fails in the caller's checks of what it shows.
        waitUntil([screen] { return settled(screen); }, buildMs);
        return screen;
    }
    // Asks for the report again and waits for the new reply to be fully shown. The count is taken
    // before the call and has to rise by exactly one; without it the wait could end on the state
    // left by the previous reply.
    bool refreshed(ReportScreenBase* screen, ReportKind kind)
    {
        const int before = requestCount(kind);
        screen->fetchData();
        return waitUntil(
            [&] { return requestCount(kind) == before + 1 && !screen->isLoading() && built(screen); }, buildMs);
    }
    // A screen that has not begun its first request is not loading either, so hasLoadedOnce is
    // what rules it out. A first load that fails counts as loaded as well, which the odd replies
    // rely on.
    static bool settled(ReportScreenBase* screen)
    {
        return screen->hasLoadedOnce() && !screen->isLoading() && built(screen);
    }
    // Long bodies build their sections over several turns of the event loop.
    static bool built(ReportScreenBase* screen)
    {
        // Only a body that is a section list is built in steps. With no body, or one of another
        // kind, there is nothing to wait for.
        auto* list = screen->body() ? qobject_cast<ReportSectionList*>(screen->body()) : nullptr;
        return !list || list->isComplete();
    }

private Q_SLOTS:
    // The store and the backend come up before the window, and all of it before any screen. The
    // folders, the permission check and the delay are static settings of the application's
    // classes, so each one set here is put back in cleanup.
    void init()
    {
        m_app = std::make_unique<AppStore>();
        m_backend = std::make_unique<BackendFixture>();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1300, 900);
        m_window->show();
        m_folders.downloads = m_dir.filePath(QStringLiteral("Downloads"));
        // The temporary directory outlives a single test, so files of an earlier export are
        // removed here.
        QDir(m_folders.downloads).removeRecursively();
        ReportUtility::setFolders(&m_folders);
        // Lets every request through, so that most tests need no grants. What a group offers does
        // not depend on this check: groupsByPermission sees just the granted reports while it is
        // in place.
        ReportUtility::setPermissionCheck([](const QString&) { return true; });
        // Short enough that each test need not wait the two seconds that cleanup sets again, yet
        // long enough for a test to set things up after opening a screen.
        ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(50));
        // The signed-in company gives the cguid of every request.
        m_app->box(QStringLiteral("companyBox"))
            ->add(std::make_shared<Company>(CompanyFields {.guid = QStringLiteral("company-1"), .isSignedIn = true}));
        // The signed-in site gives the sguid until a test picks another store, and its name is
        // what the store picker reads at first.
        m_app->box(QStringLiteral("siteBox"))
            ->add(std::make_shared<Site>(SiteFields {.guid = QStringLiteral("site-1"),
                .name = QStringLiteral("Main Street"),
                .live = 1,
                .isSignedIn = true}));
        // A second store that is live but not signed in: it can be picked, and it never stands in
        // a request unless a test picks it.
        m_app->box(QStringLiteral("siteBox"))
            ->add(std::make_shared<Site>(
                SiteFields {.guid = QStringLiteral("site-2"), .name = QStringLiteral("Harbour"), .live = 1}));
        // This user owns the rights that grant hands out, and is the cashier_guid of the customer
        // statement.
        m_app->box(QStringLiteral("userBox"))
            ->add(std::make_shared<User>(UserFields {
                .guid = QStringLiteral("user-1"), .fname = QStringLiteral("Ann"), .live = true, .isSignedIn = true}));
        // A customer without an account first: the statement presets the first account customer.
        m_app->box(QStringLiteral("communityBox"))
            ->add(std::make_shared<Community>(CommunityFields {.guid = QStringLiteral("walk-in"),
                .name = QStringLiteral("Walk In"),
                .type = QStringLiteral("2"),
                .live = QStringLiteral("1")}));
        // The account customer stands second in the box, so a preset that simply took the first
        // record would give walk-in rather than cust-a.
        m_app->box(QStringLiteral("communityBox"))
            ->add(std::make_shared<Community>(CommunityFields {.guid = QStringLiteral("cust-a"),
                .name = QStringLiteral("Acme"),
                .type = QStringLiteral("0"),
                .live = QStringLiteral("1")}));
        // An empty object on the four paths used here is enough for tests that only look at
        // requests. The sales path is not among them; the one test that needs it sets it itself.
        for (const QString path : {"/stock_report", "/movement_report", "/top_report", "/community_report"})
            (*m_backend)->setFault(path, DevBackend::statusFault(200, "{}"));
    }
    void cleanup()
    {
        // The window goes first and takes the remaining screens with it, while the store and the
        // backend they may still use exist. The backend follows, and the store goes last.
        m_window.reset();
        // The setting points into this object and is cleared so that nothing outside a test goes
        // through it.
        ReportUtility::setFolders(nullptr);
        ReportUtility::setPermissionCheck({});
        ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(2000));
        m_backend.reset();
        m_app.reset();
    }

    // Each group offers the reports the user may open, in its order, selects the first, and
    // hands its reports its range (the stock group a week, without a date field).
    void groupsByPermission_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QStringList>("granted");
        QTest::addColumn<QStringList>("permitted");
        QTest::addColumn<QString>("title");
        // How many days before today the group's range starts: 7 for the stock group, 1 for the
        // others.
        QTest::addColumn<int>("daysBack");
        QTest::newRow("low stock only") << int(ReportsScreen::stock) << QStringList {"Low Stock Report"}
                                        << QStringList {"Low Stock"} << "Stock Reports" << 7;
        // The rights are granted in the opposite order to the one expected, so the order shown has
        // to be the group's own and not that of the records.
        QTest::newRow("stock both") << int(ReportsScreen::stock) << QStringList {"Low Stock Report", "In Stock Report"}
                                    << QStringList {"In Stock", "Low Stock"} << "Stock Reports" << 7;
        // The right and the report carry different names here: "Movement Audit Report" opens "Item
        // Audit".
        QTest::newRow("audit") << int(ReportsScreen::movements) << QStringList {"Movement Audit Report"}
                               << QStringList {"Item Audit"} << "Movement Reports" << 1;
        QTest::newRow("movements") << int(ReportsScreen::movements)
                                   << QStringList {"Supplier Summary Report", "Movement Summary Report"}
                                   << QStringList {"Movement Summary", "Supplier Summary"} << "Movement Reports" << 1;
        QTest::newRow("top sell") << int(ReportsScreen::topSell) << QStringList {"Top Customers Report"}
                                  << QStringList {"Top Customers"} << "Top Sell Reports" << 1;
        QTest::newRow("statements") << int(ReportsScreen::customers)
                                    << QStringList {"Customer Statements Report", "Customer Purchase Detailed Report"}
                                    << QStringList {"Customer Statement", "Purchase Detailed"} << "Customer Reports"
                                    << 1;
    }
    // The customer list's "Statements" page opens the hub only for a user who may open the Reports
    // tab; any other user gets the customer reports alone, rights checked as the application does.
    void statementsPageKeepsToItsGroup_data()
    {
        QTest::addColumn<QStringList>("granted");
        QTest::addColumn<QStringList>("titles");
        // The rights to the sales and stock reports are held too, yet without "Allow Reports" they
        // bring no further group into view.
        QTest::newRow("statements only") << QStringList {"Customer Statements Report", "Sales Summary Report",
            "In Stock Report"} << QStringList {"Customer Reports"};
        // With the tab allowed, the sales group appears and "Legacy Reports" with it. The stock
        // group stays away, because no stock right is among those granted.
        QTest::newRow("with the tab") << QStringList {"Allow Reports", "Customer Statements Report",
            "Sales Summary Report"} << QStringList {"Sales Reports", "Customer Reports", "Legacy Reports"};
    }
    void statementsPageKeepsToItsGroup()
    {
        QFETCH(QStringList, granted);
        QFETCH(QStringList, titles);
        // Granted before the page is built, so the groups it lists at its start already follow
        // from these rights.
        grant(granted);
        // Goes through the application's own route table, so the page is the one a user reaches
        // and not one put together by the test.
        const RootRoute* route = findRootRoute(QStringLiteral("/reports"));
        QVERIFY(route);
        // The page is built without a parent, so the test has to own it.
        std::unique_ptr<QWidget> page(route->build());
        auto* hub = qobject_cast<ReportsScreen*>(page.get());
        QVERIFY(hub);
        hub->resize(1300, 900);
        QCOMPARE(hub->sidebarTitles(), titles);
        QCOMPARE(hub->selectedSection(), int(ReportsScreen::customers));
        // The way out of the page has to be there in both cases, with the full hub and with the
        // customer reports alone.
        QVERIFY(hub->findChild<QWidget*>(QStringLiteral("closeReports")));
        // Compares presence with presence: the sidebar entry must exist when the sales group is
        // listed and must be absent when it is not.
        QCOMPARE(hub->findChild<QWidget*>(QStringLiteral("section_1")) != nullptr,
            titles.contains(QStringLiteral("Sales Reports")));
    }

    // Each report asks for its own right, through the check the application makes: granted, the
    // request goes out; any other report's right alone is refused before anything is sent.
    void eachReportNeedsItsRight_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("permission");
        // Each kind is paired with the exact name of its right. The names are not the report
        // titles, and a wrong one here would show as a refusal after the grant.
        const std::pair<ReportKind, const char*> rights[] = {{ReportKind::saleSummary, "Sales Summary Report"},
            {ReportKind::saleDetailedSummary, "Sales Detailed Summary Report"},
            {ReportKind::saleDailySummary, "Sales Daily Summary Report"},
            {ReportKind::salePerCustomer, "Sales Per Customer Report"}, {ReportKind::saleAudit, "Sales Audit Report"},
            {ReportKind::inStock, "In Stock Report"}, {ReportKind::lowStock, "Low Stock Report"},
            {ReportKind::movementSummary, "Movement Summary Report"}, {ReportKind::itemAudit, "Movement Audit Report"},
            {ReportKind::supplierSummary, "Supplier Summary Report"}, {ReportKind::topProducts, "Top Products Report"},
            {ReportKind::topCustomers, "Top Customers Report"},
            {ReportKind::customerBalances, "Customer Balances Report"},
            {ReportKind::customerStatement, "Customer Statements Report"},
            {ReportKind::customerPurchaseSummary, "Customer Purchase Summary Report"},
            {ReportKind::customerPurchaseDetailed, "Customer Purchase Detailed Report"}};
        // The kind travels as an int because the test does arithmetic on it to find another
        // report.
        for (const auto& [kind, permission] : rights)
            QTest::newRow(permission) << int(kind) << QString::fromLatin1(permission);
    }
    void eachReportNeedsItsRight()
    {
        QFETCH(int, kind);
        QFETCH(QString, permission);
        // init let everything through; an empty function brings back the application's own check,
        // which reads the granted rights.
        ReportUtility::setPermissionCheck({});
        (*m_backend)->setFault(QStringLiteral("/sales_report"), DevBackend::statusFault(200, "{}"));
        // Runs one request through the service without a screen and turns the outcome into text:
        // empty when it went through, the message when it was refused. Just ReportError is caught,
        // so any other exception ends the test.
        const auto ask = [&](ReportKind report) {
            ReportInputs inputs;
            inputs.cguid = QStringLiteral("company-1");
            inputs.sguid = QStringLiteral("site-1");
            inputs.dateStart = QStringLiteral("2026-03-04 00:00:00");
            inputs.dateEnd = QStringLiteral("2026-03-05 23:59:59");
            ReportUtility service;
            try {
                awaitTask(service.fetch(report, std::move(inputs)));
                return QString();
            } catch (const ReportError& error) {
                return error.message();
            }
        };
        const ReportKind asked = ReportKind(kind);
        // The next kind, with the remainder taking the last one back to the first. This needs the
        // kinds to be numbered from 0 without gaps.
        const ReportKind other = ReportKind((kind + 1) % kReportKindCount);
        const QString refused = QStringLiteral("You do not have permission to view this report.");
        // Asked before anything is granted, so the later success can only come from the grant.
        QCOMPARE(ask(asked), refused);
        grant({permission});
        const int before = requestCount(asked);
        QCOMPARE(ask(asked), QString());
        QCOMPARE(requestCount(asked), before + 1);
        // Counted anew after the permitted request: the other report may share the path, and that
        // request would then already be part of its count.
        const int otherBefore = requestCount(other);
        QCOMPARE(ask(other), refused);
        QCOMPARE(requestCount(other), otherBefore);
    }

    void groupsByPermission()
    {
        QFETCH(int, section);
        QFETCH(QStringList, granted);
        QFETCH(QStringList, permitted);
        QFETCH(QString, title);
        QFETCH(int, daysBack);
        grant(granted);
        // A local object with a parent: it is destroyed at the end of the test and takes itself
        // off the window, so the window does not delete it again in cleanup.
        ReportsScreen hub(section, {}, m_window.get());
        hub.resize(1300, 900);
        QCOMPARE(hub.selectedSection(), section);
        auto* group = qobject_cast<ReportsGroupScreen*>(hub.content());
        QVERIFY(group);
        // The list has to match in order as well as content, and the selected report is its first
        // entry.
        QCOMPARE(group->permittedReports(), permitted);
        QCOMPARE(group->selectedReport(), permitted.first());
        QCOMPARE(group->findChild<QLabel*>(QStringLiteral("groupTitle"))->text(), title);
        // At least one primary button for each report offered; the group may have further buttons
        // of that kind.
        QCOMPARE(group->findChildren<VPrimaryButton*>().size() >= permitted.size(), true);
        // The stock group has no date field, and the other groups have one.
        QCOMPARE(group->dateField() != nullptr, section != int(ReportsScreen::stock));
        const QDate today = QDate::currentDate();
        QVERIFY(group->reportScreen());
        // For the stock row this is the start text of the day a week ago, for the others that of
        // yesterday; the end is today in every row.
        QCOMPARE(group->reportScreen()->dateStart(), reportStartText(today.addDays(-daysBack)));
        QCOMPARE(group->reportScreen()->dateEnd(), reportEndText(today));
        // A new range goes to the shown report for its next request; a cleared one is a week.
        if (group->dateField()) {
            group->clearRange();
            QCOMPARE(group->reportScreen()->dateStart(), reportStartText(today.addDays(-7)));
        }
    }

    // The customer list asks for the statement; the group opens on it when the user may see it.
    void customerListOpensTheStatement()
    {
        // "Customer Balances" comes before the statement in this group, so opening on the
        // statement shows that the name handed to the hub was followed and not the default.
        grant({QStringLiteral("Customer Balances Report"), QStringLiteral("Customer Statements Report")});
        ReportsScreen hub(ReportsScreen::customers, QStringLiteral("Customer Statement"), m_window.get());
        // The customer group has a class of its own, and the casts here and below also check that
        // the right group and the right report were built.
        auto* group = qobject_cast<ReportsCommunityManageScreen*>(hub.content());
        QVERIFY(group);
        QCOMPARE(group->selectedReport(), QStringLiteral("Customer Statement"));
        auto* statement = qobject_cast<CustomerStatementScreen*>(group->reportScreen());
        QVERIFY(statement);
        QCOMPARE(statement->customerGuid(), QStringLiteral("cust-a"));
        QCOMPARE(statement->customerName(), QStringLiteral("Acme"));
        // Coming back to the group later opens it on its first report.
        hub.selectSection(ReportsScreen::customers);
        // The hub is really left for another group; choosing the section it already shows, as the
        // line above does, is not the same as coming back to it.
        hub.selectSection(ReportsScreen::stock);
        hub.selectSection(ReportsScreen::customers);
        // The content is asked for again because changing sections may have replaced the group
        // that `group` points to.
        QCOMPARE(
            qobject_cast<ReportsGroupScreen*>(hub.content())->selectedReport(), QStringLiteral("Customer Balances"));
    }

    // The first request of every report: its path, the fixed and preset keys, and nothing else;
    // an export sends the same with its own key after the fixed ones.
    void firstRequest_data()
    {
        // The expected query is split in two because an export puts pdf=true between the halves:
        // `fixed` comes before it and `optional` after it.
        QTest::addColumn<Opener>("open");
        QTest::addColumn<ReportKind>("kind");
        QTest::addColumn<QByteArray>("fixed");
        QTest::addColumn<QByteArray>("optional");
        // The choice about zero quantities has a preset and stands in every request of this
        // report, ahead of the export key.
        QTest::newRow("in stock") << opener<InStockScreen>() << ReportKind::inStock << QByteArray("&zeroquantity=true")
                                  << QByteArray();
        QTest::newRow("low stock") << opener<LowStockScreen>() << ReportKind::lowStock << QByteArray() << QByteArray();
        QTest::newRow("item audit") << opener<ItemAuditScreen>() << ReportKind::itemAudit << QByteArray()
                                    << QByteArray();
        // The preset store is sent twice over, as the sguid in the common part and as
        // site_filter=true among the optional keys.
        QTest::newRow("movement summary") << opener<MovementSummaryScreen>() << ReportKind::movementSummary
                                          << QByteArray() << QByteArray("&site_filter=true");
        QTest::newRow("supplier summary") << opener<SupplierSummaryScreen>() << ReportKind::supplierSummary
                                          << QByteArray() << QByteArray("&site_filter=true");
        QTest::newRow("top products") << opener<TopProductsScreen>() << ReportKind::topProducts << QByteArray()
                                      << QByteArray("&sort_order=Total+Quantity");
        QTest::newRow("top customers") << opener<TopCustomersScreen>() << ReportKind::topCustomers << QByteArray()
                                       << QByteArray("&sort_order=Total+Spent");
        QTest::newRow("balances") << opener<CustomerBalancesScreen>() << ReportKind::customerBalances << QByteArray()
                                  << QByteArray();
        // The one report with keys in both halves. Its export reads
        // &cashier_guid=user-1&pdf=true&customer_guid=cust-a.
        QTest::newRow("statement") << opener<CustomerStatementScreen>() << ReportKind::customerStatement
                                   << QByteArray("&cashier_guid=user-1") << QByteArray("&customer_guid=cust-a");
        QTest::newRow("purchase summary") << opener<CustomerPurchaseSummaryScreen>()
                                          << ReportKind::customerPurchaseSummary << QByteArray() << QByteArray();
        QTest::newRow("purchase detailed") << opener<CustomerPurchaseDetailedScreen>()
                                           << ReportKind::customerPurchaseDetailed << QByteArray() << QByteArray();
    }
    void firstRequest()
    {
        QFETCH(Opener, open);
        QFETCH(ReportKind, kind);
        QFETCH(QByteArray, fixed);
        QFETCH(QByteArray, optional);
        ReportScreenBase* screen = open(m_window.get());
        screen->show();
        // Looked for before the wait for the reply, since the panel is gone once the first view
        // has loaded.
        QTRY_VERIFY(screen->showsLoadingPanel());
        QVERIFY(waitUntil([&] { return requestCount(kind) == 1 && !screen->isLoading(); }, 5000));
        // The type is written as the query encodes it, with a plus for each space. With the whole
        // target compared, an extra key or another order fails too.
        const QByteArray start = pathOf(kind).toLatin1()
            + "?report_type=" + QByteArray(reportRow(kind).reportType).replace(' ', '+') + kCommon + fixed;
        QCOMPARE(lastTarget(kind), start + optional);
        // Asks for the export. Its progress is followed by isDownloading and not isLoading, which
        // belongs to the view.
        screen->fetchData(true, false);
        QVERIFY(waitUntil([&] { return requestCount(kind) == 2 && !screen->isDownloading(); }, 5000));
        QCOMPARE(lastTarget(kind), start + "&pdf=true" + optional);
        delete screen;
    }

    // What each picker reads is what the next request applies, through every rebuild of the filter
    // bar: a store pick, the Yes/No choice, a resize across the narrow breakpoint and back.
    void pickersShowWhatIsApplied()
    {
        // The category and the product go into the store before the screen opens, so its pickers
        // have them to offer.
        m_app->box(QStringLiteral("categoryBox"))
            ->add(std::make_shared<VCategory>(VCategoryFields {
                .guid = QStringLiteral("cat-1"), .name = QStringLiteral("Drinks"), .live = QStringLiteral("1")}));
        m_app->box(QStringLiteral("productBox"))
            ->add(std::make_shared<Product>(ProductFields {
                .guid = QStringLiteral("p-1"), .name = QStringLiteral("Espresso"), .live = QStringLiteral("1")}));
        answer(ReportKind::inStock, R"({"instock":{"categories":[]},"totals":{}})");
        auto* stock = open<InStockScreen>();
        QVERIFY(waitUntil([&] { return requestCount(ReportKind::inStock) == 1 && !stock->isLoading(); }, 5000));
        // The one picker of that name on screen (a rebuilt bar's old one goes on the next turn).
        const auto picker = [stock](const char* name) -> SearchableDropdown* {
            // While a bar is being rebuilt two pickers of one name can exist. Returning null then
            // makes the callers' waits look again instead of reading the outgoing one.
            const auto all = stock->findChildren<SearchableDropdown*>(QLatin1String(name));
            return all.size() == 1 ? all.first() : nullptr;
        };
        QString seen;
        // Waits until all three pickers read the given texts at the same moment. The last reading
        // is kept in `seen`, so a failure can tell what stood there instead.
        const auto reads = [&](const QString& store, const QString& category, const QString& product) {
            const bool same = waitUntil(
                [&] {
                    SearchableDropdown* s = picker("storePicker");
                    SearchableDropdown* c = picker("categoryPicker");
                    SearchableDropdown* p = picker("productPicker");
                    seen = QStringLiteral("%1 | %2 | %3")
                               .arg(s ? s->shownText() : QString(), c ? c->shownText() : QString(),
                                   p ? p->shownText() : QString());
                    return s && c && p && s->shownText() == store && c->shownText() == category
                        && p->shownText() == product;
                },
                3000);
            if (!same)
                qWarning().noquote() << "the pickers read" << seen;
            return same;
        };
        // The presets: the signed-in store by name, and no category or product.
        QVERIFY(reads(QStringLiteral("Main Street"), QStringLiteral("All Categories"), QStringLiteral("All Products")));

        QVERIFY(person::pickRow(picker("categoryPicker"), QStringLiteral("Drinks")));
        QVERIFY(person::pickRow(picker("productPicker"), QStringLiteral("Espresso")));
        QVERIFY(person::pickRow(picker("storePicker"), QStringLiteral("Harbour")));
        QVERIFY(reads(QStringLiteral("Harbour"), QStringLiteral("Drinks"), QStringLiteral("Espresso")));

        // Presses the choice as a person would. The value kept is the text "false" that the query
        // carries, not the word on the button, and the other picks have to survive the change.
        QVERIFY(person::press(stock, QStringLiteral("No")));
        QVERIFY(waitUntil([&] { return stock->zeroQuantity() == QLatin1String("false"); }, settleMs));
        QVERIFY(reads(QStringLiteral("Harbour"), QStringLiteral("Drinks"), QStringLiteral("Espresso")));

        // Goes below the breakpoint and back above it, so the bar is made in both forms with the
        // picks in place.
        for (const int width : {900, 1300}) {
            m_window->resize(width, 900);
            stock->resize(width, 900);
            QVERIFY(
                waitUntil([&] { return stock->findChild<QWidget*>(QStringLiteral("zeroQuantityChoice")); }, settleMs));
            // The width is the failure message, since both turns of the loop fail on the same
            // line.
            QVERIFY2(reads(QStringLiteral("Harbour"), QStringLiteral("Drinks"), QStringLiteral("Espresso")),
                qPrintable(QString::number(width)));
        }
        // The last resize may make the bar again under the finger: the person then taps the refresh
        // button that is there now.
        QVERIFY(waitUntil([&] { return person::press(stock->refreshButton()); }, 10000));
        // The count is 2, the first view and this refresh: none of the picks and neither resize
        // sent a request of its own.
        QVERIFY(waitUntil([&] { return requestCount(ReportKind::inStock) == 2 && !stock->isLoading(); }, 5000));
        const QByteArray sent = lastTarget(ReportKind::inStock);
        // The picked store takes the place of the signed-in one within the common keys, so kCommon
        // cannot be used here. The ampersands on both sides hold the value to exactly site-2. The
        // filter keys follow in a fixed order whatever the order of picking.
        QVERIFY2(sent.contains("&sguid=site-2&")
                && sent.endsWith("&zeroquantity=false&category_guid=cat-1&product_guid=p-1"),
            sent.constData());

        // "All Categories" again: the picker reads it, and the request drops the category.
        QVERIFY(person::pickRow(picker("categoryPicker"), QStringLiteral("All Categories")));
        QVERIFY(person::pickRow(picker("storePicker"), QStringLiteral("Main Street")));
        // The product was not touched and has to stay, though its category was taken back and the
        // store changed.
        QVERIFY(reads(QStringLiteral("Main Street"), QStringLiteral("All Categories"), QStringLiteral("Espresso")));
        delete stock;
    }

    // "All Customers" names no customer: it leads the list, before names that sort ahead of it.
    void allCustomersComesFirst()
    {
        auto* purchases = open<CustomerPurchaseSummaryScreen>();
        QVERIFY(waitUntil([&] { return !purchases->isLoading(); }, 5000));
        auto* picker = purchases->findChild<SearchableDropdown*>(QStringLiteral("customerPicker"));
        QVERIFY(picker);
        // Clicking the face of the picker opens its card, and the labels can be read once the card
        // is on its list page.
        QVERIFY(person::click(picker->face()));
        QVERIFY(waitUntil(
            [&] { return picker->openCard() && picker->openCard()->page() == SearchableDropdownCard::Page::list; },
            settleMs));
        // "Acme" sorts before "All Customers", so a plain sort of all the labels would put it
        // first. The customer without an account is listed here as well.
        QCOMPARE(picker->openCard()->shownLabels(), (QStringList {"All Customers", "Acme", "Walk In"}));
        picker->closeCard();
        delete purchases;
    }

    // Filters change only the next request, each sends exactly its keys, and "All ..." drops them.
    void filtersReachTheNextRequest()
    {
        auto* stock = open<InStockScreen>();
        QVERIFY(waitUntil([&] { return requestCount(ReportKind::inStock) == 1 && !stock->isLoading(); }, 5000));
        // The picks are made by direct calls, without the widgets, so this test is about the query
        // alone.
        stock->pickZeroQuantity(QStringLiteral("No"));
        stock->pickCategory(QStringLiteral("cat 1"));
        stock->pickProduct(QStringLiteral("p-2"));
        // Gives a request sent by mistake the time to arrive; without the pause the count could be
        // read too early to notice it.
        QTest::qWait(50);
        QCOMPARE(requestCount(ReportKind::inStock), 1);
        QVERIFY(refreshed(stock, ReportKind::inStock));
        // The space in the category's guid is sent as a plus, which shows that values are encoded
        // and not just joined.
        QVERIFY(lastTarget(ReportKind::inStock).endsWith("&zeroquantity=false&category_guid=cat+1&product_guid=p-2"));
        // For the category the text "null" means no choice, as nullopt does for the product. Both
        // keys have to vanish, which leaves the zero-quantity key right after the common ones.
        stock->pickCategory(QStringLiteral("null"));
        stock->pickProduct(std::nullopt);
        stock->pickZeroQuantity(QStringLiteral("Yes"));
        QVERIFY(refreshed(stock, ReportKind::inStock));
        QVERIFY(lastTarget(ReportKind::inStock).endsWith(kCommon + "&zeroquantity=true"));

        auto* audit = open<ItemAuditScreen>();
        QVERIFY(waitUntil([&] { return requestCount(ReportKind::itemAudit) == 1 && !audit->isLoading(); }, 5000));
        audit->pickMovementType(QStringLiteral("Stock Take Difference"));
        audit->pickProduct(QStringLiteral("p-9"));
        audit->pickStore(QStringLiteral("site-2"));
        QVERIFY(refreshed(audit, ReportKind::itemAudit));
        QVERIFY(lastTarget(ReportKind::itemAudit).contains("sguid=site-2&"));
        QVERIFY(lastTarget(ReportKind::itemAudit).endsWith("&movement_type=Stock+Take+Difference&product_guid=p-9"));
        // This report names its store by sguid alone, unlike the movement summary, which adds
        // site_filter.
        QVERIFY(!lastTarget(ReportKind::itemAudit).contains("site_filter"));
        // The label of the open choice is recognized and sends no key; it does not go out as a
        // movement type.
        audit->pickMovementType(QStringLiteral("All Movements"));
        QVERIFY(refreshed(audit, ReportKind::itemAudit));
        QVERIFY(lastTarget(ReportKind::itemAudit).endsWith("&product_guid=p-9"));

        // Both movement reports use one path, so the count goes on from the audit's requests
        // instead of starting at 0.
        const int audits = requestCount(ReportKind::itemAudit);
        auto* movements = open<MovementSummaryScreen>();
        QVERIFY(waitUntil(
            [&] { return requestCount(ReportKind::movementSummary) == audits + 1 && !movements->isLoading(); }, 5000));
        QVERIFY(lastTarget(ReportKind::movementSummary).endsWith(kCommon + "&site_filter=true"));
        // Without a store the site_filter key goes, while the sguid of the signed-in site stays in
        // the common part.
        movements->pickStore(std::nullopt);
        QVERIFY(refreshed(movements, ReportKind::movementSummary));
        QVERIFY(lastTarget(ReportKind::movementSummary).endsWith(kCommon));

        auto* top = open<TopCustomersScreen>();
        QVERIFY(waitUntil([&] { return requestCount(ReportKind::topCustomers) == 1 && !top->isLoading(); }, 5000));
        // The sort order always has a value here, so a pick replaces the preset key rather than
        // adding one.
        top->pickSortOrder(QStringLiteral("Total Sales"));
        QVERIFY(refreshed(top, ReportKind::topCustomers));
        QVERIFY(lastTarget(ReportKind::topCustomers).endsWith("&sort_order=Total+Sales"));

        auto* purchases = open<CustomerPurchaseSummaryScreen>();
        QVERIFY(waitUntil(
            [&] { return requestCount(ReportKind::customerPurchaseSummary) == 1 && !purchases->isLoading(); }, 5000));
        // A customer brings two keys, the filter switch and the guid, and taking the customer back
        // has to remove both.
        purchases->pickCustomer(QStringLiteral("cust-a"));
        QVERIFY(refreshed(purchases, ReportKind::customerPurchaseSummary));
        QVERIFY(lastTarget(ReportKind::customerPurchaseSummary).endsWith("&customer_filter=true&customer_guid=cust-a"));
        purchases->pickCustomer(std::nullopt);
        QVERIFY(refreshed(purchases, ReportKind::customerPurchaseSummary));
        QVERIFY(lastTarget(ReportKind::customerPurchaseSummary).endsWith(kCommon));
    }

    // In Stock: the products in the order the reply's object holds them, figures with 2 decimals,
    // category and grand totals; no grand total without categories.
    void inStockTables()
    {
        // The object's keys run "z" before "a", so a reader that sorted them would swap the two
        // rows. The first category has no name; the second has empty totals.
        auto* screen = shown<InStockScreen>(ReportKind::inStock,
            R"({"instock":{"categories":[{"products":{"z":{"sku":"Z1","name":"Zebra","unit_cost":912.5,"unit_sell":7,)"
            R"("onhand":-0.456,"cost":1000,"sell":2,"gross_profit":3,"gross_profit_percent":4},"a":{"name":"Apple",)"
            R"("unit_cost":1,"unit_sell":2,"onhand":3,"cost":4,"sell":5,"gross_profit":6,"gross_profit_percent":7}},)"
            R"("totals":{"unit_cost":1,"unit_sell":2,"onhand":3,"cost":4,"sell":5,"gross_profit":6,"gross_profit_percent":7}},)"
            R"({"name":"Bakery","products":{"b":{"sku":"B","name":"Bun","unit_cost":1,"unit_sell":1,"onhand":1,"cost":1,)"
            R"("sell":1,"gross_profit":0,"gross_profit_percent":0}},"totals":{}}]},)"
            R"("totals":{"unit_cost":10,"unit_sell":20,"onhand":30,"cost":40,"sell":50,"gross_profit":60,"gross_profit_percent":70}})");
        const QList<VReportTable*> tables = screen->categoryTables();
        QCOMPARE(tables.size(), 2);
        QCOMPARE(tables[0]->headings(),
            (QStringList {"SKU", "Product", "Unit Cost", "Unit Sell", "Onhand", "Cost", "Sell", "GP Amount", "GP %"}));
        // A missing sku leaves its cell empty. Figures are rounded to two places: 912.5 shows as
        // 912.50 and -0.456 as -0.46. The total row comes from the reply's totals and is not added
        // up from the rows, whose unit costs would give 913.50 and not 1.00.
        QCOMPARE(rowsOf(tables[0]),
            (QList<QStringList> {{"Z1", "Zebra", "912.50", "7.00", "-0.46", "1000.00", "2.00", "3.00", "4.00"},
                {"", "Apple", "1.00", "2.00", "3.00", "4.00", "5.00", "6.00", "7.00"},
                {"Total", "", "1.00", "2.00", "3.00", "4.00", "5.00", "6.00", "7.00"}}));
        // The one row is the product: totals without any figure give no total row.
        QCOMPARE(tables[1]->reportModel()->rowCount(), 1);
        QVERIFY(screen->headings().contains(QStringLiteral("Uncategorized")));
        QVERIFY(screen->headings().contains(QStringLiteral("Bakery")));
        // The grand total has a table of its own, with "Grand Total" in place of the first
        // heading.
        QCOMPARE(screen->grandTotalTable()->headings().first(), QStringLiteral("Grand Total"));
        QCOMPARE(screen->grandTotalTable()->rowTexts(0).mid(0, 3), (QStringList {"Total", "", "10.00"}));

        // The reply does carry a grand figure, but with no category to sum up it is not shown.
        answer(ReportKind::inStock, R"({"instock":{"categories":[]},"totals":{"cost":5}})");
        QVERIFY(refreshed(screen, ReportKind::inStock));
        QVERIFY(screen->showsNoData());
        QVERIFY(!screen->grandTotalTable());
        // A reply without its list keeps what was shown and says so.
        answer(ReportKind::inStock, R"({"totals":{}})");
        QVERIFY(refreshed(screen, ReportKind::inStock));
        QVERIFY(screen->showsNoData());
        QVERIFY(!screen->isLoading());
    }

    // What In Stock shows: each category's heading and rows, and the grand total's.
    static QList<QStringList> inStockShown(InStockScreen* screen)
    {
        // The headings go in as the first entry, so two screens with equal rows under different
        // category names do not compare as equal.
        QList<QStringList> out {screen->headings()};
        for (const VReportTable* table : screen->categoryTables())
            out += rowsOf(table);
        // There may be no grand total table, and the list is then shorter, so its absence is
        // compared as well.
        if (const VReportTable* grand = screen->grandTotalTable())
            out += rowsOf(grand);
        return out;
    }

    // In Stock reads its reply straight into its rows; over random replies (and one of thousands
    // of products, which comes in many pieces) the screen shows exactly what the reply's tree
    // shows on the same screen, and the rows were read without the tree.
    void inStockRowsShowWhatTheTreeShows()
    {
        // A fixed seed makes each run build the same forty replies, so a failing round fails
        // again.
        QRandomGenerator random(5602);
        for (int round = 0; round < 40; ++round) {
            // The first round is the big reply, above the limit of 100 at which randomInStockReply
            // changes its form. The rest have up to 12 products in a category, many cheap chances
            // at odd combinations.
            const QByteArray reply = randomInStockReply(random, round == 0 ? 4000 : 12);
            // Made anew each round, so the lines checked below belong to this reply alone.
            LogCapture log({"tuvane.reports"});
            auto* screen = shown<InStockScreen>(ReportKind::inStock, reply);
            QVERIFY(settled(screen));
            // The log is how the test tells the two ways of reading apart: the status line has to
            // be there, and the word "items" must not be. Without this check a silent fall back to
            // the tree would pass, because both sides would then come from the same code.
            QVERIFY2(log.anyContains(QStringLiteral("Report In Stock: status 200, "))
                    && !log.anyContains(QStringLiteral("items")),
                qPrintable(log.joined()));
            // Copied before applyReply, which replaces what the screen shows.
            const QList<QStringList> fromRows = inStockShown(screen);
            // The same bytes parsed into a tree and shown on the same screen, so width and filters
            // cannot cause a difference.
            QVERIFY(screen->applyReply(boost::json::parse(reply.toStdString()).as_object()));
            // applyReply sends no request, so there is just the building of the sections to wait
            // for.
            QVERIFY(waitUntil([screen] { return built(screen); }, buildMs));
            QCOMPARE(fromRows, inStockShown(screen));
            delete screen;
        }
    }

    // Replies the rows are not read from (a product or a member given twice, a figure as a text,
    // a category as a list, a value after the reply) show as their tree shows them, or fail as it does.
    void inStockOddRepliesShowAsTheirTree_data()
    {
        QTest::addColumn<QByteArray>("reply");
        // Whether the reply ends in a report or in the failure panel. The expected rows are not
        // written down; the test takes them from the tree.
        QTest::addColumn<bool>("shows");
        // The members of one product without the braces, so that the rows below can add a repeated
        // or odd member behind them.
        const QByteArray product = R"("sku":"B","name":"Bun","unit_cost":1,"unit_sell":2,"onhand":3,"cost":4,"sell":5)";
        // The repeat of "b" comes after another product, when its first row has already been read.
        QTest::newRow("product twice") << QByteArray(R"({"instock":{"categories":[{"name":"Bakery","products":{"b":{)"
            + product + R"(},"c":{"name":"Cake"},"b":{"name":"Again","cost":9}}}]},"totals":{}})")
                                       << true;
        // Repeats a name and a cost within one product, the second cost as a text, and also a
        // figure within the grand totals.
        QTest::newRow("member twice") << QByteArray(R"({"instock":{"categories":[{"name":"Bakery","products":{"b":{)"
            + product + R"(,"name":"Second","cost":"7"}}}]},"totals":{"cost":1,"cost":2}})")
                                      << true;
        // One text that is no number and one that is, since the two need not show alike.
        QTest::newRow("figure as text") << QByteArray(R"({"instock":{"categories":[{"name":"Bakery","products":{"b":{)"
            + product + R"(,"gross_profit":"n/a","gross_profit_percent":"12.5"}}}]}})")
                                        << true;
        // The first category is a list and the second has totals but no products. This still
        // shows, whereas an object in place of the whole list, further down, fails.
        QTest::newRow("category as list")
            << QByteArray(R"({"instock":{"categories":[["x"],{"name":"Bakery","totals":{"cost":1}}]}})") << true;
        QTest::newRow("name as number") << QByteArray(
            R"({"instock":{"categories":[{"name":5,"products":{"b":{"sku":7,"name":null}}}]}})")
                                        << true;
        // The first list is empty and the second is not, so settling for the first one would show
        // no data.
        QTest::newRow("categories twice")
            << QByteArray(R"({"instock":{"categories":[],"categories":[{"name":"Late"}]}})") << true;
        QTest::newRow("no list") << QByteArray(R"({"instock":{"categories":{}},"totals":{}})") << false;
        // The first value is a complete report. The text after it is what makes the reply fail.
        QTest::newRow("value after") << QByteArray(R"({"instock":{"categories":[]}} {"more":1})") << false;
        // Found out long after the rows began, in a reply that comes in many pieces.
        QByteArray late = R"({"instock":{"categories":[{"name":"Big","products":{)";
        // Product g7 comes early among the 12000 and again at the very end, so nearly all rows
        // have been read when the repeat is met. Each product is written with a comma after it,
        // which the final g7 needs.
        for (int i = 0; i < 12000; ++i)
            late += "\"g" + QByteArray::number(i) + "\":{\"sku\":\"S" + QByteArray::number(i)
                + "\",\"cost\":" + QByteArray::number(i) + "},";
        late += R"("g7":{"name":"Again","cost":1.5}},"totals":{"cost":2}}]},"totals":{"cost":3}})";
        QTest::newRow("product twice, late") << late << true;
        QTest::newRow("a number") << QByteArray("5") << false;
        QTest::newRow("a text") << QByteArray(R"("instock")") << false;
        // The text ends in the middle of a product, so the reply breaks off when reading has
        // already begun.
        QTest::newRow("cut short") << QByteArray(R"({"instock":{"categories":[{"name":"Bakery","products":{"b":{"sku")")
                                   << false;
    }
    void inStockOddRepliesShowAsTheirTree()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, shows);
        auto* screen = shown<InStockScreen>(ReportKind::inStock, reply);
        // Holds for the failing replies too: a failure ends the loading and counts as the first
        // load.
        QVERIFY(screen->hasLoadedOnce() && !screen->isLoading());
        QCOMPARE(screen->showsFailure(), !shows);
        // Nothing is left to compare, and several of these replies could not be turned into an
        // object at all: the cut one does not parse, and a number is no object.
        if (!shows)
            return;
        const QList<QStringList> fetched = inStockShown(screen);
        QVERIFY(screen->applyReply(boost::json::parse(reply.toStdString()).as_object()));
        QVERIFY(waitUntil([screen] { return built(screen); }, 5000));
        QCOMPARE(fetched, inStockShown(screen));
    }

    // In Stock closed while its request is out: the reply is still read off the screen's thread,
    // and nothing is shown or touched when it lands.
    void inStockClosedWhileItsRequestIsOut()
    {
        // A big reply, so that reading it takes long enough to matter when the screen is gone.
        QRandomGenerator random(56);
        const QByteArray reply = randomInStockReply(random, 3000);
        auto* screen = open<InStockScreen>();
        // Becomes null when the screen is deleted, so the test can check that without touching the
        // freed object.
        QPointer<InStockScreen> alive(screen);
        // Held long enough that the screen still waits for it however late this test looks.
        (*m_backend)->setFault(pathOf(ReportKind::inStock), DevBackend::delayFault(2000));
        // The screen may be closed only once its request has reached the backend; closed earlier,
        // there would be no reply under way to test.
        QVERIFY(waitUntil([&] { return requestCount(ReportKind::inStock) == 1; }, settleMs));
        QVERIFY(screen->isLoading());
        (*m_backend)->setFault(pathOf(ReportKind::inStock), DevBackend::statusFault(200, reply));
        // The user leaves by the hub's Back: the screen goes with its request out.
        delete screen;
        QVERIFY(!alive);
        // The held answer has to be dealt with before the report is opened again, so that the
        // second screen's result does not mix with it.
        QVERIFY(waitUntil([&] { return (*m_backend)->pendingLateAnswers() == 0; }, settleMs));
        // Its answer read and dropped, the same report opened again reads the same reply.
        auto* again = shown<InStockScreen>(ReportKind::inStock, reply);
        QVERIFY(again->hasLoadedOnce() && !again->isLoading() && !again->showsFailure());
    }

    void lowStockShowsItsHeadingWhenEmpty()
    {
        // The second product has no sku and gets an empty cell; whole numbers gain two decimals,
        // and a stock below zero keeps its sign.
        auto* screen = shown<LowStockScreen>(ReportKind::lowStock,
            R"({"low_stock":[{"sku":"M","name":"Milk","low_stock_warning_amount":5,"onhand":-2},{"name":"Bread","low_stock_warning_amount":1.5,"onhand":0}]})");
        QCOMPARE(rowsOf(screen->table()),
            (QList<QStringList> {{"M", "Milk", "5.00", "-2.00"}, {"", "Bread", "1.50", "0.00"}}));
        answer(ReportKind::lowStock, R"({"low_stock":[]})");
        QVERIFY(refreshed(screen, ReportKind::lowStock));
        // Unlike In Stock, an empty list here is not "no data": the table stays, with its headings
        // and no rows.
        QVERIFY(!screen->showsNoData());
        QVERIFY(screen->table());
        QCOMPARE(screen->table()->reportModel()->rowCount(), 0);
        QCOMPARE(screen->table()->headings(), (QStringList {"SKU", "Product", "Threshold", "Onhand"}));
    }

    void itemAuditBalances()
    {
        // Figures arrive both as numbers and as texts. The first product has no name and its
        // category none either; the second has no movements and no stock figure.
        auto* screen = shown<ItemAuditScreen>(ReportKind::itemAudit,
            R"({"categories":[{"products":[{"opening_balance":12,"closing_balance":"7.5","onhand":"9",)"
            R"("movements":[{"date":"2026-03-04 10:00:00","type":"Sale","qty":"-4.5"},{"type":"Return","qty":"x"}]},)"
            R"({"product_name":"Tea","opening_balance":-3.456,"closing_balance":"abc"}]}]})");
        const QList<VReportTable*> tables = screen->tables();
        QCOMPARE(tables.size(), 2);
        // The balances frame the movements. The text "7.5" is read as a number and shown as 7.50,
        // while "x" is no number and shows as 0.00.
        QCOMPARE(rowsOf(tables[0]),
            (QList<QStringList> {{"Opening Balance", "", "12.00"}, {"2026-03-04 10:00:00", "Sale", "-4.50"},
                {"", "Return", "0.00"}, {"Closing Balance", "", "7.50"}}));
        // Without movements the two balances remain. -3.456 is rounded to -3.46, and the
        // unreadable closing balance gives 0.00.
        QCOMPARE(rowsOf(tables[1]),
            (QList<QStringList> {{"Opening Balance", "", "-3.46"}, {"Closing Balance", "", "0.00"}}));
        const QStringList labels = labelTexts(screen->body());
        QVERIFY(labels.contains(QStringLiteral("Uncategorized")));
        QVERIFY(labels.contains(QStringLiteral("Unknown Product")));
        // The stock figure is shown as it was sent, so the text "9" gains no decimals; a missing
        // one reads 0.00.
        QCOMPARE(labelTexts(screen->body(), QStringLiteral("inStockLine")),
            (QStringList {"Currently in-stock: 9", "Currently in-stock: 0.00"}));
    }

    // Narrow: a table whose columns do not fit scrolls sideways; one whose columns fit does not.
    void narrowTablesScrollOnlyWhenTheyMust()
    {
        // At 560 pixels the nine columns of In Stock cannot fit, while the few columns of the item
        // audit below can. Both screens are opened at the same width, so the columns alone make
        // the difference.
        auto* stock = shown<InStockScreen>(ReportKind::inStock,
            R"({"instock":{"categories":[{"name":"Bakery","products":{"b":{"name":"Bun","onhand":1}},"totals":{}}]},"totals":{}})",
            560);
        QCOMPARE(stock->categoryTables().size(), 1);
        // Judged once the layout has given the table its width.
        QTRY_COMPARE(stock->categoryTables().first()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        auto* audit = shown<ItemAuditScreen>(ReportKind::itemAudit,
            R"({"categories":[{"products":[{"product_name":"Tea","opening_balance":1,"closing_balance":1}]}]})", 560);
        QCOMPARE(audit->tables().size(), 1);
        QTRY_COMPARE(audit->tables().first()->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    }

    void movementAndSupplierSummaries()
    {
        // The three movements differ in what they lack: the first is complete, the second has
        // neither type nor totals, the third has totals but no sites.
        auto* movements = shown<MovementSummaryScreen>(ReportKind::movementSummary,
            R"({"movements":[{"type":"Sale","sites":[{"site":"Main Street","excl":12.5,"vat":1.875,"incl":14.375}],)"
            R"("totals":{"excl":12.5,"vat":1.88,"incl":14.38}},{"sites":[{"excl":1,"vat":0,"incl":1}]},)"
            R"({"type":"Return","sites":[],"totals":{"excl":2,"vat":0,"incl":2}}]})");
        const QList<VReportTable*> tables = movements->tables();
        QCOMPARE(tables.size(), 3);
        // 1.875 is shown as 1.88. The total row repeats the figures the reply gives for it.
        QCOMPARE(rowsOf(tables[0]),
            (QList<QStringList> {{"Main Street", "12.50", "1.88", "14.38"}, {"Total", "12.50", "1.88", "14.38"}}));
        // No totals, so no total row; the site without a name keeps its row with an empty first
        // cell.
        QCOMPARE(rowsOf(tables[1]), (QList<QStringList> {{"", "1.00", "0.00", "1.00"}}));
        // Totals alone are enough for a table, which then holds just the total row.
        QCOMPARE(rowsOf(tables[2]), (QList<QStringList> {{"Total", "2.00", "0.00", "2.00"}}));
        QVERIFY(labelTexts(movements->body()).contains(QStringLiteral("Unknown Movement")));

        auto* suppliers = shown<SupplierSummaryScreen>(ReportKind::supplierSummary,
            R"({"movements":[{"types":[{"type":"Stock Received","orders":[{"created_at":"2026-03-04 09:00:00",)"
            R"("supplier":"Fresh Co","reference":"INV-9","lines":4,"excl":100,"vat":15,"incl":115},{"lines":2.6,)"
            R"("excl":1,"vat":0,"incl":1}],"totals":{"lines":7,"excl":101,"vat":15,"incl":116}}]}]})");
        // The count of lines is shown as a whole number, so 2.6 reads 3, while the amounts keep
        // two decimals. The unnamed site appears under a label of its own.
        QCOMPARE(rowsOf(suppliers->tables().first()),
            (QList<QStringList> {{"2026-03-04 09:00:00", "Fresh Co", "INV-9", "4", "100.00", "15.00", "115.00"},
                {"", "", "", "3", "1.00", "0.00", "1.00"}, {"Total", "", "", "7", "101.00", "15.00", "116.00"}}));
        QVERIFY(labelTexts(suppliers->body()).contains(QStringLiteral("Unknown Site")));
    }

    // The top reports order by rank; equal ranks keep the reply's order (an object's order
    // included); a count of sales is a whole number.
    void topTables()
    {
        // The list sits two levels deep, and the products come in the order of ranks 3, 1, 2, 2.
        auto* products = shown<TopProductsScreen>(ReportKind::topProducts,
            R"({"categories":{"categories":[{"products":{"x":{"rank":3,"sku":"C","name":"Cake","total_sold":7,)"
            R"("gp_amount":-4.5,"gp_percent":33.3333},"y":{"rank":1,"sku":"A","name":"Apple","onhand":12,"total_sold":1,)"
            R"("gp_amount":1,"gp_percent":1},"z":{"rank":2,"sku":"B1","name":"Bun","total_sold":1,"gp_amount":1,"gp_percent":1},)"
            R"("w":{"rank":2,"sku":"B2","name":"Bagel","total_sold":1,"gp_amount":1,"gp_percent":1}}}]}})");
        const VReportTable* table = products->tables().first();
        QCOMPARE(
            table->headings(), (QStringList {"Rank", "SKU", "Product", "Onhand", "Total Sold", "GP Amount", "GP %"}));
        // The two products of rank 2 stay as the reply has them, B1 before B2, which takes a
        // stable sort. A missing stock figure leaves its cell empty, while 33.3333 is cut to
        // 33.33.
        QCOMPARE(rowsOf(table),
            (QList<QStringList> {{"1", "A", "Apple", "12", "1.00", "1.00", "1.00"},
                {"2", "B1", "Bun", "", "1.00", "1.00", "1.00"}, {"2", "B2", "Bagel", "", "1.00", "1.00", "1.00"},
                {"3", "C", "Cake", "", "7.00", "-4.50", "33.33"}}));
        QVERIFY(labelTexts(products->body()).contains(QStringLiteral("Uncategorized")));

        auto* customers = shown<TopCustomersScreen>(ReportKind::topCustomers,
            R"({"customers":[{"rank":2,"name":"Bea","sale_count":7,"total_value":"70.00","avg_value":"10.00"},)"
            R"({"rank":1,"name":"Al","sale_count":12}]})");
        // The count of sales has no decimals. Al's missing values read 0.00, and Bea's, sent as
        // texts, keep their two places.
        QCOMPARE(rowsOf(customers->table()),
            (QList<QStringList> {{"1", "Al", "12", "0.00", "0.00"}, {"2", "Bea", "7", "70.00", "10.00"}}));
    }

    // A statement frames its transactions with the two balances, and shows them even when the
    // range holds no transaction; with neither there is no data.
    void statementBalances()
    {
        auto* screen = shown<CustomerStatementScreen>(ReportKind::customerStatement,
            R"({"customer":"Acme","closing_balance":-3,"transactions":[{"date":"2026-03-04","site":"Main Street","type":"Sale",)"
            R"("tender":"Account","doc_number":"S-1","amount":12.5}]})");
        QCOMPARE(screen->heading(), QStringLiteral("Acme"));
        // The reply has no opening balance, yet the row is there with 0.00, so that the
        // transactions always stand between two balances.
        QCOMPARE(rowsOf(screen->table()),
            (QList<QStringList> {{"Opening Balance", "", "", "", "", "0.00"},
                {"2026-03-04", "Main Street", "Sale", "Account", "S-1", "12.50"},
                {"Closing Balance", "", "", "", "", "-3.00"}}));
        // The label of a balance row is set to the right, unlike an ordinary text cell.
        QVERIFY(screen->table()->reportModel()->cell(0, 0).alignRight);

        // No transactions and no customer name: the equal balances alone are worth a table, under
        // the heading for an unnamed customer.
        answer(ReportKind::customerStatement, R"({"opening_balance":150,"closing_balance":150,"transactions":[]})");
        QVERIFY(refreshed(screen, ReportKind::customerStatement));
        QVERIFY(!screen->showsNoData());
        QCOMPARE(screen->heading(), QStringLiteral("Unknown Customer"));
        QCOMPARE(rowsOf(screen->table()),
            (QList<QStringList> {
                {"Opening Balance", "", "", "", "", "150.00"}, {"Closing Balance", "", "", "", "", "150.00"}}));

        // Here both balances are missing as well. The 0.00 that stands in for a missing balance
        // must not be taken as something to show.
        answer(ReportKind::customerStatement, R"({"transactions":[]})");
        QVERIFY(refreshed(screen, ReportKind::customerStatement));
        QVERIFY(screen->showsNoData());
    }

    // Without an account customer the statement asks with an empty customer.
    void statementWithoutAccountCustomer()
    {
        // Clears every customer, the one without an account too, before the screen opens and looks
        // for its preset.
        m_app->box(QStringLiteral("communityBox"))->clear();
        auto* screen = shown<CustomerStatementScreen>(ReportKind::customerStatement, R"({"transactions":[]})");
        QCOMPARE(screen->customerName(), QStringLiteral("Unknown Customer"));
        // The key is still sent, with nothing after the equals sign; it is not left out as an
        // unpicked customer is in the purchase reports.
        QVERIFY(lastTarget(ReportKind::customerStatement).endsWith("&cashier_guid=user-1&customer_guid="));
    }

    void purchaseReports()
    {
        // The document numbers are chosen to tell a sort by number from one by text. One basket
        // has no number to sort by, and the second customer has no name, baskets or totals.
        const QByteArray sales
            = R"({"customers":[{"customer_name":"Acme","sales_total":99.5,"baskets":[)"
              R"({"document_number":"S-AB-9","created_at":"d9","excl":1,"vat":0,"incl":1,"tenders":[{"title":"Cash"},{"title":"Card"}]},)"
              R"({"document_number":"S-AB-100","vat":2,"incl":12.0},{"document_number":"none","incl":3},)"
              R"({"document_number":"S-AB-10","excl":"8","vat":1,"incl":9}],"totals":{"excl":9,"vat":3,"incl":25}},)"
              R"({"baskets":[]}]})";
        auto* summary = shown<CustomerPurchaseSummaryScreen>(ReportKind::customerPurchaseSummary, sales);
        const QList<VReportTable*> tables = summary->tables();
        QCOMPARE(tables.size(), 2);
        // The newest document comes first by its trailing number: 100, 10, 9, where a descending
        // sort by text would start with 9. The one without a number comes last. Figures stand as
        // they were written, 12.0 and "8" alike, a missing one reads 0.0, and the tenders are
        // joined with commas.
        QCOMPARE(rowsOf(tables[0]),
            (QList<QStringList> {{"", "S-AB-100", "0.0", "2", "12.0", ""}, {"", "S-AB-10", "8", "1", "9", ""},
                {"d9", "S-AB-9", "1", "0", "1", "Cash, Card"}, {"", "none", "0.0", "0.0", "3", ""},
                {"Total", "", "9", "3", "25", ""}}));
        // Without baskets or totals the customer still has a table, but an empty one.
        QCOMPARE(tables[1]->reportModel()->rowCount(), 0);
        // The sales total is shown as sent, 99.5 and not 99.50; just the missing one is filled in
        // as 0.00.
        QCOMPARE(labelTexts(summary->body(), QStringLiteral("salesTotal")),
            (QStringList {"Total Sales: 99.5", "Total Sales: 0.00"}));
        QVERIFY(labelTexts(summary->body()).contains(QStringLiteral("Unknown Customer")));

        // The first basket has three lines that differ in their discount: 10, 0 and none given.
        // The second customer's basket has just its number, to show what stands in for everything
        // missing.
        auto* detailed = shown<CustomerPurchaseDetailedScreen>(ReportKind::customerPurchaseDetailed,
            R"({"customers":[{"customer_name":"Acme","baskets":[{"document_number":"S-1","basket_lines":[)"
            R"({"sku":"E","product_name":"Espresso","discount":10,"qty":2,"sell_excl":20,"vat":3,"sell":12.5},)"
            R"({"product_name":"Tea","discount":0},{"sku":"X"}],"basket_line_totals":{"qty":2,"sell_excl":20,"vat":3,"sell":23,"discount":2.5},)"
            R"("tenders":[{"title":"Cash","amount":30},{"title":"Card"}],"incl":23,"tender_total":30,"tender_change":7}],)"
            R"("totals":{"qty":2,"sell_excl":20,"vat":3,"sell":23}},{"customer_name":"Bo","baskets":[{"document_number":"S-2"}]}]})");
        const QList<VReportTable*> lines = detailed->lineTables();
        QCOMPARE(lines.size(), 2);
        // A discount adds a second line to the product's cell. An explicit 0 adds none, but a
        // missing one does, as 0.00%. The quantity stands as sent, and the amounts get two
        // decimals, so a sell of 12.5 reads 12.50.
        QCOMPARE(rowsOf(lines[0]),
            (QList<QStringList> {{"E", "Espresso\nDisc. 10%", "2", "20.00", "3.00", "12.50"},
                {"", "Tea", "0.0", "0.00", "0.00", "0.00"},
                {"X", "Unknown Product\nDisc. 0.00%", "0.0", "0.00", "0.00", "0.00"},
                {"Total", "", "2", "20.00", "3.00", "23.00"}}));
        // A basket without lines and without line totals keeps its table, with no rows.
        QCOMPARE(lines[1]->reportModel()->rowCount(), 0);
        const QList<VReportTable*> totals = detailed->totalTables();
        // The grand total comes from the customer's own totals. The second customer has none, and
        // so the next table is empty.
        QCOMPARE(rowsOf(totals[0]), (QList<QStringList> {{"Grand Total", "", "2", "20.00", "3.00", "23.00"}}));
        QCOMPARE(totals[1]->reportModel()->rowCount(), 0);
        const QStringList labels = labelTexts(detailed->body());
        // The first seven texts belong to the full basket and the zeros to the bare one. The
        // discount is given two decimals, while VAT, totals and tenders stand as sent; a tender
        // without an amount keeps its title with nothing after it.
        for (const char* expected : {"Discount: 2.50", "VAT: 3", "Total Incl.: 23", "Cash: 30",
                 "Card: ", "Tendered Total: 30", "Change: 7", "Discount: 0.00", "VAT: 0.00", "Total Incl.: 0.00"})
            QVERIFY2(labels.contains(QString::fromLatin1(expected)), expected);
    }

    // A failed view ends its spinner and says so; the refresh button comes back.
    void failureEndsTheSpinner()
    {
        // The body is valid JSON, so it is the status of 500 that makes this a failure.
        answer(ReportKind::topProducts, "{\"secret\":1}", 500);
        auto* screen = open<TopProductsScreen>();
        QVERIFY(waitUntil([&] { return requestCount(ReportKind::topProducts) == 1 && !screen->isLoading(); }, 5000));
        QVERIFY(screen->refreshButton());
        // Nothing has shown yet: the failure stands where the report would, not "No Data Found".
        QVERIFY(screen->showsFailure());
        QVERIFY(!screen->showsNoData());
        // The message is sought among all the toasts of the window, and the failure text joins
        // them so it is plain what was shown instead.
        QStringList messages;
        for (VToastCard* card : VToastService::instance().cards(m_window.get()))
            messages << card->content().message;
        QVERIFY2(messages.contains(QStringLiteral("Failed to load top products")),
            qPrintable(messages.join(QLatin1Char('|'))));
    }
};

// Makes the application object and runs the slots in the order they are declared. The include
// after it is needed because the class with Q_OBJECT stands in a source file and not in a header.
QTEST_MAIN(TestReportGroups)
#include "test_report_groups.moc"
