// Stock takes on a 100,000-product store (bench/store_generator): a full take made from the
// catalogue and the site's stock on hand, a scan to its counted row repainted and a search over the
// take's lines (the table alone and on the counting screen), the local part of completing 100,000 counted lines, and
// the metrics after a count.
#include "app/service_tree.h"
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/service_registry.h"
#include "blocs/stock_take_bloc.h"
#include "models/onhand.h"
#include "models/product.h"
#include "screens/inventory/stock_take/stock_take_count_screen.h"
#include "screens/inventory/stock_take/v_table_stock_take_lines.h"
#include "store/store.h"
#include "store_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

namespace {

constexpr int productCount = 100000;

struct TakeBench : SignedInBenchStore
{
    TakeBench()
    {
        std::vector<std::shared_ptr<Record>> products;
        std::vector<std::shared_ptr<Record>> stock;
        products.reserve(productCount);
        for (int i = 0; i < productCount; ++i) {
            auto product = generatedProduct(i);
            stock.push_back(std::make_shared<Onhand>(OnhandFields {
                .sguid = QStringLiteral("s-1"), .productGuid = product->guid, .onhandQty = double(i % 50)}));
            products.push_back(std::move(product));
        }
        store->box(QStringLiteral("productBox"))->addAll(products);
        store->box(QStringLiteral("onhandBox"))->addAll(stock);
        registerServices(services);
        ServiceRegistry::setCurrent(&services);
    }

    // Removes every take and line, for a fresh creation.
    void clearTakes()
    {
        store->box(QStringLiteral("stockTakeLineBox"))->clear();
        store->box(QStringLiteral("stockTakeBox"))->clear();
    }

    std::shared_ptr<StockTake> freshTake()
    {
        clearTakes();
        QCoro::waitFor(service<StockTakeBloc>().createFullStockTake());
        return service<StockTakeBloc>().takeInProgress();
    }

    ServiceRegistry services;
};

TakeBench& takeBench()
{
    static TakeBench bench;
    return bench;
}

// The longest gap between two ticks of a 1 ms timer while the task runs: how long the event loop
// stood still at most.
template<class Task> double longestStallMs(Task&& task)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    task();
    longest = std::max(longest, clock.nsecsElapsed() - last);
    return double(longest) / 1e6;
}

void BM_CreateFullStockTake(benchmark::State& state)
{
    TakeBench& bench = takeBench();
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.clearTakes();
        state.ResumeTiming();
        stall = std::max(stall, longestStallMs([] { QCoro::waitFor(service<StockTakeBloc>().createFullStockTake()); }));
    }
    state.counters["lines"] = double(bench.store->box(QStringLiteral("stockTakeLineBox"))->length());
    state.counters["longest stall ms"] = stall;
}
BENCHMARK(BM_CreateFullStockTake)->Unit(benchmark::kMillisecond)->Iterations(3);

// From the scanner's Enter to the counted row painted again: the lookup, the count, the metrics,
// the page that holds the line, the table repainted.
void BM_ScanToRepaintedRow(benchmark::State& state)
{
    TakeBench& bench = takeBench();
    const auto take = bench.freshTake();
    const auto lines = service<StockTakeBloc>().linesOf(*take);
    std::vector<std::shared_ptr<StockTakeLine>> page(lines.begin(), lines.begin() + 10);
    VTableStockTakeLines table(take, page, [](const QString&) {});
    table.resize(1280, 800);
    table.show();
    QApplication::processEvents();
    int i = 0;
    for (auto _ : state) {
        const auto product = generatedProduct((i++ * 7919) % productCount);
        QEventLoop loop;
        bool handled = false;
        const auto connection = QObject::connect(&table, &VTableStockTakeLines::scanHandled, &loop, [&] {
            handled = true;
            loop.quit();
        });
        table.handleScannedCode(*product->sku);
        // A scan may be handled before the call returns.
        if (!handled)
            loop.exec();
        QObject::disconnect(connection);
        table.repaint();
    }
    state.counters["lines"] = double(lines.size());
}
BENCHMARK(BM_ScanToRepaintedRow)->Unit(benchmark::kMillisecond);

// The counting screen on the list frame: a 100,000-line take open in a window.
struct CountScreenBench
{
    explicit CountScreenBench(TakeBench& bench)
        : take(bench.freshTake())
    {
        window.resize(1280, 800);
        screen = new StockTakeCountScreen([] {}, [] {}, [](std::shared_ptr<StockTake>) {}, &window);
        screen->resize(1280, 800);
        window.show();
        QElapsedTimer waited;
        waited.start();
        while (!screen->isLoaded() && waited.elapsed() < 60000)
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        QApplication::processEvents();
    }

    std::shared_ptr<StockTake> take;
    QWidget window;
    StockTakeCountScreen* screen = nullptr;
};

