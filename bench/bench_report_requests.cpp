// Where a report's time goes at demo scale (the demo company with a week of a busy till's sales:
// 500 sales of three lines, receipts and a stock take): the stand-in working the report out, the
// whole request through the client, and the screen from the request to its first screenful. The
// report screens' own 2-second wait before their first view is left out: it is a rule of the
// screens, not time spent. Also the Reports tab's hub, from nothing to painted.
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "dev_backend.h"
#include "flows/reports/report_utility.h"
#include "http_message.h"
#include "report_endpoints.h"
#include "screens/reports/community/community_reports.h"
#include "screens/reports/movements/movement_reports.h"
#include "screens/reports/report_screen_base.h"
#include "screens/reports/reports_screen.h"
#include "screens/reports/sales/sales_audit_screen.h"
#include "screens/reports/sales/sales_daily_summary_screen.h"
#include "screens/reports/sales/sales_detailed_summary_screen.h"
#include "screens/reports/sales/sales_summary_screen.h"
#include "screens/reports/stock/stock_reports.h"
#include "screens/reports/top_sell/top_sell_reports.h"

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QUrlQuery>
#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <functional>

namespace {

const char* const kCompany = "demo-company-0001";
const char* const kSite = "demo-site-0001";

std::string at(const QDate& day, int minute)
{
    return (day.toString(QStringLiteral("yyyy-MM-dd"))
        + QTime(7, 0).addSecs(minute * 60).toString(QStringLiteral(" HH:mm:ss")))
        .toStdString();
}

// The demo company and a week of sales, listening on loopback for the client.
DevBackend& demoBackend()
{
    static DevBackend* backend = [] {
        auto* b = new DevBackend();
        b->seedDemo();
        std::vector<std::string> products;
        for (const auto& product : b->records(QStringLiteral("/products")))
            products.push_back(product.at("guid").as_string().c_str());
        const QDate today = QDate::currentDate();
        for (int s = 0; s < 500; ++s) {
            const std::string guid = "bench-sale-" + std::to_string(s);
            const QDate day = today.addDays(-(s % 7));
            double incl = 0;
            for (int l = 0; l < 3; ++l) {
                const double sell = 12.5 + (s + l) % 9;
                incl += sell;
                b->addRecord(QStringLiteral("/basketlines"),
                    {{"guid", guid + "-" + std::to_string(l)}, {"basket_guid", guid}, {"line_no", l + 1},
                        {"product_guid", products[std::size_t(s * 3 + l) % products.size()]}, {"qty", 1},
                        {"sell", sell}, {"cost", sell / 2}, {"vat", 15}});
            }
            b->addRecord(QStringLiteral("/baskets"),
                {{"guid", guid}, {"sguid", kSite}, {"status", 3}, {"document_number", "S-B-" + std::to_string(s)},
                    {"incl", incl}, {"tender_total", incl}, {"tender_change", 0}, {"cashier", "demo-user-owner"},
                    {"community_guid", s % 5 == 0 ? "demo-customer-cafe" : ""}, {"created_at", at(day, s % 600)}});
            b->addRecord(QStringLiteral("/tenders"),
                {{"guid", guid + "-t"}, {"sguid", kSite}, {"basket_guid", guid}, {"title", s % 2 ? "Card" : "Cash"},
                    {"category", "0"}, {"amount", incl}});
        }
        // TUVANE_BENCH_PRODUCTS=N adds N stocked products to the demo's catalogue (the 100,000-product
        // shop of the report figures), each with a level at the demo store.
        const int extra = qEnvironmentVariableIntValue("TUVANE_BENCH_PRODUCTS");
        for (int p = 0; p < extra; ++p) {
            const std::string guid = "bench-product-" + std::to_string(p);
            const double sell = 10.0 + p % 50;
            b->addRecord(QStringLiteral("/products"),
                {{"guid", guid}, {"cguid", kCompany}, {"name", "Bench Product " + std::to_string(p)},
                    {"sku", "BP" + std::to_string(p)}, {"cost", sell / 2}, {"sell", sell}, {"markup", 0}, {"vat", 15},
                    {"type", 1}, {"live", 1}, {"is_physical", 1}, {"print_label", 0}, {"favourite", 0},
                    {"unit", "each"}, {"category_id", p % 2 ? "demo-category-drinks" : "demo-category-bakery"}});
            b->addRecord(QStringLiteral("/onhand"),
                {{"sguid", kSite}, {"pguid", guid}, {"onhand", double(p % 40)}, {"checked", 0}, {"sell", sell},
                    {"cost", sell / 2}});
        }
        if (!b->listen(0))
            qFatal("the stand-in cannot listen");
        qputenv("TUVANE_BACKEND_URL", b->baseUrl().toUtf8());
        return b;
    }();
    return *backend;
}

// The till signed in to the demo company and store, as the screens ask for their reports.
SignedInBenchStore& demoStore()
{
    static SignedInBenchStore store(
        QString::fromLatin1(kCompany), QString::fromLatin1(kSite), QStringLiteral("Demo Store"));
    return store;
}

struct Case
{
    ReportKind kind;
    std::function<ReportScreenBase*(const QString&, const QString&)> screen;
};

template<class T> std::function<ReportScreenBase*(const QString&, const QString&)> make()
{
    return [](const QString& start, const QString& end) -> ReportScreenBase* { return new T(start, end); };
}

const Case& caseOf(int index)
{
    static const std::vector<Case> cases {{ReportKind::saleSummary, make<SalesSummaryScreen>()},
        {ReportKind::saleDetailedSummary, make<SalesDetailedSummaryScreen>()},
        {ReportKind::saleDailySummary, make<SalesDailySummaryScreen>()},
        {ReportKind::saleAudit, make<SalesAuditScreen>()}, {ReportKind::inStock, make<InStockScreen>()},
        {ReportKind::itemAudit, make<ItemAuditScreen>()}, {ReportKind::movementSummary, make<MovementSummaryScreen>()},
        {ReportKind::topProducts, make<TopProductsScreen>()},
        {ReportKind::customerBalances, make<CustomerBalancesScreen>()}};
    return cases.at(std::size_t(index));
}

QString startText()
{
    return reportStartText(QDate::currentDate().addDays(-6));
}

QString endText()
{
    return reportEndText(QDate::currentDate());
}

ReportInputs inputsOf(ReportKind kind)
{
    ReportInputs inputs;
    inputs.cguid = QString::fromLatin1(kCompany);
    inputs.sguid = QString::fromLatin1(kSite);
    inputs.dateStart = startText();
    inputs.dateEnd = endText();
    if (kind == ReportKind::inStock)
        inputs.fixedValue = QStringLiteral("true");
    return inputs;
}

void label(benchmark::State& state, ReportKind kind)
{
    state.SetLabel(reportRow(kind).reportType);
}

// The stand-in alone: the request's query to the reply's bytes.
void BM_StandInWorksOutReport(benchmark::State& state)
{
    DevBackend& backend = demoBackend();
    const ReportKind kind = caseOf(int(state.range(0))).kind;
    const ReportRow& row = reportRow(kind);
    HttpRequest request;
    request.method = "GET";
    request.path = QString::fromLatin1(row.path);
    request.query = {{QStringLiteral("report_type"), QString::fromLatin1(row.reportType)},
        {QStringLiteral("cguid"), QString::fromLatin1(kCompany)}, {QStringLiteral("sguid"), QString::fromLatin1(kSite)},
        {QStringLiteral("date_start"), startText()}, {QStringLiteral("date_end"), endText()},
        {QStringLiteral("zeroquantity"), QStringLiteral("true")}};
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto answer = answerReport(backend, request);
        bytes = answer ? std::size_t(answer->body.size()) : 0;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["reply_kb"] = double(bytes) / 1e3;
    label(state, kind);
}
BENCHMARK(BM_StandInWorksOutReport)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// A level at another store: the levels change, and no report of the demo store shows it.
void writeALevel(DevBackend& backend, int n)
{
    backend.addRecord(QStringLiteral("/onhand"),
        {{"sguid", "bench-other-site"}, {"pguid", "bench-level-" + std::to_string(n)}, {"onhand", 1}, {"checked", 0}});
}

// The stand-in's first report after a write. A write that touches no product, category, store
// or customer (a sale) leaves the products in their orders and works the sales and movements out
// again (argument 1 = 0); a new product works everything out again (1); a level a till posts
// (2) works the levels out again, and In Stock's rows with them.
void BM_StandInReportAfterAWrite(benchmark::State& state)
{
    DevBackend& backend = demoBackend();
    const ReportKind kind = caseOf(int(state.range(0))).kind;
    const int written = int(state.range(1));
    const ReportRow& row = reportRow(kind);
    HttpRequest request;
    request.method = "GET";
    request.path = QString::fromLatin1(row.path);
    request.query = {{QStringLiteral("report_type"), QString::fromLatin1(row.reportType)},
        {QStringLiteral("cguid"), QString::fromLatin1(kCompany)}, {QStringLiteral("sguid"), QString::fromLatin1(kSite)},
        {QStringLiteral("date_start"), startText()}, {QStringLiteral("date_end"), endText()},
        {QStringLiteral("zeroquantity"), QStringLiteral("true")}};
    static int writes = 0;
    for (auto _ : state) {
        ++writes;
        // A record no report shows: the write, and not what it adds, is what is measured.
        if (written == 1)
            backend.addRecord(QStringLiteral("/products"),
                {{"guid", "bench-written-" + std::to_string(writes)}, {"cguid", "bench-other-company"},
                    {"name", "Written"}});
        else if (written == 2)
            writeALevel(backend, writes);
        else
            backend.addRecord(QStringLiteral("/bench-writes"), {{"n", writes}});
        const auto answer = answerReport(backend, request);
        benchmark::DoNotOptimize(answer);
    }
    label(state, kind);
}
BENCHMARK(BM_StandInReportAfterAWrite)
    ->Args({0, 0})
    ->Args({4, 0})
    ->Args({5, 0})
    ->Args({0, 1})
    ->Args({4, 1})
    ->Args({5, 1})
    ->Args({4, 2})
    ->Unit(benchmark::kMillisecond);

// The whole request: the client, the loopback, the stand-in and the parse of the reply.
void BM_ReportRequest(benchmark::State& state)
{
    demoStore();
    demoBackend();
    ReportUtility::setPermissionCheck([](const QString&) { return true; });
    const ReportKind kind = caseOf(int(state.range(0))).kind;
    for (auto _ : state) {
        ReportUtility service;
        ReportReply reply = QCoro::waitFor(service.fetch(kind, inputsOf(kind)));
        benchmark::DoNotOptimize(reply.view);
    }
    label(state, kind);
}
BENCHMARK(BM_ReportRequest)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// The screen from its request to its first screenful painted, at 1280 x 800.
void BM_ReportShown(benchmark::State& state)
{
    demoStore();
    demoBackend();
    ReportUtility::setPermissionCheck([](const QString&) { return true; });
    ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(0));
    const Case& shown = caseOf(int(state.range(0)));
    for (auto _ : state) {
        QWidget window;
        window.resize(1280, 800);
        std::unique_ptr<ReportScreenBase> screen(shown.screen(startText(), endText()));
        screen->setParent(&window);
        screen->resize(1280, 800);
        window.show();
        QElapsedTimer patience;
        patience.start();
        while ((!screen->hasLoadedOnce() || screen->isLoading()) && patience.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        // Long bodies build their sections over a few turns; the first screenful is what counts.
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        window.grab();
        if (screen->isLoading() || screen->showsFailure())
            state.SkipWithError("the report never came");
    }
    label(state, shown.kind);
}
BENCHMARK(BM_ReportShown)->DenseRange(0, 8)->Unit(benchmark::kMillisecond);

// A product the demo store shows: one of the 100,000 where they are asked for.
QString shownProduct(int n)
{
    const int extra = qEnvironmentVariableIntValue("TUVANE_BENCH_PRODUCTS");
    return extra > 0 ? QStringLiteral("bench-product-%1").arg((n * 7919) % extra)
                     : QStringLiteral("demo-product-espresso");
}

// In Stock's screen from its request to its first screenful, after `write` changed the backend.
void showInStockAfter(benchmark::State& state, const std::function<void(DevBackend&, int)>& write)
{
    demoStore();
    DevBackend& backend = demoBackend();
    ReportUtility::setPermissionCheck([](const QString&) { return true; });
    ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds(0));
    static int writes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        write(backend, ++writes);
        state.ResumeTiming();
        QWidget window;
        window.resize(1280, 800);
        InStockScreen screen(startText(), endText(), &window);
        screen.resize(1280, 800);
        window.show();
        QElapsedTimer patience;
        patience.start();
        while ((!screen.hasLoadedOnce() || screen.isLoading()) && patience.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        for (int turn = 0; turn < 3; ++turn)
            QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
        window.grab();
        if (screen.isLoading() || screen.showsFailure())
            state.SkipWithError("the report never came");
    }
    label(state, ReportKind::inStock);
}

