// The till's hot paths on a busy store: 100,000 products with a barcode each and 1,000,000 stored
// basket lines (100,000 completed sales of 10 lines). A scan runs the whole selection (lookup,
// permission, open basket, merge into its line, box writes); opening takes the open basket.
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "flows/till/product_selection.h"
#include "models/barcode.h"
#include "models/company.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/user.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {

// Fills one shared store and times two operations against it with Google Benchmark: ringing up a
// scanned barcode and fetching the most recent basket. The first benchmark to ask for the fixture
// pays for filling it, ahead of its timed loop, and later ones reuse the same store, services and
// open basket. Scans write to that basket, so its state carries over from run to run. The Qt
// application is created before any of this, and the target runner's result becomes the exit
// status.
constexpr int productCount = 100000;
constexpr int saleCount = 100000;
constexpr int linesPerSale = 10;

// One store for every benchmark of the run: filling it takes far longer than the measurements.
struct SaleBench : SignedInBenchStore
{
    SaleBench()
    {

        std::vector<std::shared_ptr<Record>> products;
        std::vector<std::shared_ptr<Record>> barcodes;
        for (int i = 0; i < productCount; ++i) {
            products.push_back(std::make_shared<Product>(ProductFields {.guid = benchProductGuid(i),
                .name = QStringLiteral("Product %1").arg(i),
                .live = "1",
                .sku = QStringLiteral("SKU%1").arg(i),
                .cost = 5.0,
                .sell = 10.0,
                .vat = 15.0,
                .type = 1}));
            barcodes.push_back(std::make_shared<Barcode>(BarcodeFields {.guid = QStringLiteral("barcode-%1").arg(i),
                .productGuid = benchProductGuid(i),
                .barcode = benchBarcodeText(i)}));
        }
        store->box(QStringLiteral("productBox"))->addAll(products);
        store->box(QStringLiteral("barcodeBox"))->addAll(barcodes);

        Box* baskets = store->box(QStringLiteral("basketBox"));
        Box* lines = store->box(QStringLiteral("basketLineBox"));
        // The newest sale is stamped 99,999 seconds after this moment, a little under 28 hours, so
        // the whole history lies more than 28 days back and is older than the basket opened below.
        const QDateTime at = QDateTime::currentDateTime().addDays(-30);
        // Sales go in by batches of 1,000 with their 10,000 lines, which keeps the temporary
        // vectors small. saleCount has to be a multiple of 1,000, because the inner loop runs a
        // full batch: 100,500 would store 101,000 sales.
        for (int sale = 0; sale < saleCount; sale += 1000) {
            std::vector<std::shared_ptr<Record>> saleBatch;
            std::vector<std::shared_ptr<Record>> lineBatch;
            for (int s = sale; s < sale + 1000; ++s) {
                const QString guid = QStringLiteral("sale-%1").arg(s);
                saleBatch.push_back(std::make_shared<Basket>(
                    BasketFields {.guid = guid, .status = 3, .lineQty = linesPerSale, .updatedAt = at.addSecs(s)}));
                for (int l = 0; l < linesPerSale; ++l) {
                    // Products are dealt out in turn: sale 0 takes products 0 to 9, sale 9,999
                    // takes 99,990 to 99,999, and sale 10,000 starts again at 0. Each product thus
                    // ends up on exactly ten stored lines.
                    lineBatch.push_back(
                        std::make_shared<BasketLine>(BasketLineFields {.guid = QStringLiteral("%1-%2").arg(guid).arg(l),
                            .basketGuid = guid,
                            .lineNumber = l + 1,
                            .productGuid = benchProductGuid((s * linesPerSale + l) % productCount),
                            .qty = 1.0,
                            .sell = 10.0}));
                }
            }
            baskets->addAll(saleBatch);
            lines->addAll(lineBatch);
        }
        services.add<ProductBloc>();
        services.add<BasketBloc>();
        // Lookups through service() go to the current registry, so it is set once both blocs are
        // in and before the first product is selected.
        ServiceRegistry::setCurrent(&services);
        screen = std::make_shared<BenchSelectionScreen>();
        // The open basket with a few lines, as at a till in use; the indexes are built here.
        for (int i = 0; i < 5; ++i)
            QCoro::waitFor(handleProductSelection(screen, benchProductGuid(i * 7), 1));
    }

    ServiceRegistry services;
    std::shared_ptr<BenchSelectionScreen> screen;
};

SaleBench& saleBench()
{
    static SaleBench bench;
    return bench;
}

void BM_ScanToUpdatedBasket(benchmark::State& state)
{
    SaleBench& bench = saleBench();
    int i = 0;
    for (auto _ : state) {
        // The codes cycle through products 0, 7, 14, 21 and 28, the same five the fixture put in
        // the open basket, so a scan merges into a line that is already there.
        const QString code = benchBarcodeText((i++ % 5) * 7);
        const ScannedProductResult result = getProductFromBarcode(code);
        const double qty = calculateWeightedQty(result.price, *result.product);
        QCoro::waitFor(handleProductSelection(bench.screen, *result.product->guid, qty));
    }
    state.counters["lines in store"] = double(bench.store->box(QStringLiteral("basketLineBox"))->length());
}
BENCHMARK(BM_ScanToUpdatedBasket)->Unit(benchmark::kMicrosecond);

void BM_OpenMostRecentBasket(benchmark::State& state)
{
    SaleBench& bench = saleBench();
    BasketBloc& baskets = service<BasketBloc>();
    DetachedScreenContext context;
    for (auto _ : state) {
        // Waiting inside the loop makes the figure cover the finished lookup, not just the start
        // of the coroutine.
        auto basket = QCoro::waitFor(baskets.getMostRecentBasket(context));
        benchmark::DoNotOptimize(basket);
    }
    state.counters["baskets in store"] = double(bench.store->box(QStringLiteral("basketBox"))->length());
}
BENCHMARK(BM_OpenMostRecentBasket)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("BM_ScanToUpdatedBasket", 1000, "us"),
        Target::wall("BM_OpenMostRecentBasket", 1000, "us"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