// The same scan on the counting screen: the line's page found among the shown lines, the table
// given that page, the frame's pager redrawn, the window repainted.
void BM_ScanToRepaintedRowOnScreen(benchmark::State& state)
{
    TakeBench& bench = takeBench();
    CountScreenBench counting(bench);
    VTableStockTakeLines* table = counting.screen->countTable();
    int i = 0;
    for (auto _ : state) {
        const auto product = generatedProduct((i++ * 7919) % productCount);
        QEventLoop loop;
        bool handled = false;
        const auto connection = QObject::connect(table, &VTableStockTakeLines::scanHandled, &loop, [&] {
            handled = true;
            loop.quit();
        });
        table->handleScannedCode(*product->sku);
        if (!handled)
            loop.exec();
        QObject::disconnect(connection);
        counting.window.repaint();
    }
    state.counters["lines"] = double(counting.screen->shownLines().size());
    state.counters["page"] = double(counting.screen->page());
}
BENCHMARK(BM_ScanToRepaintedRowOnScreen)->Unit(benchmark::kMillisecond);

// A search typed on the counting screen, run once the debounce is over: the lines found, the first
// page given to the table, the pager redrawn, the window repainted.
void BM_SearchOnScreen(benchmark::State& state)
{
    TakeBench& bench = takeBench();
    CountScreenBench counting(bench);
    const QStringList texts {QStringLiteral("SKU-0421"), QStringLiteral("fresh"), QStringLiteral("zzz-nothing")};
    int i = 0;
    for (auto _ : state) {
        counting.screen->searchField()->setText(texts[i++ % texts.size()]);
        counting.screen->runSearch();
        counting.window.repaint();
    }
    state.counters["lines"] = double(counting.screen->shownLines().size());
}
BENCHMARK(BM_SearchOnScreen)->Unit(benchmark::kMillisecond);

// One search of the counting screen over its prepared lines, after the debounce.
void BM_SearchTakeLines(benchmark::State& state)
{
    TakeBench& bench = takeBench();
    const auto take = bench.freshTake();
    const StockTakeLineSearch search(service<StockTakeBloc>().linesOf(*take));
    const QStringList texts {QStringLiteral("SKU-0421"), QStringLiteral("fresh"), QStringLiteral("zzz-nothing")};
    int i = 0;
    std::size_t found = 0;
    for (auto _ : state) {
        found = search.find(texts[i++ % texts.size()]).size();
        benchmark::DoNotOptimize(found);
    }
    state.counters["lines"] = double(search.size());
}
BENCHMARK(BM_SearchTakeLines)->Unit(benchmark::kMillisecond);

// The local part of completing a take whose 100,000 lines are all counted.
void BM_FinaliseCountedTake(benchmark::State& state)
{
    TakeBench& bench = takeBench();
    StockTakeBloc& takes = service<StockTakeBloc>();
    for (auto _ : state) {
        state.PauseTiming();
        const auto take = bench.freshTake();
        std::vector<std::pair<BoxKey, std::shared_ptr<Record>>> counted;
        for (const auto& line : takes.linesOf(*take)) {
            line->counted = true;
            line->actual = 3;
            counted.emplace_back(*line->key(), line);
        }
        bench.store->box(QStringLiteral("stockTakeLineBox"))->putAll(counted);
        state.ResumeTiming();
        QCoro::waitFor(takes.finaliseStockTake(take));
    }
}
BENCHMARK(BM_FinaliseCountedTake)->Unit(benchmark::kMillisecond)->Iterations(3);

// One count of a 100,000-line take with the figures it updates: kept as running sums, no pass over
// the lines.
void BM_UpdateMetricsAfterCount(benchmark::State& state)
{
    TakeBench& bench = takeBench();
    StockTakeBloc& takes = service<StockTakeBloc>();
    const auto take = bench.freshTake();
    const auto lines = takes.linesOf(*take);
    takes.updateMetrics(take);
    int i = 0;
    for (auto _ : state) {
        const auto& line = lines[std::size_t(i++) % lines.size()];
        // The count with its save and the metrics it updates, stored on the take and emitted.
        QCoro::waitFor(takes.updateStockTakeLine(take, line, double(i % 7)));
    }
    state.counters["lines"] = double(lines.size());
}
BENCHMARK(BM_UpdateMetricsAfterCount)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("BM_CreateFullStockTake", 2000, "ms"),
        Target::ofCounter("BM_CreateFullStockTake", "longest stall ms", 50, "ms"),
        Target::wall("BM_ScanToRepaintedRow", 16, "ms"),
        Target::wall("BM_ScanToRepaintedRowOnScreen", 16, "ms"),
        Target::wall("BM_SearchOnScreen", 16, "ms"),
        Target::wall("BM_SearchTakeLines", 16, "ms"),
        Target::wall("BM_FinaliseCountedTake", 2000, "ms"),
        Target::wall("BM_UpdateMetricsAfterCount", 1000, "us"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
