// The supplier directory over 5,000 suppliers (and as many customers in the same box): the list's
// first page from opening to its first paint, a search once the debounce has fired, and a label
// PDF of 100 barcodes.
#include "app/service_tree.h"
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/service_registry.h"
#include "blocs/supplier_search_index.h"
#include "dev_backend.h"
#include "flows/suppliers/supplier_table_model.h"
#include "models/community.h"
#include "output/pdfs/barcode_pdf_label.h"
#include "screens/suppliers/suppliers_manage_screen.h"
#include "store/box.h"

#include <QApplication>
#include <QLineEdit>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {

constexpr int supplierCount = 5000;

struct SupplierBench : SignedInBenchStore
{
    SupplierBench()
    {
        backend.listen(0);
        qputenv("TUVANE_BACKEND_URL", backend.baseUrl().toUtf8());
        std::vector<std::shared_ptr<Record>> communities;
        for (int i = 0; i < 2 * supplierCount; ++i) {
            const bool supplier = i % 2 == 0;
            auto community = std::make_shared<Community>(CommunityFields {.guid = QStringLiteral("community-%1").arg(i),
                .cguid = "c-1",
                .name = QStringLiteral("%1 %2").arg(supplier ? "Supplier" : "Customer").arg(i),
                .fname = QStringLiteral("First%1").arg(i),
                .sname = QStringLiteral("Last%1").arg(i % 977),
                .email = QStringLiteral("orders%1@trade.test").arg(i),
                .number = QStringLiteral("021%1").arg(i, 7, 10, QLatin1Char('0')),
                .type = supplier ? "1" : "0",
                .live = i % 7 ? "1" : "0"});
            community->isUploaded = true;
            community->isSynced = true;
            communities.push_back(community);
        }
        store->box(QStringLiteral("communityBox"))->addAll(communities);
        registerServices(services);
        ServiceRegistry::setCurrent(&services);
        window.resize(1280, 800);
        window.show();
    }

    DevBackend backend;
    ServiceRegistry services;
    QWidget window;
};

SupplierBench& supplierBench()
{
    static SupplierBench bench;
    return bench;
}

void BM_SupplierListFirstPage(benchmark::State& state)
{
    SupplierBench& bench = supplierBench();
    for (auto _ : state) {
        SuppliersManageScreen screen({}, {}, &bench.window);
        screen.resize(bench.window.size());
        screen.show();
        // Painted once: what the user sees of the first page.
        const QPixmap shown = screen.grab();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["suppliers"] = supplierCount;
}
BENCHMARK(BM_SupplierListFirstPage)->Unit(benchmark::kMillisecond);

// What runs when the debounce fires: the search over the box, the table's model given the found
// suppliers, and the page painted.
void BM_SupplierSearch(benchmark::State& state)
{
    SupplierBench& bench = supplierBench();
    SuppliersManageScreen screen({}, {}, &bench.window);
    screen.resize(bench.window.size());
    screen.show();
    int i = 0;
    for (auto _ : state) {
        screen.searchField()->setText(QStringLiteral("LAST%1").arg(i++ % 977));
        screen.reload();
        const QPixmap shown = screen.tableWidget()->grab();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["matches"] = double(screen.suppliersModel()->count());
}
BENCHMARK(BM_SupplierSearch)->Unit(benchmark::kMillisecond);

// The search alone, over the index the debounce has made.
void BM_SupplierSearchMatchesOnly(benchmark::State& state)
{
    SupplierBench& bench = supplierBench();
    SupplierSearchIndex index(bench.store->box(QStringLiteral("communityBox")));
    index.prepare();
    int i = 0;
    for (auto _ : state) {
        const auto found = index.filter(QStringLiteral("LAST%1").arg(i++ % 977));
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SupplierSearchMatchesOnly)->Unit(benchmark::kMillisecond);

void BM_HundredLabelPdf(benchmark::State& state)
{
    QStringList codes;
    for (int i = 0; i < 100; ++i)
        codes << QStringLiteral("600123%1").arg(i, 6, 10, QLatin1Char('0'));
    for (auto _ : state) {
        const QByteArray pdf = QCoro::waitFor(BarcodePdfLabel::generateMulti(codes, 29, QStringLiteral("12.50"),
            QStringLiteral("Rooibos 250 g"), BarcodeSymbols::Symbology::code128, 90));
        benchmark::DoNotOptimize(pdf);
    }
}
BENCHMARK(BM_HundredLabelPdf)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("BM_SupplierListFirstPage", 50, "ms"),
        Target::wall("BM_SupplierSearch", 16, "ms"),
        Target::wall("BM_HundredLabelPdf", 1000, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
