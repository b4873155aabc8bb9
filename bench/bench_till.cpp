// The till's panel on a busy store: 100,000 products with a barcode each, 1,000,000 stored basket
// lines (100,000 completed sales of 10 lines) and an open basket of 50 lines. A scan runs the whole
// selection and repaints the basket panel; a quantity change goes through the line's repricing.
// Apart, the stored-sales picker's first opening on a year of baskets read afresh from the disk.
#include "app/service_tree.h"
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/basket_bloc.h"
#include "blocs/document_numbers.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "components/searchable_dropdown/button_dropdown.h"
#include "components/searchable_dropdown/searchable_dropdown_controller.h"
#include "components/v_dropdown_sales_button.h"
#include "flows/till/basket_panel_model.h"
#include "flows/till/product_selection.h"
#include "models/barcode.h"
#include "models/company.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/user.h"
#include "screens/till/v_till_basket.h"
#include "stall_watch.h"
#include "store/local_store.h"
#include "store/store.h"
#include "store_generator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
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

// The year's baskets of the bench store (store_generator.h: finished sales, refunds, voids and a
// parked sale every 2,500th), copied once, and the open basket the till shows, whose key is kept.
struct YearOfBasketsOnDisk
{
    YearOfBasketsOnDisk()
    {
        const QString name = Store::boxFileName(QStringLiteral("basketBox"));
        QDir().mkpath(folder());
        QFile::copy(QDir(benchStoreFolder()).filePath(name), QDir(folder()).filePath(name));
        auto registry = std::make_shared<AdapterRegistry>();
        registerRecordAdapters(*registry);
        auto store = Store::open(folder(), registry);
        Box* baskets = QCoro::waitFor(store->openBox(QStringLiteral("basketBox")));
        openKey = baskets->add(std::make_shared<Basket>(
            BasketFields {.guid = "open-1", .sguid = "s-1", .status = 1, .updatedAt = QDateTime::currentDateTime()}));
        store->flush();
    }
    QString folder() const { return dir.path() + QStringLiteral("/store"); }

    QTemporaryDir dir;
    BoxKey openKey;
};

// The picker opened by a click on the panel of a till just started on that year, its records read
// from the disk and none built: the longest event-loop turn until its list is there. Each run
// opens the store afresh, so each is a first opening; a second opening is measured apart.
void BM_StoredSalesPickerFirstOpening(benchmark::State& state)
{
    static YearOfBasketsOnDisk year;
    ServiceRegistry* servicesBefore = ServiceRegistry::isSet() ? &ServiceRegistry::current() : nullptr;
    double firstLongest = 0;
    double againLongest = 0;
    double firstMs = 0;
    qsizetype listed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto registry = std::make_shared<AdapterRegistry>();
        registerRecordAdapters(*registry);
        auto store = Store::open(year.folder(), registry);
        for (const QString& name : recordBoxNames())
            QCoro::waitFor(store->openBox(name));
        setLocalStore(store.get());
        store->box(QStringLiteral("companyBox"))
            ->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
        store->box(QStringLiteral("siteBox"))
            ->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
        auto user = std::make_shared<User>(UserFields {.guid = "u-1", .isSignedIn = true});
        user->technician = true;
        store->box(QStringLiteral("userBox"))->add(user);
        std::unique_ptr<ServiceRegistry> services = std::make_unique<ServiceRegistry>();
        registerServices(*services);
        ServiceRegistry::setCurrent(services.get());
        auto panel = std::make_unique<VTillBasket>(nullptr);
        panel->resize(600, 1000);
        panel->setBasket(store->box(QStringLiteral("basketBox"))->getAs<Basket>(year.openKey));
        panel->show();
        QApplication::processEvents();
        auto* picker = panel->findChild<VDropdownSalesButton*>(QStringLiteral("retrieveSale"));
        if (!picker || !picker->isVisible()) {
            state.SkipWithError("the picker is not shown");
            break;
        }
        const auto open = [&](double& longest) {
            StallWatch watch;
            QTest::mouseClick(picker->dropdown()->face(), Qt::LeftButton);
            while (!picker->dropdown()->dropdownController()->items().has_value())
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            QApplication::processEvents();
            longest = std::max(longest, watch.longestMs());
        };
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        open(firstLongest);
        firstMs += double(timer.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        listed = picker->dropdown()->dropdownController()->items()->size();
        picker->dropdown()->closeCard();
        QApplication::processEvents();
        open(againLongest);
        picker->dropdown()->closeCard();
        panel.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ServiceRegistry::setCurrent(servicesBefore);
        services.reset();
        setLocalStore(nullptr);
        store.reset();
        state.ResumeTiming();
    }
    state.counters["longest_turn_ms"] = firstLongest;
    state.counters["again_longest_turn_ms"] = againLongest;
    state.counters["first_opening_ms"] = firstMs / double(std::max<qint64>(1, state.iterations()));
    state.counters["listed"] = double(listed); // of the parked among 100,000 baskets
    BenchTargets::atMost(state, "longest turn of the picker's first opening", firstLongest, 50, "ms");
}
// First in the file: it opens a store of its own, before the panel benchmarks make theirs.
BENCHMARK(BM_StoredSalesPickerFirstOpening)->Unit(benchmark::kMillisecond)->Iterations(3);

