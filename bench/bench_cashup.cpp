// The cash-up on a year of a busy till: 100,000 sales, 150,000 tenders and 365 earlier cash-ups.
// Targets: the expected takings of a store cash-up under 50 ms, the review screen opened under
// 100 ms, the management list's first page under 50 ms, the type screen drawn again under 50 ms.

#include "bench_store_setup.h"
#include "bench_targets.h"
#include "store_generator.h"

#include "app/service_tree.h"
#include "blocs/basket_bloc.h"
#include "blocs/cash_up_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "components/v_table_cashup_history.h"
#include "models/basket.h"
#include "models/cash_up.h"
#include "models/company.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/tender_type.h"
#include "models/user.h"
#include "rules/expected_takings.h"
#include "screens/cashup/cash_up_manage_screen.h"
#include "screens/cashup/cash_up_overview_screen.h"
#include "screens/cashup/cash_up_screen.h"
#include "screens/cashup/cash_up_type_screen.h"
#include "stall_profiler.h"
#include "stall_watch.h"
#include "store/local_store.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {

struct CashUpBench : SignedInBenchStore
{
    CashUpBench()
    {
        // Only the baskets, tenders and payment methods matter here.
        const StoreScale scale;
        std::vector<std::shared_ptr<Record>> baskets;
        for (int i = 0; i < scale.baskets; ++i)
            baskets.push_back(generatedBasket(i, scale));
        store->box(QStringLiteral("basketBox"))->addAll(baskets);
        std::vector<std::shared_ptr<Record>> tenders;
        QSet<QString> typeGuids;
        QDateTime newest;
        for (int i = 0; i < scale.tenders; ++i) {
            auto tender = generatedTender(i, scale);
            typeGuids.insert(tender->tenderTypeGuid.value_or(QString()));
            if (!newest.isValid() || tender->updatedAt > newest)
                newest = tender->updatedAt;
            tenders.push_back(tender);
        }
        store->box(QStringLiteral("tenderBox"))->addAll(tenders);
        std::vector<std::shared_ptr<Record>> types;
        int index = 0;
        for (const QString& guid : typeGuids)
            types.push_back(std::make_shared<TenderType>(TenderTypeFields {.guid = guid,
                .name = QStringLiteral("Method %1").arg(index),
                .category = index == 0 ? 0 : 1,
                .index = index++}));
        store->box(QStringLiteral("tenderTypeBox"))->addAll(types);
        // One store cash-up a day for the year, and a cashier cash-up every third day.
        std::vector<std::shared_ptr<Record>> cashUps;
        end = newest.addSecs(60);
        for (int day = 365; day >= 1; --day) {
            auto c = std::make_shared<CashUp>(CashUpFields {.guid = QStringLiteral("cu-%1").arg(day),
                .sguid = "s-1",
                .userGuid = "u-1",
                .cashupType = day % 3 == 0 ? 1 : 0,
                .difference = 0.0,
                .total = 100.0});
            c->createdAt = end.addDays(-day);
            c->step = 3;
            cashUps.push_back(c);
        }
        store->box(QStringLiteral("cashUpBox"))->addAll(cashUps);
        registerServices(services);
        ServiceRegistry::setCurrent(&services);
        current = std::make_shared<CashUp>(
            CashUpFields {.guid = "cu-now", .sguid = "s-1", .userGuid = "u-1", .cashupType = 0});
        current->createdAt = end;
        current->step = 2;
        store->box(QStringLiteral("cashUpBox"))->add(current);
        QCoro::waitFor(service<CashUpBloc>().populateCashUpValues(current, 500.0));
    }

    ServiceRegistry services;
    QDateTime end;
    std::shared_ptr<CashUp> current;
};

CashUpBench& cashUpBench()
{
    static CashUpBench bench;
    return bench;
}

