// The product screens over 100,000 products: the SKU rule per keystroke, the list's first page
// and a search once the debounce has fired, and 1,000 variants with 3,000 joins generated and
// shown in the variants tab.
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/attribute_bloc.h"
#include "blocs/attribute_line_bloc.h"
#include "blocs/barcode_bloc.h"
#include "blocs/brand_bloc.h"
#include "blocs/category_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/product_tag_bloc.h"
#include "blocs/product_variant_attribute_join_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/tax_type_bloc.h"
#include "blocs/variant_bloc.h"
#include "components/v_table_products.h"
#include "flows/list_filters.h"
#include "flows/products/product_table_model.h"
#include "flows/till/product_search_index.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/product.h"
#include "screens/products/attribute_selector.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int productCount = 100000;

struct ProductBench : SignedInBenchStore
{
    ProductBench()
    {
        std::vector<std::shared_ptr<Record>> products;
        for (int i = 0; i < productCount; ++i) {
            auto product = std::make_shared<Product>(ProductFields {.guid = benchProductGuid(i),
                .cguid = "c-1",
                .name = QStringLiteral("Product %1").arg(i),
                .live = "1",
                .sku = QStringLiteral("SKU-%1").arg(i),
                .cost = 10.0,
                .sell = 20.0,
                .type = 1,
                .isPhysical = 1});
            product->isUploaded = product->isSynced = true;
            products.push_back(product);
        }
        store->box(QStringLiteral("productBox"))->addAll(products);
        services.add<ProductBloc>();
        services.add<BarcodeBloc>();
        services.add<AttributeBloc>();
        services.add<AttributeLineBloc>();
        services.add<ProductVariantAttributeJoinBloc>();
        services.add<VariantBloc>();
        services.add<OnhandBloc>();
        services.add<CategoryBloc>();
        services.add<BrandBloc>();
        services.add<ProductTagBloc>();
        services.add<TaxTypeBloc>();
        ServiceRegistry::setCurrent(&services);
        window.resize(1280, 800);
        window.show();
    }

    ServiceRegistry services;
    QWidget window;
};

// Made at its first use and gone before the application is: its window must not outlive it.
std::unique_ptr<ProductBench> sharedBench;

ProductBench& productBench()
{
    if (!sharedBench)
        sharedBench = std::make_unique<ProductBench>();
    return *sharedBench;
}

ProductSearchIndex& index()
{
    static ProductSearchIndex searchIndex;
    return searchIndex;
}

// One keystroke in the SKU field: the record saved (and applied to the search index and the
// catalogue's SKU lookup), and the rule asked.
void BM_SkuKeystroke(benchmark::State& state)
{
    ProductBench& bench = productBench();
    Box* box = bench.store->box(QStringLiteral("productBox"));
    auto edited = box->valuesAs<Product>().back();
    // The shared search index is alive, as in the editor, and applies each save.
    index().ensureBuilt();
    // The SKU lookup is made behind the screens once the main screen shows, as in the application;
    // until then each keystroke is a scan of the products' stored bytes.
    ProductBloc& products = service<ProductBloc>();
    products.seedLookupsBehind();
    for (int turn = 0; turn < 1000; ++turn)
        QCoreApplication::processEvents();
    products.isSkuTaken(QString(), edited->guid);
    int i = 0;
    for (auto _ : state) {
        edited->sku = QStringLiteral("SKU-%1").arg(i++ % productCount);
        edited->save();
        benchmark::DoNotOptimize(products.isSkuTaken(*edited->sku, edited->guid));
    }
}
BENCHMARK(BM_SkuKeystroke)->Unit(benchmark::kMicrosecond);

void showFirstPage(ProductBench& bench, ProductSearchIndex& searchIndex)
{
    ProductTableModel model;
    model.setOnhand(service<OnhandBloc>());
    model.setAllProducts(searchIndex);
    VTableProducts table(&model, {}, &bench.window);
    table.resize(1200, 700);
    table.show();
    const QPixmap shown = table.grab();
    benchmark::DoNotOptimize(shown);
}

