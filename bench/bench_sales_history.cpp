// The sales history over a busy till: 100,000 baskets with 1,000,000 basket lines. The first page
// of a filtered list, drawn, through the history's index; the index's first build; one sale saved
// while the index follows the box; and, for comparison, the same filter as a run over the box.

#include "bench_store_setup.h"
#include "bench_targets.h"

#include "app/service_tree.h"
#include "blocs/basket_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_table_sales.h"
#include "flows/till/list_page.h"
#include "flows/till/sales_history.h"
#include "flows/till/sales_history_index.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/community.h"
#include "models/tender.h"
#include "screens/history/sale_detail_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace {

// Measures the sales history screens on one generated store: filtering through the index and
// drawing a page, building the index, saving a sale while the index is live, filtering without it,
// and opening a sale's detail page. The benchmarks share a lazily made fixture that holds the
// store, the services and a shown window, and they run in the order they are registered. Two of
// them change the shared store: one rewrites a basket's status, and the last adds tenders and
// customers. The fixture is released at the end of main while the application still exists.
constexpr int basketCount = 100000;
constexpr int linesPerBasket = 10;

struct HistoryBench : SignedInBenchStore
{
    HistoryBench()
    {
        std::vector<std::shared_ptr<Record>> baskets, lines;
        // Baskets are 97 seconds apart from here, so the last one, number 99,999, falls 9,699,903
        // seconds later, about 112 days on. The one-week filter below depends on this spacing.
        const QDateTime start(QDate(2024, 1, 1), QTime(8, 0));
        for (int i = 0; i < basketCount; ++i) {
            const QString guid = QStringLiteral("basket-%1").arg(i);
            // The fields vary so that filters have something to separate: one basket in twenty has
            // status 4, which leaves 95,000 with status 3, and one in three belongs to u-2.
            // Document numbers are padded to six digits, so basket 42 becomes INV-000042.
            auto basket = std::make_shared<Basket>(BasketFields {.guid = guid,
                .sguid = "s-1",
                .status = i % 20 == 0 ? 4 : 3,
                .documentNumber = QStringLiteral("INV-%1").arg(i, 6, 10, QLatin1Char('0')),
                .excl = 100.0 + i % 500,
                .incl = 115.0 + i % 500,
                .cashierGuid = i % 3 ? "u-1" : "u-2",
                .updatedAt = start.addSecs(i * 97)});
            basket->isSynced = true;
            baskets.push_back(basket);
            for (int l = 0; l < linesPerBasket; ++l)
                lines.push_back(
                    std::make_shared<BasketLine>(BasketLineFields {.guid = guid + QStringLiteral("-%1").arg(l),
                        .basketGuid = guid,
                        .productGuid = benchProductGuid(l),
                        .qty = 1.0,
                        .sell = 11.5}));
        }
        store->box(QStringLiteral("basketBox"))->addAll(baskets);
        store->box(QStringLiteral("basketLineBox"))->addAll(lines);
        services.add<BasketBloc>();
        ServiceRegistry::setCurrent(&services);
        window.resize(1400, 900);
        window.show();
    }

    ServiceRegistry services;
    QWidget window;
};

// Made on first use and gone before the application: its window must not outlive it.
std::unique_ptr<HistoryBench> g_bench;

// The fill happens inside the first benchmark that calls this, before its timed loop, and the
// later ones get the same object back.
HistoryBench& historyBench()
{
    if (!g_bench)
        g_bench = std::make_unique<HistoryBench>();
    return *g_bench;
}

// Shared by the indexed benchmark and the run over the box, so that both answer the same question
// and their times can be compared.
SalesHistoryFilter benchFilter()
{
    SalesHistoryFilter filter;
    filter.status = 3;
    filter.search = QStringLiteral("at 1");
    return filter;
}

// Copies only the first page's baskets out of the full result, then grabs the table. The grab
// renders the widget into a pixmap at once, so painting is part of the measured time instead of
// waiting for the event loop.
void showFirstPage(VTableSales& table, const BasketList& filtered)
{
    const ListPage page = ListPage::of(int(filtered.size()), 0, SalesHistoryLimits::pageSize);
    table.setBaskets({filtered.begin() + page.first, filtered.begin() + page.end});
    const QPixmap shown = table.grab();
    benchmark::DoNotOptimize(shown);
}

