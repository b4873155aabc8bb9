// The till's product area over a large catalogue: 100,000 products with realistic names, three
// tags each and one or two barcodes. Building the search index, a search, a category switch,
// opening the search dropdown and drawing 50 favourites.

#include "bench_store_setup.h"
#include "bench_targets.h"

#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_card.h"
#include "components/v_dropdown_products.h"
#include "flows/till/product_browser.h"
#include "flows/till/product_search_index.h"
#include "models/barcode.h"
#include "models/brand.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/product_tag_join.h"
#include "models/v_category.h"
#include "screens/till/products/favorites_grid.h"
#include "screens/till/products/products_and_search.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

constexpr int productCount = 100000;
constexpr int categoryCount = 40;

// One filled store shared by the benchmarks below, so a write made by one is still there for the
// next: BM_SearchIndexAppliesWrites leaves a product renamed. Records are collected in vectors and
// added box by box, with the services and the window set up last.
struct ProductAreaBench : SignedInBenchStore
{
    ProductAreaBench()
    {
        const QStringList adjectives {"Fresh", "Large", "Organic", "Smoked", "Spicy", "Classic", "Mini", "Golden",
            "Roasted", "Sweet", "Crispy", "Creamy"};
        const QStringList nouns {"Coffee", "Muffin", "Bagel", "Burger", "Salad", "Juice", "Tea", "Sandwich", "Wrap",
            "Cookie", "Soup", "Pie", "Smoothie", "Pasta", "Pizza"};
        std::vector<std::shared_ptr<Record>> categories, brands, tags, products, joins, barcodes;
        for (int c = 0; c < categoryCount; ++c)
            categories.push_back(std::make_shared<VCategory>(VCategoryFields {.guid = QStringLiteral("cat-%1").arg(c),
                .name = QStringLiteral("Category %1").arg(c),
                .color = "3366CC",
                .live = "1"}));
        for (int b = 0; b < 200; ++b)
            brands.push_back(std::make_shared<Brand>(
                BrandFields {.guid = QStringLiteral("brand-%1").arg(b), .name = QStringLiteral("Brand %1").arg(b)}));
        for (int t = 0; t < 500; ++t)
            tags.push_back(std::make_shared<ProductTag>(
                BrandFields {.guid = QStringLiteral("tag-%1").arg(t), .name = QStringLiteral("Tag %1").arg(t)}));
        for (int i = 0; i < productCount; ++i) {
            // Adjective and noun repeat after 12 * 15 = 180 products, and the number at the end
            // keeps each name unique: product 4242 takes adjective 6 and noun 353 % 15 = 8, giving
            // "Mini Wrap 4242". Only the first 50 get a favourite value, from 50 for product 0
            // down to 1 for product 49, so those values run against the order of creation.
            auto product = std::make_shared<Product>(ProductFields {.guid = benchProductGuid(i),
                .name = adjectives[i % adjectives.size()] + QLatin1Char(' ') + nouns[(i / 12) % nouns.size()]
                    + QStringLiteral(" %1").arg(i),
                .live = "1",
                .sku = QStringLiteral("SKU%1").arg(i, 6, 10, QLatin1Char('0')),
                .categoryGuid = QStringLiteral("cat-%1").arg(i % categoryCount),
                .brandGuid = QStringLiteral("brand-%1").arg(i % 200),
                .sell = 5.0 + (i % 300),
                .type = 1,
                .favourite = i < 50 ? std::optional<qint64>(50 - i) : std::nullopt});
            product->isSynced = true;
            product->isUploaded = true;
            products.push_back(product);
            // The steps of 97 give offsets 0, 97 and 194, which stay distinct modulo 500, so no
            // product gets the same tag twice. Product 450 gets tags 450, 47 and 144, and each tag
            // ends up on 600 products.
            for (int t = 0; t < 3; ++t)
                joins.push_back(std::make_shared<ProductTagJoin>(
                    benchProductGuid(i), QStringLiteral("tag-%1").arg((i + t * 97) % 500)));
            // Even products get one barcode and odd ones two. Numbering them i * 2 + b leaves room
            // for two each, so no number is used twice: product 3 takes 6 and 7, product 4 takes 8
            // and leaves 9 out.
            for (int b = 0; b < 1 + i % 2; ++b)
                barcodes.push_back(std::make_shared<Barcode>(
                    BarcodeFields {.productGuid = benchProductGuid(i), .barcode = benchBarcodeText(i * 2 + b)}));
        }
        store->box(QStringLiteral("categoryBox"))->addAll(categories);
        store->box(QStringLiteral("brandBox"))->addAll(brands);
        store->box(QStringLiteral("productTagBox"))->addAll(tags);
        store->box(QStringLiteral("productBox"))->addAll(products);
        store->box(QStringLiteral("productTagJoinBox"))->addAll(joins);
        store->box(QStringLiteral("barcodeBox"))->addAll(barcodes);
        registerAll();
        window.resize(1500, 900);
        window.show();
    }
    void registerAll();

