// Pictures of the stock, movement, top-sell and customer report groups with each of their
// reports, light and dark, wide and narrow, against the stand-in answering a sample of each:
// tuvane-report-screenshots OUTPUT_FOLDER [GROUP...] (offscreen or under xvfb-run).

#include "app/service_tree.h"
#include "blocs/bloc.h"
#include "blocs/service_registry.h"
#include "components/themes.h"
#include "components/v_palette.h"
#include "dev_backend.h"
#include "flows/reports/report_utility.h"
#include "models/community.h"
#include "models/company.h"
#include "models/permission.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "screens/reports/report_screen_base.h"
#include "screens/reports/reports_group_screen.h"
#include "store/box.h"
#include "store/box_set.h"
#include "store/store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <clocale>

namespace {

// Pumps the event loop by hand for at least ms milliseconds, as main() never calls exec(): timers,
// network replies and paints need a running loop to be handled. A pass ends when nothing is
// pending or after about 20 ms, so the clock is checked often and the overrun is small unless one
// handler is slow.
void settle(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Permission names as seed() stores them, which are not the report types that sample() compares
// with: "Movement Audit Report" stands here, "Item Audit" there. The two sets of strings are kept
// up separately.
const QStringList kPermissions {"In Stock Report", "Low Stock Report", "Movement Summary Report",
    "Supplier Summary Report", "Movement Audit Report", "Top Products Report", "Top Customers Report",
    "Customer Balances Report", "Customer Statements Report", "Customer Purchase Summary Report",
    "Customer Purchase Detailed Report"};

// Puts a signed-in company, site and user, one customer and the user's permissions into the boxes.
// main() opens the boxes first and calls this before it builds the window, so the records are
// there when the screen is constructed.
void seed(Store& store)
{
    store.box(QStringLiteral("companyBox"))
        ->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
    store.box(QStringLiteral("siteBox"))
        ->add(
            std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Harbour Café", .live = 1, .isSignedIn = true}));
    store.box(QStringLiteral("userBox"))
        ->add(std::make_shared<User>(UserFields {.guid = "u-1", .fname = "Thandi", .live = true, .isSignedIn = true}));
    store.box(QStringLiteral("communityBox"))
        ->add(std::make_shared<Community>(
            CommunityFields {.guid = "cust", .name = "Lerato Dlamini", .type = "0", .live = "1"}));
    // A permission takes two records joined by guid: "Low Stock Report" becomes
    // perm-Low-Stock-Report, and perm-Low-Stock-Report-u ties that to u-1. The user guid has to
    // stay the one given to the signed-in user above.
    for (const QString& name : kPermissions) {
        // replace() edits in place, so it works on a copy of the const name.
        const QString guid = QStringLiteral("perm-") + QString(name).replace(QLatin1Char(' '), QLatin1Char('-'));
        store.box(QStringLiteral("permissionBox"))
            ->add(std::make_shared<Permission>(PermissionFields {.guid = guid, .name = name, .live = 1}));
        store.box(QStringLiteral("userPermissionBox"))
            ->add(std::make_shared<UserPermission>(UserPermissionFields {
                .guid = guid + QStringLiteral("-u"), .userGuid = QStringLiteral("u-1"), .permissionGuid = guid}));
    }
}

// A sample reply of every report, by its type.
QByteArray sample(const QString& type)
{
    // The figures agree with each other, so edit them together: 42 on hand at 11.2 cost 470.4 and
    // sell at 34 for 1428, a profit of 957.6 or 67.06%. Category totals add their products, and
    // the outer totals add the two categories (60 + 12 = 72 on hand).
    if (type == QLatin1String("In Stock"))
        return R"({"instock":{"categories":[{"name":"Café","products":{"a":{"sku":"FLW-001","name":"Flat White","unit_cost":11.2,)"
               R"("unit_sell":34,"onhand":42,"cost":470.4,"sell":1428,"gross_profit":957.6,"gross_profit_percent":67.06},)"
               R"("b":{"sku":"ESP-001","name":"Espresso double shot with a very long name for two lines","unit_cost":8.5,"unit_sell":25,)"
               R"("onhand":18,"cost":153,"sell":450,"gross_profit":297,"gross_profit_percent":66}},"totals":{"unit_cost":19.7,)"
               R"("unit_sell":59,"onhand":60,"cost":623.4,"sell":1878,"gross_profit":1254.6,"gross_profit_percent":66.8}},)"
               R"({"name":"Bakery","products":{"c":{"sku":"CRS-001","name":"Butter Croissant","unit_cost":9,"unit_sell":28,"onhand":12,)"
               R"("cost":108,"sell":336,"gross_profit":228,"gross_profit_percent":67.86}},"totals":{"unit_cost":9,"unit_sell":28,)"
               R"("onhand":12,"cost":108,"sell":336,"gross_profit":228,"gross_profit_percent":67.86}}]},"totals":{"unit_cost":28.7,)"
               R"("unit_sell":87,"onhand":72,"cost":731.4,"sell":2214,"gross_profit":1482.6,"gross_profit_percent":66.96}})";
    // One product is short, 3 against a warning level of 5; the other stands at -1, so a negative
    // count is drawn too.
    if (type == QLatin1String("Low Stock"))
        return R"({"low_stock":[{"sku":"MLK-1","name":"Milk 1L","low_stock_warning_amount":5,"onhand":3},)"
               R"({"sku":"OAT-1","name":"Oat Milk","low_stock_warning_amount":4,"onhand":-1}]})";
    // Movements lead from the opening to the closing balance: 12 + 10 - 2 - 2 = 18 for the first
    // product, 44 - 2 = 42 for the second. Quantities are strings here, while onhand and
    // opening_balance are numbers.
    if (type == QLatin1String("Item Audit"))
        return R"({"categories":[{"category_name":"Café","products":[{"product_name":"Espresso","onhand":18,"opening_balance":12,)"
               R"("closing_balance":"18.00","movements":[{"date":"2026-03-04 08:05:00","type":"Received","qty":"10.00"},)"
               R"({"date":"2026-03-04 09:12:00","type":"Sale","qty":"-2.00"},{"date":"2026-03-05 17:40:00","type":"Stock Take Difference","qty":"-2.00"}]},)"
               R"({"product_name":"Flat White","onhand":42,"opening_balance":44,"closing_balance":"42.00","movements":[)"
               R"({"date":"2026-03-05 10:00:00","type":"Sale","qty":"-2.00"}]}]}]})";
    if (type == QLatin1String("Movement Summary"))
        return R"({"movements":[{"type":"Sale","sites":[{"site":"Harbour Café","excl":1304.35,"vat":195.65,"incl":1500}],)"
               R"("totals":{"excl":1304.35,"vat":195.65,"incl":1500}},{"type":"Received","sites":[{"site":"Harbour Café","excl":85,)"
               R"("vat":12.75,"incl":97.75}],"totals":{"excl":85,"vat":12.75,"incl":97.75}}]})";
    if (type == QLatin1String("Supplier Summary"))
        return R"({"movements":[{"site":"Harbour Café","types":[{"type":"Stock Received","orders":[{"created_at":"2026-03-04 08:05:00",)"
               R"("supplier":"Bayside Bakery Supplies","reference":"INV-77","lines":3,"excl":85,"vat":12.75,"incl":97.75}],)"
               R"("totals":{"lines":3,"excl":85,"vat":12.75,"incl":97.75}},{"type":"Supplier Return","orders":[{"created_at":"2026-03-05 11:00:00",)"
               R"("supplier":"Harbour Roasters","reference":"RET-3","lines":1,"excl":20,"vat":3,"incl":23}],"totals":{"lines":1,"excl":20,"vat":3,"incl":23}}]}]})";
    // The first category lists rank 2 before rank 1, so the picture shows whether rows follow the
    // rank or the keys. The last product has no onhand at all.
    if (type == QLatin1String("Top Products"))
        return R"({"categories":{"categories":[{"name":"Café","products":{"a":{"rank":2,"sku":"FLW-001","name":"Flat White","onhand":42,)"
               R"("total_sold":31,"gp_amount":712.5,"gp_percent":67.06},"b":{"rank":1,"sku":"ESP-001","name":"Espresso","onhand":18,)"
               R"("total_sold":58,"gp_amount":957,"gp_percent":66}}},{"name":"Bakery","products":{"c":{"rank":1,"sku":"CRS-001",)"
               R"("name":"Butter Croissant","total_sold":12,"gp_amount":228,"gp_percent":67.86}}}]}})";
    if (type == QLatin1String("Top Customers"))
        return R"({"customers":[{"rank":1,"name":"Lerato Dlamini","sale_count":7,"total_value":"845.00","avg_value":"120.71"},)"
               R"({"rank":2,"name":"Harbour Cafe","sale_count":3,"total_value":"310.50","avg_value":"103.50"}]})";
    if (type == QLatin1String("Customer Balances"))
        return R"({"customers":[{"customer":"Lerato Dlamini","customer_name":"Lerato Dlamini","email":"lerato@example.co.za",)"
               R"("number":"082 555 0142","tax_ref":"4123456789","balance":245},{"customer":"Harbour Cafe","customer_name":"Sam Harbour",)"
               R"("email":"accounts@harbourcafe.test","number":"021 555 0100","tax_ref":"","balance":-20}]})";
    // 150 + 125 - 30 gives the closing 245, the same balance this customer has in the Customer
    // Balances sample.
    if (type == QLatin1String("Customer Statement"))
        return R"({"customer":"Lerato Dlamini","opening_balance":150,"closing_balance":245,"transactions":[{"date":"2026-03-04 10:15:00",)"
               R"("site":"Harbour Café","type":"Sale","tender":"Account","doc_number":"S-0100","amount":125},{"date":"2026-03-05 09:00:00",)"
               R"("site":"Harbour Café","type":"Payment","tender":"Cash","doc_number":"P-0001","amount":-30}]})";
    // Shared by both purchase reports, whose customer totals must match it: the baskets come to 60
    // and 25, hence 85. In the first, two items at 25 less 10% make 45, so the line's discount is
    // a percentage while the basket's discount of 5 is money. In the second, 30 in cash and -5
    // change leave 25.
    const QByteArray baskets
        = R"("baskets":[{"document_number":"S-0102","created_at":"2026-03-05 09:12:00","cashier":"Thandi Mokoena",)"
          R"("excl":52.17,"vat":7.83,"incl":60,"basket_lines":[{"sku":"ESP-001","product_name":"Espresso","discount":10,)"
          R"("qty":2,"sell_excl":39.13,"vat":5.87,"sell":45},{"sku":"CRS-001","product_name":"Butter Croissant","discount":0,)"
          R"("qty":1,"sell_excl":13.04,"vat":1.96,"sell":15}],"basket_line_totals":{"qty":3,"sell_excl":52.17,"vat":7.83,)"
          R"("sell":60,"discount":5},"tenders":[{"title":"Account","amount":60}],"tender_total":60,"tender_change":0},)"
          R"({"document_number":"S-0098","created_at":"2026-03-04 15:40:00","cashier":"Thandi Mokoena","excl":21.74,)"
          R"("vat":3.26,"incl":25,"basket_lines":[{"sku":"ESP-001","product_name":"Espresso","qty":1,"sell_excl":21.74,)"
          R"("vat":3.26,"sell":25}],"basket_line_totals":{"qty":1,"sell_excl":21.74,"vat":3.26,"sell":25,"discount":0},)"
          R"("tenders":[{"title":"Cash","amount":30},{"title":"Change","amount":-5}],"tender_total":30,"tender_change":5}])";
    if (type == QLatin1String("Purchase Summary"))
        return R"({"customers":[{"customer_name":"Lerato Dlamini","sales_total":85.0,)" + baskets
            + R"(,"totals":{"excl":73.91,"vat":11.09,"incl":85}}]})";
    // Reached by any type not matched above, so a new or renamed report gets this reply without an
    // error. It differs from Purchase Summary in its totals, which use qty, sell_excl and sell in
    // place of excl and incl.
    return R"({"customers":[{"customer_name":"Lerato Dlamini","sales_total":85.0,)" + baskets
        + R"(,"totals":{"qty":4,"sell_excl":73.91,"vat":11.09,"sell":85}}]})";
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Qt took the C library's locale from the environment; numbers printed or read through the C
    // library (printf, strtod, the libraries under Qt) keep the point whatever the shop's locale.
    std::setlocale(LC_NUMERIC, "C");
    const QStringList args = app.arguments();
    // The program's own name is the first argument, so fewer than two means that no output folder
    // was given.
    if (args.size() < 2) {
        qWarning("usage: tuvane-report-screenshots OUTPUT_FOLDER [GROUP...]");
        return 2;
    }
    const QString out = args.at(1);
    // Empty when no group is named, which the loop below takes as all of them. Names must match
    // exactly; an unknown one selects nothing.
    const QStringList only = args.mid(2);
    QDir().mkpath(out);
    VKit::registerFonts();

    // One backend serves the whole run. Its URL is read after listen() and put into the
    // environment before the first registerServices() call.
    DevBackend backend;
    backend.listen(0);
    qputenv("TUVANE_BACKEND_URL", backend.baseUrl().toUtf8());
    qputenv("TUVANE_LOOPBACK_ONLY", "1");
    // At 20 ms the first fetch falls well inside the 900 ms that each window is given before its
    // picture.
    ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(20));
    // Answers true for every permission, whatever seed() has stored.
    ReportUtility::setPermissionCheck([](const QString&) { return true; });

    // The short names serve both as command-line filters and as the start of the file names.
    const std::vector<std::pair<QString, ReportGroupSpec>> groups {
        {"stock", ReportsStockManageScreen::spec()},
        {"movements", ReportsMovementsManageScreen::spec()},
        {"top-sell", ReportsTopSellManageScreen::spec()},
        {"customers", ReportsCommunityManageScreen::spec()},
    };
    const QList<QSize> sizes {{1300, 1000}, {560, 1400}};
    for (const auto& [name, spec] : groups) {
        if (!only.isEmpty() && !only.contains(name))
            continue;
        // Replies are swapped before any window of this report exists. Each report then gets four
        // pictures, two themes by two sizes.
        for (const ReportGroupEntry& entry : spec.entries) {
            // Every report path answers the sample of this report.
            for (const char* path : {"/stock_report", "/movement_report", "/top_report", "/community_report"})
                backend.setFault(QString::fromLatin1(path), DevBackend::statusFault(200, sample(entry.report)));
            for (const bool dark : {false, true}) {
                for (const QSize& size : sizes) {
                    // Each picture gets a store of its own, so nothing carries over from the one
                    // before. The folder is declared before the store and is therefore removed
                    // after the store has closed.
                    QTemporaryDir dir;
                    auto registry = std::make_shared<AdapterRegistry>();
                    registerRecordAdapters(*registry);
                    auto store = Store::open(dir.path(), registry);
                    QCoro::waitFor(openBoxes(*store, recordBoxNames()));
                    setLocalStore(store.get());
                    // Services are registered once the local store is set, and made current before
                    // the window is built.
                    auto services = std::make_unique<ServiceRegistry>();
                    registerServices(*services);
                    ServiceRegistry::setCurrent(services.get());
                    applyTheme(dark ? darkTheme() : lightTheme());
                    seed(*store);

                    auto* window = new QWidget;
                    window->resize(size);
                    auto* layout = new QVBoxLayout(window);
                    layout->setContentsMargins(0, 0, 0, 0);
                    // The group opened on the report, as the customer list opens the statement.
                    auto* group = new ReportsGroupScreen(spec, {}, entry.report);
                    layout->addWidget(group);
                    window->show();
                    // Time for the fetch, its reply and the layout that follows; a slower report
                    // would be grabbed half drawn.
                    settle(900);
                    // "Top Products" in the top-sell group becomes
                    // top-sell-top-products-1300x1000-light.png.
                    QString report = entry.report.toLower();
                    report.replace(QLatin1Char(' '), QLatin1Char('-'));
                    const QString file = QStringLiteral("%1/%2-%3-%4x%5-%6.png")
                                             .arg(out, name, report)
                                             .arg(size.width())
                                             .arg(size.height())
                                             .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                    window->grab().save(file);
                    qInfo().noquote() << file;
                    // The window has no parent, so it is deleted by hand, along with its layout
                    // and group. The short wait lets events still queued run while the services
                    // and the store exist.
                    delete window;
                    settle(50);
                    // Taken down in reverse order of setup. The registry and store are reached
                    // through raw pointers, so each pointer is cleared before its object is
                    // destroyed: the services here, the store at the end of the scope.
                    ServiceRegistry::setCurrent(nullptr);
                    services.reset();
                    setLocalStore(nullptr);
                }
            }
        }
    }
    return 0;
}