// The tenders of a store cash-up after a year of daily cash-ups, and its expected lines.
void BM_StoreCashUpExpectedTakings(benchmark::State& state)
{
    CashUpBench& bench = cashUpBench();
    CashUpBloc& cashUps = service<CashUpBloc>();
    for (auto _ : state) {
        const auto covered = cashUps.getCashUpTenders(*bench.current);
        const auto types = cashUps.tenderTypes();
        benchmark::DoNotOptimize(cashup::expectedTakings(types, covered, 50000));
    }
}
BENCHMARK(BM_StoreCashUpExpectedTakings)->Unit(benchmark::kMillisecond);

// The first store cash-up of a till: every tender of the year is covered.
void BM_FirstStoreCashUpExpectedTakings(benchmark::State& state)
{
    CashUpBench& bench = cashUpBench();
    CashUpBloc& cashUps = service<CashUpBloc>();
    CashUp first(CashUpFields {.guid = "not-stored", .cashupType = 0});
    first.createdAt = bench.end;
    for (auto _ : state) {
        const auto covered = cashUps.getCashUpTenders(first);
        benchmark::DoNotOptimize(cashup::expectedTakings(cashUps.tenderTypes(), covered, 50000));
    }
}
BENCHMARK(BM_FirstStoreCashUpExpectedTakings)->Unit(benchmark::kMillisecond);

// The review screen made and painted for the cash-up under review.
void BM_ReviewScreenOpened(benchmark::State& state)
{
    cashUpBench();
    for (auto _ : state) {
        CashUpOverviewScreen screen({}, {}, {}, {});
        screen.resize(1280, 800);
        screen.show();
        QApplication::processEvents();
        screen.repaint();
    }
}
BENCHMARK(BM_ReviewScreenOpened)->Unit(benchmark::kMillisecond);

// The management list's first page: the completed cash-ups filtered and sorted, 50 rows drawn.
void BM_ManageListFirstPage(benchmark::State& state)
{
    cashUpBench();
    for (auto _ : state) {
        const auto listed = CashUpManageScreen::filtered(QString(), {}, {}, QString());
        std::vector<std::shared_ptr<CashUp>> page(
            listed.begin(), listed.begin() + std::min<std::size_t>(50, listed.size()));
        VTableCashUpHistory table({}, page);
        table.resize(1000, 700);
        table.show();
        QApplication::processEvents();
        table.repaint();
    }
}
BENCHMARK(BM_ManageListFirstPage)->Unit(benchmark::kMillisecond);

// The type screen drawn again, as every change of the tenders, cash-ups or users makes it: which
// cash-ups can start is worked out from a year's tenders.
void BM_TypeScreenRebuilt(benchmark::State& state)
{
    cashUpBench();
    CashUpTypeScreen screen({}, {});
    screen.resize(1280, 800);
    screen.show();
    QApplication::processEvents();
    int type = 0;
    for (auto _ : state) {
        screen.selectType(type);
        type = 1 - type;
        screen.repaint();
    }
}
BENCHMARK(BM_TypeScreenRebuilt)->Unit(benchmark::kMillisecond);