    ServiceRegistry services;
    QWidget window;
};

ProductAreaBench& productAreaBench()
{
    // Built on the first call, which must come after main has made the QApplication because the
    // struct holds a QWidget. The benchmarks call this before their timed loop, so filling the
    // store is not measured.
    static ProductAreaBench bench;
    return bench;
}

void BM_SearchIndexBuild(benchmark::State& state)
{
    productAreaBench();
    for (auto _ : state) {
        // A new index for each pass, so that ensureBuilt has to start from nothing.
        auto index = std::make_unique<ProductSearchIndex>();
        index->ensureBuilt();
        benchmark::DoNotOptimize(index->size());
        // A rebuild lets go of the old index on another thread; a fresh one has nothing to let go.
        state.PauseTiming();
        index.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SearchIndexBuild)->Unit(benchmark::kMillisecond);

void BM_SearchTerm(benchmark::State& state)
{
    productAreaBench();
    ProductSearchIndex& index = ProductSearchIndex::current();
    index.ensureBuilt();
    // One term for each kind of text: name words, tag, SKU, brand and barcode. The lower-case
    // "sku0123" is the start of the 100 SKUs SKU012300 to SKU012399, and barcode 4242 belongs to
    // product 2121, as 2121 * 2 + 0 = 4242. The passes take the terms in turn, so the figure is a
    // mean over the mix.
    const QStringList terms {"smoked bur", "tag 42", "sku0123", "brand 17", benchBarcodeText(4242)};
    int i = 0;
    for (auto _ : state) {
        const QStringList found = index.matchingGuids(terms[i++ % terms.size()]);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_SearchTerm)->Unit(benchmark::kMillisecond);

// A product renamed, a barcode added and a tag renamed, each applied to the built index, then a
// search for the new name.
void BM_SearchIndexAppliesWrites(benchmark::State& state)
{
    ProductAreaBench& bench = productAreaBench();
    ProductSearchIndex& index = ProductSearchIndex::current();
    index.ensureBuilt();
    // Taken after ensureBuilt, so the counter at the end shows only the whole builds that happened
    // during the loop. Zero means the writes were applied to the index as it stood.
    const int builds = index.wholeBuilds();
    auto product = bench.store->box(QStringLiteral("productBox"))->valuesAs<Product>()[4242];
    auto tag = bench.store->box(QStringLiteral("productTagBox"))->valuesAs<ProductTag>()[42];
    Box* barcodes = bench.store->box(QStringLiteral("barcodeBox"));
    int i = 0;
    for (auto _ : state) {
        product->name = QStringLiteral("Renamed %1").arg(i);
        product->save();
        const BoxKey code = barcodes->add(std::make_shared<Barcode>(
            BarcodeFields {.productGuid = product->guid, .barcode = QStringLiteral("NEW%1").arg(i)}));
        // The name alternates, "Tag 4200" on even passes and "Tag 42" on odd ones, so that each
        // save after the first carries a real change.
        tag->name = QStringLiteral("Tag %1").arg(i % 2 ? 42 : 4200);
        tag->save();
        // The counter moves on only here, after the rename and the barcode have used it, so the
        // search asks for the name saved in this same pass.
        const QStringList found = index.matchingGuids(QStringLiteral("renamed %1").arg(i++));
        benchmark::DoNotOptimize(found);
        state.PauseTiming();
        // Takes the added barcode out again, untimed, so the box does not grow with the number of
        // passes.
        barcodes->delete_(code);
        state.ResumeTiming();
    }
    state.counters["whole builds"] = index.wholeBuilds() - builds;
}
BENCHMARK(BM_SearchIndexAppliesWrites)->Unit(benchmark::kMillisecond);

void BM_CategoryChipSwitch(benchmark::State& state)
{
    ProductAreaBench& bench = productAreaBench();
    ProductsAndSearch area({}, &bench.window);
    area.resize(900, 850);
    area.show();
    int c = 0;
    for (auto _ : state) {
        // Goes round the 40 categories, each holding 100,000 / 40 = 2,500 products, so a pass
        // selects a different category from the one before. The grab renders the widget, which
        // puts the painting inside the measured time.
        area.selectCategory(QStringLiteral("cat-%1").arg(c++ % categoryCount));
        const QPixmap shown = area.grab();
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_CategoryChipSwitch)->Unit(benchmark::kMillisecond);

void BM_SearchDropdownOpens(benchmark::State& state)
{
    ProductAreaBench& bench = productAreaBench();
    // The browser makes its list once after its first paint; opening hands that list over.
    auto products = std::make_shared<std::vector<std::shared_ptr<Product>>>(
        sellableProducts(localStore().box(QStringLiteral("productBox"))->valuesAs<Product>()));
    sortProducts(*products, ProductSortOrder::nameAscending);
    // Like the browser's loader: the field holds it by a pointer and gets a copy of the list (made
    // here by name: QCoro's co_return of a non-const lvalue moves from it).
    const VProductLoader loader = [products]() -> QCoro::Task<std::vector<std::shared_ptr<Product>>> {
        co_return std::vector<std::shared_ptr<Product>>(*products);
    };
    for (auto _ : state) {
        auto search = std::make_unique<VDropdownProducts>(
            loader, std::function<void(const QString&)>(), std::function<void(const QString&)>(), &bench.window);
        search->setGeometry(20, 20, 700, 40);
        search->show();
        search->dropdown()->showDropdownDialog();
        // The card and its list turn up through the event loop, so events are processed until the
        // card has left its loading page. The null test must come first, since page() is called on
        // the card.
        while (!search->dropdown()->openCard()
            || search->dropdown()->openCard()->page() == SearchableDropdownCard::Page::loading)
            QCoreApplication::processEvents();
        const QPixmap shown = search->dropdown()->openCard()->grab();
        benchmark::DoNotOptimize(shown);
        // Closing and the field going away are not part of opening.
        state.PauseTiming();
        state.counters["listed"] = double(search->dropdown()->openCard()->shownLabels().size());
        search->dropdown()->closeCard();
        search.reset();
        // Lets events left over from closing run while the clock is stopped, so that they do not
        // fall into the next pass.
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_SearchDropdownOpens)->Unit(benchmark::kMillisecond);

// What the browser does once after its first paint: the search list by name.
void BM_SearchListMade(benchmark::State& state)
{
    productAreaBench();
    for (auto _ : state) {
        auto products = sellableProducts(localStore().box(QStringLiteral("productBox"))->valuesAs<Product>());
        sortProducts(products, ProductSortOrder::nameAscending);
        benchmark::DoNotOptimize(products);
    }
}
BENCHMARK(BM_SearchListMade)->Unit(benchmark::kMillisecond);

void BM_FavouritesGridOf50(benchmark::State& state)
{
    ProductAreaBench& bench = productAreaBench();
    const auto favourites = favouritesInOrder(localStore().box(QStringLiteral("productBox"))->valuesAs<Product>());
    for (auto _ : state) {
        // The grid lives for one pass, so its making, painting and destruction are all measured.
        // The list of favourites is made once, outside the loop.
        FavoritesGrid grid(favourites, false, {}, &bench.window);
        grid.resize(900, 800);
        grid.show();
        const QPixmap shown = grid.grab();
        benchmark::DoNotOptimize(shown);
    }
}
BENCHMARK(BM_FavouritesGridOf50)->Unit(benchmark::kMillisecond);

void ProductAreaBench::registerAll()
{
    services.add<ProductBloc>();
    ServiceRegistry::setCurrent(&services);
}

} // namespace

int main(int argc, char** argv)
{
    // Has to be set before the QApplication is constructed, which is when Qt picks its platform
    // plugin. A value already in the environment wins, so the benchmarks can still be run on a
    // real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("BM_SearchIndexBuild", 300, "ms"),
        Target::wall("BM_SearchTerm", 16, "ms"),
        Target::wall("BM_CategoryChipSwitch", 16, "ms"),
        Target::wall("BM_SearchDropdownOpens", 50, "ms"),
        Target::wall("BM_FavouritesGridOf50", 16, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