// In Stock shown right after a till posted a level (the figure a shop sees after selling), where
// BM_ReportShown/4 asks again with nothing written in between: a level at another store
// (argument 0), or the demo store's own level of a product it shows, as a sale posts it (1).
void BM_InStockShownAfterALevel(benchmark::State& state)
{
    const bool ownStore = state.range(0) == 1;
    showInStockAfter(state, [ownStore](DevBackend& backend, int n) {
        if (!ownStore) {
            writeALevel(backend, n);
            return;
        }
        backend.applyWriteFromElsewhere(QStringLiteral("/onhand"), "POST",
            {{QStringLiteral("sguid"), QString::fromLatin1(kSite)}, {QStringLiteral("pguid"), shownProduct(n)},
                {QStringLiteral("onhand"), QString::number(n % 30)}});
    });
}
BENCHMARK(BM_InStockShownAfterALevel)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// In Stock shown right after a product it shows was renamed: its row and its place in the order move.
void BM_InStockShownAfterAProductWrite(benchmark::State& state)
{
    showInStockAfter(state, [](DevBackend& backend, int n) {
        backend.applyWriteFromElsewhere(QStringLiteral("/products"), "PATCH",
            {{QStringLiteral("guid"), shownProduct(n)},
                {QStringLiteral("name"), QStringLiteral("Renamed %1").arg(n % 97)}});
    });
}
BENCHMARK(BM_InStockShownAfterAProductWrite)->Unit(benchmark::kMillisecond);

// The Reports tab's hub at 1280 x 800, from nothing to painted (its first report's wait not counted).
void BM_OpenReportsHub(benchmark::State& state)
{
    demoStore();
    demoBackend();
    ReportUtility::setPermissionCheck([](const QString&) { return true; });
    ReportScreenBase::setFirstFetchDelay(std::chrono::hours(1));
    for (auto _ : state) {
        QWidget window;
        window.resize(1280, 800);
        auto* hub = new ReportsScreen(ReportsScreen::sales, {}, &window);
        hub->resize(1280, 800);
        window.show();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        window.grab();
        benchmark::DoNotOptimize(hub->content());
    }
}
BENCHMARK(BM_OpenReportsHub)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TUVANE_LOOPBACK_ONLY", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // In Stock after a write, at 100,000 products (TUVANE_BENCH_PRODUCTS) as at the demo's scale.
    BenchTargets::run({BenchTargets::Target::wall("BM_InStockShownAfterALevel", 200, "ms"),
        BenchTargets::Target::wall("BM_InStockShownAfterAProductWrite", 200, "ms")});
    benchmark::Shutdown();
    return BenchTargets::finish();
}