// Opening after a write: the shared index has applied it and lists every product at once.
void BM_ProductListFirstPage(benchmark::State& state)
{
    ProductBench& bench = productBench();
    index().ensureBuilt();
    for (auto _ : state) {
        bench.store->box(QStringLiteral("productBox"))->valuesAs<Product>().front()->save();
        showFirstPage(bench, index());
    }
    state.counters["whole builds"] = index().wholeBuilds();
}
BENCHMARK(BM_ProductListFirstPage)->Unit(benchmark::kMillisecond);

// Opening before the index was ever built: the first page is read from the box.
void BM_ProductListFirstPageBeforeTheIndex(benchmark::State& state)
{
    ProductBench& bench = productBench();
    for (auto _ : state) {
        ProductSearchIndex unbuilt;
        showFirstPage(bench, unbuilt);
    }
}
BENCHMARK(BM_ProductListFirstPageBeforeTheIndex)->Unit(benchmark::kMillisecond);

void BM_ProductSearch(benchmark::State& state)
{
    productBench();
    ProductTableModel model;
    int i = 0;
    for (auto _ : state) {
        const QString term = QStringLiteral("sku-%1").arg(i++ % 977);
        model.setProducts(index().matching(term));
        benchmark::DoNotOptimize(model.rowCount());
    }
}
BENCHMARK(BM_ProductSearch)->Unit(benchmark::kMillisecond);

// 3 attributes of 10 options on a new product with variants, then its variants tab.
void BM_GenerateThousandVariants(benchmark::State& state)
{
    ProductBench& bench = productBench();
    Box* attributes = bench.store->box(QStringLiteral("attributeBox"));
    Box* lines = bench.store->box(QStringLiteral("attributeLineBox"));
    std::vector<std::shared_ptr<Attribute>> made;
    for (int a = 0; a < 3; ++a) {
        auto attribute = std::make_shared<Attribute>(AttributeFields {
            .guid = QStringLiteral("att-%1").arg(a), .name = QStringLiteral("A%1").arg(a), .live = "1"});
        attributes->add(attribute);
        for (int o = 0; o < 10; ++o)
            lines->add(
                std::make_shared<AttributeLine>(AttributeLineFields {.guid = QStringLiteral("l-%1-%2").arg(a).arg(o),
                    .name = QStringLiteral("O%1").arg(o),
                    .live = "1",
                    .attributeGuid = attribute->guid}));
        made.push_back(attribute);
    }
    int run = 0;
    for (auto _ : state) {
        auto parent = std::make_shared<Product>(ProductFields {.guid = QStringLiteral("parent-%1").arg(run++),
            .name = "Shirt",
            .live = "1",
            .sku = "SH",
            .cost = 10.0,
            .sell = 20.0,
            .type = 3});
        bench.store->box(QStringLiteral("productBox"))->add(parent);
        for (const auto& attribute : made)
            QCoro::waitFor(service<VariantBloc>().createVariantsFromExistingAttribute(parent, attribute));
        AttributeSelector selector(parent, &bench.window);
        selector.resize(1200, 800);
        selector.show();
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(selector.variantRows().size());
        state.PauseTiming();
        state.counters["variants"] = double(service<VariantBloc>().children(*parent).size());
        state.ResumeTiming();
    }
}
BENCHMARK(BM_GenerateThousandVariants)->Unit(benchmark::kMillisecond)->Iterations(3);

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
        Target::wall("BM_SkuKeystroke", 1000, "us"),
        Target::wall("BM_ProductListFirstPage", 50, "ms"),
        Target::wall("BM_ProductListFirstPageBeforeTheIndex", 50, "ms"),
        Target::wall("BM_ProductSearch", 16, "ms"),
        Target::wall("BM_GenerateThousandVariants", 500, "ms"),
    });
    benchmark::Shutdown();
    sharedBench.reset();
    return BenchTargets::finish();
}