void BM_HistoryFirstFilteredPage(benchmark::State& state)
{
    HistoryBench& bench = historyBench();
    // The table is a child of the shared window but lives on the stack. It is destroyed on return,
    // while the window still exists, and Qt then takes it off the window's list of children, so it
    // is not deleted twice.
    VTableSales table(&bench.window);
    table.resize(1300, 800);
    table.show();
    SalesHistoryIndex& index = SalesHistoryIndex::of(service<BasketBloc>());
    // Built ahead of the loop so that the first pass does not carry the cost of the build, which
    // has a benchmark of its own.
    index.ensureBuilt();
    const SalesHistoryFilter filter = benchFilter();
    std::size_t matches = 0;
    for (auto _ : state) {
        const BasketList filtered = index.filter(filter);
        matches = filtered.size();
        showFirstPage(table, filtered);
    }
    state.counters["matches"] = double(matches);
}
BENCHMARK(BM_HistoryFirstFilteredPage)->Unit(benchmark::kMillisecond);

// A date range of one week and a cashier, no search.
void BM_HistoryFirstPageOfAWeek(benchmark::State& state)
{
    HistoryBench& bench = historyBench();
    VTableSales table(&bench.window);
    table.resize(1300, 800);
    table.show();
    SalesHistoryIndex& index = SalesHistoryIndex::of(service<BasketBloc>());
    index.ensureBuilt();
    SalesHistoryFilter filter;
    filter.cashierGuid = QStringLiteral("u-2");
    // With baskets 97 seconds apart, this week spans about numbers 16,627 to 22,861. That is some
    // 6,235 baskets, of which about 2,078 belong to u-2.
    filter.start = QDateTime(QDate(2024, 1, 20), QTime(0, 0));
    filter.end = QDateTime(QDate(2024, 1, 26), QTime(23, 59, 59));
    for (auto _ : state)
        showFirstPage(table, index.filter(filter));
}
BENCHMARK(BM_HistoryFirstPageOfAWeek)->Unit(benchmark::kMillisecond);

void BM_HistoryIndexBuild(benchmark::State& state)
{
    // Called for its effect alone: it makes sure the store is filled before the box is read.
    historyBench();
    for (auto _ : state) {
        // A fresh index in each pass, separate from the one that SalesHistoryIndex::of hands out,
        // so ensureBuilt has the whole box to go through every time. Its destruction at the end of
        // the pass is timed as well.
        SalesHistoryIndex index(localStore().box(QStringLiteral("basketBox")));
        index.ensureBuilt();
        benchmark::DoNotOptimize(index.size());
    }
}
BENCHMARK(BM_HistoryIndexBuild)->Unit(benchmark::kMillisecond);

// A sale written while the history's index follows the box: what the index adds to the write.
void BM_HistorySaleSavedUnderTheIndex(benchmark::State& state)
{
    historyBench();
    SalesHistoryIndex::of(service<BasketBloc>()).ensureBuilt();
    Box* baskets = localStore().box(QStringLiteral("basketBox"));
    const auto basket = baskets->getAs<Basket>(BoxKey(4242));
    int i = 0;
    for (auto _ : state) {
        // The status alternates 4, 3, 4, 3, so consecutive saves differ and the index has a real
        // change to follow. An odd number of passes leaves the stored basket at status 4.
        basket->status = ++i % 2 ? 4 : 3;
        basket->save();
    }
}
BENCHMARK(BM_HistorySaleSavedUnderTheIndex)->Unit(benchmark::kMicrosecond);

void BM_HistoryFilteredPageByBoxRun(benchmark::State& state)
{
    HistoryBench& bench = historyBench();
    VTableSales table(&bench.window);
    table.resize(1300, 800);
    table.show();
    const SalesHistoryFilter filter = benchFilter();
    for (auto _ : state)
        showFirstPage(
            table, filterSalesHistory(localStore().box(QStringLiteral("basketBox"))->valuesAs<Basket>(), filter));
}
BENCHMARK(BM_HistoryFilteredPageByBoxRun)->Unit(benchmark::kMillisecond);

