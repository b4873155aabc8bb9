// The catalogue screens and the till's promotion step: a 30-line basket's promotions applied
// against the in-process stand-in, end to end, and each list's first page over 5,000 records.
#include "app/service_tree.h"
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/basket_bloc.h"
#include "blocs/service_registry.h"
#include "dev_backend.h"
#include "flows/till/product_selection.h"
#include "flows/till/promotion_lookup.h"
#include "models/basket.h"
#include "models/brand.h"
#include "models/product.h"
#include "models/promotion.h"
#include "models/promotion_product.h"
#include "models/v_category.h"
#include "screens/inventory/brands_screens.h"
#include "screens/inventory/categories_screens.h"
#include "screens/promotions/promotions_manage_screen.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <boost/json.hpp>
#include <qcoro/qcorotask.h>

namespace {

constexpr int recordCount = 5000;
constexpr int basketLines = 30;

struct CatalogueBench : SignedInBenchStore
{
    CatalogueBench()
    {
        // Port 0 lets the system pick a free port, so baseUrl() has to be read after this call.
        backend.listen(0);
        qputenv("TUVANE_BACKEND_URL", backend.baseUrl().toUtf8());
        qputenv("TUVANE_LOOPBACK_ONLY", "1");
        std::vector<std::shared_ptr<Record>> categories, brands, promotions;
        for (int i = 0; i < recordCount; ++i) {
            // Padded to five digits, so 1 gives "00001" and the local record promo-00001 has the
            // same guid as the backend's promotion below. Padding also makes text order equal to
            // number order.
            const QString n = QStringLiteral("%1").arg(i, 5, 10, QLatin1Char('0'));
            categories.push_back(std::make_shared<VCategory>(VCategoryFields {
                .guid = QStringLiteral("cat-") + n, .name = QStringLiteral("Category ") + n, .live = "1"}));
            brands.push_back(std::make_shared<Brand>(
                BrandFields {.guid = QStringLiteral("brand-") + n, .name = QStringLiteral("Brand ") + n, .live = "1"}));
            promotions.push_back(std::make_shared<Promotion>(PromotionFields {.guid = QStringLiteral("promo-") + n,
                .name = QStringLiteral("Promotion ") + n,
                .discountValue = double(i % 30)}));
        }
        store->box(QStringLiteral("categoryBox"))->addAll(categories);
        store->box(QStringLiteral("brandBox"))->addAll(brands);
        store->box(QStringLiteral("promotionBox"))->addAll(promotions);
        std::vector<std::shared_ptr<Record>> products;
        // Prices run from 10.0 to 39.0. The even indexes 0 to 28 also get a backend row, so 15 of
        // the 30 products have a promotion and 15 have none.
        for (int i = 0; i < basketLines; ++i) {
            products.push_back(std::make_shared<Product>(ProductFields {.guid = benchProductGuid(i),
                .name = QStringLiteral("Item %1").arg(i),
                .live = "1",
                .sell = 10.0 + i,
                .type = 1}));
            // The backend's promotion: a row for every other product.
            if (i % 2 == 0)
                backend.addRecord(QStringLiteral("/product_promotions"),
                    {{"guid", QStringLiteral("row-%1").arg(i).toStdString()}, {"promotion_id", "promo-00001"},
                        {"product_id", benchProductGuid(i).toStdString()}, {"discount_percentage", 15.0}});
        }
        // The guid has to equal the promotion_id in the rows above. The discount is 0.0 here,
        // while each row carries 15.0.
        backend.addRecord(QStringLiteral("/promotions"),
            {{"guid", "promo-00001"}, {"cguid", "c-1"}, {"name", "Bench"}, {"discount_value", 0.0}, {"active", 1}});
        store->box(QStringLiteral("productBox"))->addAll(products);
        registerServices(services);
        ServiceRegistry::setCurrent(&services);
        useBackendPromotionLookup();
        BasketBloc& baskets = services.get<BasketBloc>();
        // waitFor runs the event loop until the coroutine ends, so the basket exists before the
        // loop below adds lines to it one at a time.
        basket = QCoro::waitFor(baskets.getMostRecentBasket(context));
        for (int i = 0; i < basketLines; ++i)
            QCoro::waitFor(baskets.addOrUpdateBasketLine(basket, baskets.productByGuid(benchProductGuid(i)), 1));
        window.resize(1400, 860);
        window.show();
    }

    // Members are destroyed in reverse order, so the backend outlives the services, the basket and
    // the window.
    DevBackend backend;
    ServiceRegistry services;
    DetachedScreenContext context;
    std::shared_ptr<Basket> basket;
    QWidget window;
};

CatalogueBench& catalogueBench()
{
    // Built on the first call, by which time main() has created the QApplication that the
    // fixture's window needs. Callers ask for it before their timed loop, so the setup is not
    // measured.
    static CatalogueBench bench;
    return bench;
}

// A customer chosen on a full basket: every line's lookup, answered and applied.
void BM_ApplyPromotionsToBasket(benchmark::State& state)
{
    CatalogueBench& bench = catalogueBench();
    BasketBloc& baskets = service<BasketBloc>();
    for (auto _ : state) {
        // Each pass uses the same basket, so from the second pass on the lines have already been
        // through applyPromotions(). The linesOf() call is timed as well.
        QCoro::waitFor(applyPromotions(bench.basket, bench.context, baskets.linesOf(*bench.basket)));
    }
    state.counters["lines"] = basketLines;
}
BENCHMARK(BM_ApplyPromotionsToBasket)->Unit(benchmark::kMillisecond);

// Times the whole life of a screen, from construction to its destruction at the end of the pass.
// The callbacks do nothing; the first is a generic lambda, so it fits whatever argument type a
// Screen passes to it.
template<class Screen> void firstPage(benchmark::State& state)
{
    CatalogueBench& bench = catalogueBench();
    for (auto _ : state) {
        Screen screen([](auto) {}, [] {}, &bench.window);
        screen.resize(1400, 860);
        screen.show();
        // grab() paints at once instead of waiting for a paint event, which puts the painting
        // inside the measured time.
        const QPixmap shown = screen.grab();
        benchmark::DoNotOptimize(shown);
    }
    state.counters["records"] = recordCount;
}

void BM_CategoriesFirstPage(benchmark::State& state)
{
    firstPage<CategoriesManageScreen>(state);
}
BENCHMARK(BM_CategoriesFirstPage)->Unit(benchmark::kMillisecond);

void BM_BrandsFirstPage(benchmark::State& state)
{
    firstPage<BrandsManageScreen>(state);
}
BENCHMARK(BM_BrandsFirstPage)->Unit(benchmark::kMillisecond);

void BM_PromotionsFirstPage(benchmark::State& state)
{
    firstPage<PromotionsManageScreen>(state);
}
BENCHMARK(BM_PromotionsFirstPage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Has to come before QApplication is constructed, as Qt picks its platform plugin then. A
    // value already in the environment is kept, so a run can use a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("BM_ApplyPromotionsToBasket", 100, "ms"),
        Target::wall("BM_CategoriesFirstPage", 50, "ms"),
        Target::wall("BM_BrandsFirstPage", 50, "ms"),
        Target::wall("BM_PromotionsFirstPage", 50, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