// The first sale's number on a till just started on that year, its baskets read from the disk and
// none built, the till without a character at the site yet: the turn that numbers it. Arg 0: asked
// at once; arg 1: after the main screen's work behind the screens (whose longest turn counts too).
void BM_FirstSaleNumberOnAYearOfBaskets(benchmark::State& state)
{
    static YearOfBasketsOnDisk year;
    const bool preparedBehind = state.range(0) == 1;
    ServiceRegistry* servicesBefore = ServiceRegistry::isSet() ? &ServiceRegistry::current() : nullptr;
    double longest = 0;
    double numberMs = 0;
    QString number;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(QDir(year.folder()).filePath(DocNumberLedger::fileName()));
        auto registry = std::make_shared<AdapterRegistry>();
        registerRecordAdapters(*registry);
        auto store = Store::open(year.folder(), registry);
        for (const QString& name : recordBoxNames())
            QCoro::waitFor(store->openBox(name));
        setLocalStore(store.get());
        for (const char* name : {"companyBox", "siteBox", "userBox"})
            store->box(QString::fromLatin1(name))->clear();
        store->box(QStringLiteral("companyBox"))
            ->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
        store->box(QStringLiteral("siteBox"))
            ->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .name = "Harbour", .isSignedIn = true}));
        store->box(QStringLiteral("userBox"))
            ->add(std::make_shared<User>(
                UserFields {.guid = "u-1", .fname = "Ann", .sname = "Bell", .isSignedIn = true}));
        auto services = std::make_unique<ServiceRegistry>();
        registerServices(*services);
        ServiceRegistry::setCurrent(services.get());
        // The sales' lookups the application makes behind the sign-in screen (the count by status among them), made.
        service<BasketBloc>().seedLookupsBehind();
        QElapsedTimer seeding;
        seeding.start();
        while (seeding.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        state.ResumeTiming();
        {
            StallWatch watch;
            if (preparedBehind) {
                prepareTillCharacterBehind();
                QElapsedTimer behind;
                behind.start();
                while (behind.elapsed() < 1500)
                    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            }
            QElapsedTimer timer;
            timer.start();
            number = generateDocNumber({}, QStringLiteral("Sale"));
            numberMs = std::max(numberMs, double(timer.nsecsElapsed()) / 1e6);
            QApplication::processEvents();
            longest = std::max(longest, watch.longestMs());
        }
        state.PauseTiming();
        ServiceRegistry::setCurrent(servicesBefore);
        services.reset();
        setLocalStore(nullptr);
        store.reset();
        state.ResumeTiming();
    }
    if (number.isEmpty())
        state.SkipWithError("no number");
    state.counters["number_turn_ms"] = numberMs;
    state.counters["longest_turn_ms"] = longest;
    BenchTargets::atMost(state,
        preparedBehind ? "longest turn to the first sale's number, made behind the screens"
                       : "the first sale's number asked at once",
        longest, 50, "ms");
}
BENCHMARK(BM_FirstSaleNumberOnAYearOfBaskets)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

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
    // The year's baskets are the signed-in store's own.
    setBenchStoreOwner(QStringLiteral("c-1"), QStringLiteral("s-1"));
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