// A sale's page opened and painted on the year's store, with every service the till runs, a
// tender per sale and 5,000 customers: it reads the sale's own records through the indexes.
void BM_SalePageOnTheYearStore(benchmark::State& state)
{
    HistoryBench& bench = historyBench();
    Box* tenders = bench.store->box(QStringLiteral("tenderBox"));
    Box* customers = bench.store->box(QStringLiteral("communityBox"));
    // The store outlives this function, so the extra records are added only once. The tender box
    // stands for both: customers are filled in the same branch.
    if (tenders->isEmpty()) {
        std::vector<std::shared_ptr<Record>> made;
        for (int i = 0; i < basketCount; ++i)
            made.push_back(std::make_shared<Tender>(TenderFields {.guid = QStringLiteral("tender-%1").arg(i),
                .basketGuid = QStringLiteral("basket-%1").arg(i),
                .amount = 115.0}));
        tenders->addAll(made);
        made.clear();
        for (int i = 0; i < 5000; ++i)
            made.push_back(std::make_shared<Community>(CommunityFields {
                .guid = QStringLiteral("cust-%1").arg(i), .name = QStringLiteral("Customer %1").arg(i), .type = "0"}));
        customers->addAll(made);
    }
    // The registry with the full set of services is local to this function. The earlier one is
    // remembered and put back before the return, or the current registry would be left pointing at
    // a destroyed object.
    ServiceRegistry* before = &ServiceRegistry::current();
    ServiceRegistry all;
    registerServices(all);
    ServiceRegistry::setCurrent(&all);
    // The services' first lookups make their indexes (the application makes them behind its
    // screens): a first page is opened and timed apart.
    {
        QElapsedTimer first;
        first.start();
        SaleDetailScreen* detail
            = SaleDetailScreen::open(&bench.window, service<BasketBloc>().basketByGuid(QStringLiteral("basket-1")));
        benchmark::DoNotOptimize(bench.window.grab());
        state.counters["first_with_the_indexes_ms"] = double(first.nsecsElapsed()) / 1e6;
        detail->close_();
        // Carries out pending deferred deletions now, so that a screen waiting to be deleted does
        // not stay under the window and take part in the next grab.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    double totalMs = 0;
    double longestMs = 0;
    int i = 0;
    for (auto _ : state) {
        // The stride of 7,919 spreads the sales over the store: baskets 0, 7919, 15838 and so on,
        // wrapping from 95028 to 2947. It shares no factor with 100,000, so the twenty passes open
        // twenty different sales. The lookup comes before the timer starts and is left out of the
        // page's own figure.
        auto basket = service<BasketBloc>().basketByGuid(QStringLiteral("basket-%1").arg((i++ * 7919) % basketCount));
        QElapsedTimer timer;
        timer.start();
        SaleDetailScreen* detail = SaleDetailScreen::open(&bench.window, basket);
        benchmark::DoNotOptimize(bench.window.grab());
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        totalMs += ms;
        longestMs = std::max(longestMs, ms);
        // Closing the page is kept out of the benchmark's time too; the page's own timer has
        // already been read.
        state.PauseTiming();
        detail->close_();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        state.ResumeTiming();
    }
    ServiceRegistry::setCurrent(before);
    // The target applies to the average over the passes, while the slowest page is only reported.
    // The lower bound of 1 keeps the division valid when no pass was counted.
    BenchTargets::atMost(
        state, "sale page on the year's store", totalMs / double(std::max<qint64>(1, state.iterations())), 16, "ms");
    state.counters["slowest_ms"] = longestMs;
}
BENCHMARK(BM_SalePageOnTheYearStore)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

int main(int argc, char** argv)
{
    // Qt reads the platform name when the application is constructed, so the default has to be set
    // first. A value already in the environment wins, which allows a run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    // Only the two indexed page benchmarks are listed here; the sale page records its own limit
    // through atMost.
    BenchTargets::run({
        Target::wall("BM_HistoryFirstFilteredPage", 50, "ms"),
        Target::wall("BM_HistoryFirstPageOfAWeek", 50, "ms"),
    });
    benchmark::Shutdown();
    g_bench.reset();
    return BenchTargets::finish();
}