// The cash-up tab opened on a till just started on a year of tenders and baskets read from the disk
// (the bench store's, none built): the longest event-loop turn from the tab's making until its
// choice of cash-up shows. Each run opens the store afresh, so each is a first opening.
void BM_CashUpTabOpenedOnAYearOnDisk(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("store"));
    QDir().mkpath(folder);
    for (const QString& name : {QStringLiteral("tenderBox"), QStringLiteral("basketBox")})
        QFile::copy(QDir(benchStoreFolder()).filePath(Store::boxFileName(name)),
            QDir(folder).filePath(Store::boxFileName(name)));
    ServiceRegistry* servicesBefore = ServiceRegistry::isSet() ? &ServiceRegistry::current() : nullptr;
    double longest = 0;
    double shownMs = 0;
    bool shown = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto registry = std::make_shared<AdapterRegistry>();
        registerRecordAdapters(*registry);
        auto store = Store::open(folder, registry);
        for (const QString& name : recordBoxNames())
            QCoro::waitFor(store->openBox(name));
        setLocalStore(store.get());
        store->box(QStringLiteral("companyBox"))->clear();
        store->box(QStringLiteral("siteBox"))->clear();
        store->box(QStringLiteral("userBox"))->clear();
        store->box(QStringLiteral("tenderTypeBox"))->clear();
        store->box(QStringLiteral("companyBox"))
            ->add(std::make_shared<Company>(CompanyFields {.guid = "c-1", .isSignedIn = true}));
        store->box(QStringLiteral("siteBox"))
            ->add(std::make_shared<Site>(SiteFields {.guid = "s-1", .isSignedIn = true}));
        store->box(QStringLiteral("userBox"))
            ->add(std::make_shared<User>(
                UserFields {.guid = "u-1", .fname = "Ann", .sname = "Bell", .live = true, .isSignedIn = true}));
        store->box(QStringLiteral("tenderTypeBox"))
            ->add(std::make_shared<TenderType>(
                TenderTypeFields {.guid = "tt-cash", .name = "Cash", .category = 0, .index = 0}));
        auto services = std::make_unique<ServiceRegistry>();
        registerServices(*services);
        ServiceRegistry::setCurrent(services.get());
        // The sales' lookups the application makes behind the sign-in screen, made.
        service<BasketBloc>().seedLookupsBehind();
        service<TenderBloc>().seedLookupsBehind();
        QElapsedTimer seeding;
        seeding.start();
        while ((service<BasketBloc>().lineLookupIsBeingMade() || !service<BasketBloc>().lineLookupIsMade())
            && seeding.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
        for (int turn = 0; turn < 200; ++turn)
            QCoreApplication::processEvents();
        std::unique_ptr<CashUpScreen> tab;
        std::optional<StallProfiler> profile;
        if (const int threshold = StallProfiler::thresholdFromEnvironment())
            profile.emplace(threshold);
        state.ResumeTiming();

        QElapsedTimer timer;
        timer.start();
        {
            StallWatch watch;
            tab = std::make_unique<CashUpScreen>();
            tab->resize(1280, 800);
            tab->show();
            // Shown once the tenders by time are made: the type screen is drawn again at the next turn.
            const auto isShown
                = [&] { return tab->findChild<CashUpTypeScreen*>() && service<CashUpBloc>().tendersByTimeAreMade(); };
            while (!isShown() && timer.elapsed() < 20000)
                QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 5);
            QApplication::processEvents();
            QApplication::processEvents();
            shown = shown && isShown();
            longest = std::max(longest, watch.longestMs());
        }
        shownMs += double(timer.nsecsElapsed()) / 1e6;

        state.PauseTiming();
        if (profile)
            profile->report();
        profile.reset();
        tab.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ServiceRegistry::setCurrent(servicesBefore);
        services.reset();
        setLocalStore(nullptr);
        store.reset();
        state.ResumeTiming();
    }
    if (!shown)
        state.SkipWithError("the type screen did not show");
    state.counters["longest_turn_ms"] = longest;
    state.counters["shown_ms"] = shownMs / double(std::max<qint64>(1, state.iterations()));
    BenchTargets::atMost(state, "longest turn of the cash-up tab's first opening", longest, 50, "ms");
}
BENCHMARK(BM_CashUpTabOpenedOnAYearOnDisk)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QT_LOGGING_RULES", "tuvane.*.debug=false");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("BM_StoreCashUpExpectedTakings", 50, "ms"),
        Target::wall("BM_FirstStoreCashUpExpectedTakings", 50, "ms"),
        Target::wall("BM_ReviewScreenOpened", 100, "ms"),
        Target::wall("BM_ManageListFirstPage", 50, "ms"),
        Target::wall("BM_TypeScreenRebuilt", 50, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
