// The till's panel on a busy store: 100,000 products with a barcode each, 1,000,000 stored basket
// lines (100,000 completed sales of 10 lines) and an open basket of 50 lines. A scan runs the whole
// selection and repaints the basket panel; a quantity change goes through the line's repricing.
#include "app/service_tree.h"
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/basket_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "flows/till/basket_panel_model.h"
#include "flows/till/product_selection.h"
#include "models/barcode.h"
#include "models/company.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/user.h"
#include "screens/till/v_till_basket.h"
#include "store/store.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {

constexpr int productCount = 100000;
constexpr int saleCount = 100000;
constexpr int linesPerSale = 10;
constexpr int openLines = 50;

struct TillBench : SignedInBenchStore
{
    TillBench()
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
        const QDateTime at = QDateTime::currentDateTime().addDays(-30);
        for (int sale = 0; sale < saleCount; sale += 1000) {
            std::vector<std::shared_ptr<Record>> saleBatch;
            std::vector<std::shared_ptr<Record>> lineBatch;
            for (int s = sale; s < sale + 1000; ++s) {
                const QString guid = QStringLiteral("sale-%1").arg(s);
                saleBatch.push_back(std::make_shared<Basket>(
                    BasketFields {.guid = guid, .status = 3, .lineQty = linesPerSale, .updatedAt = at.addSecs(s)}));
                for (int l = 0; l < linesPerSale; ++l) {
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
        registerServices(services);
        ServiceRegistry::setCurrent(&services);
        screen = std::make_shared<BenchSelectionScreen>();
        for (int i = 0; i < openLines; ++i)
            QCoro::waitFor(handleProductSelection(screen, benchProductGuid(i * 13), 1));
        panel = std::make_unique<VTillBasket>(nullptr);
        panel->resize(600, 1000);
        panel->setBasket(service<BasketBloc>().mostRecentOpenBasket());
        panel->show();
        QApplication::processEvents();
    }

    ServiceRegistry services;
    std::shared_ptr<BenchSelectionScreen> screen;
    std::unique_ptr<VTillBasket> panel;
};

TillBench& tillBench()
{
    static TillBench bench;
    return bench;
}

// Main-thread time from the scanner's Enter to the panel painted with the new quantity and total.
void BM_ScanToRepaintedPanel(benchmark::State& state)
{
    TillBench& bench = tillBench();
    int i = 0;
    for (auto _ : state) {
        const QString code = benchBarcodeText((i++ % openLines) * 13);
        const ScannedProductResult result = getProductFromBarcode(code);
        QCoro::waitFor(handleProductSelection(
            bench.screen, *result.product->guid, calculateWeightedQty(result.price, *result.product)));
        bench.panel->repaint();
    }
    state.counters["open lines"] = double(bench.panel->rows().size());
    state.counters["lines in store"] = double(bench.store->box(QStringLiteral("basketLineBox"))->length());
}
BENCHMARK(BM_ScanToRepaintedPanel)->Unit(benchmark::kMillisecond);

// A quantity typed on one line: repricing, both saves, the panel's refresh and its paint.
void BM_QuantityChangeOnLine(benchmark::State& state)
{
    TillBench& bench = tillBench();
    BasketBloc& baskets = service<BasketBloc>();
    const auto basket = baskets.mostRecentOpenBasket();
    const auto line = baskets.linesOf(*basket).at(20);
    double qty = 1;
    for (auto _ : state) {
        BasketLineUpdate update;
        update.newQty = ++qty;
        QCoro::waitFor(baskets.updateBasketLine(basket, line, update));
        bench.panel->repaint();
    }
}
BENCHMARK(BM_QuantityChangeOnLine)->Unit(benchmark::kMillisecond);

// The totals alone: the open basket's lines through the line index, never a walk of a box.
void BM_PanelTotals(benchmark::State& state)
{
    TillBench& bench = tillBench();
    BasketPanelModel model(service<BasketBloc>());
    model.setBasket(service<BasketBloc>().mostRecentOpenBasket());
    for (auto _ : state) {
        model.setBasket(model.basket());
        benchmark::DoNotOptimize(model.calculateTotal());
    }
    state.counters["lines read"] = double(model.lines().size());
    state.counters["lines in store"] = double(bench.store->box(QStringLiteral("basketLineBox"))->length());
}
BENCHMARK(BM_PanelTotals)->Unit(benchmark::kMicrosecond);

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
        Target::cpu("BM_ScanToRepaintedPanel", 16, "ms"),
        Target::cpu("BM_QuantityChangeOnLine", 5, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
