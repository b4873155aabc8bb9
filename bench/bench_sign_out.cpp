// Sign-out on a till that holds 100,000 basket lines, one of them not uploaded yet: the trading
// boxes are emptied but for that line, and the user and site are signed out. The upload pass that
// goes first is left out (it is bounded by its own timer and needs a backend).
// Then the same on a copy of the year's store read from disk (TUVANE_BENCH_STORE, else generated),
// with the till's lookups of lines and payments by basket made, an empty basket ready for the next
// customer and an open sale with an unsent line: the sign-out's time and its longest event-loop
// turn, against 50 ms. TUVANE_STALL_PROFILE=<ms> prints where the event loop was in each longer turn.
#include "app/sign_out_flow.h"
#include "app/upload_pass.h"
#include "bench_targets.h"
#include "blocs/bloc.h"
#include "blocs/check_sum_bloc.h"
#include "blocs/indexed_box.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/user_bloc.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/user.h"
#include "stall_profiler.h"
#include "stall_watch.h"
#include "store/box.h"
#include "store/release_behind.h"
#include "store/store.h"
#include "store_generator.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <optional>
#include <qcoro/qcorotask.h>

namespace {

constexpr int lineCount = 100000;

void fillLines(Box& lines)
{
    std::vector<std::shared_ptr<Record>> records;
    records.reserve(lineCount);
    for (int i = 0; i < lineCount; ++i) {
        auto line = std::make_shared<BasketLine>(BasketLineFields {.guid = QStringLiteral("line-%1").arg(i),
            .basketGuid = QStringLiteral("basket-%1").arg(i / 10),
            .productGuid = QStringLiteral("product-%1").arg(i % 1000),
            .qty = 1.0,
            .sell = 9.99});
        line->isUploaded = i != lineCount / 2;
        line->isSynced = line->isUploaded;
        records.push_back(std::move(line));
    }
    lines.addAll(records);
}

void BM_SignOutWith100kBasketLinesOneUnsent(benchmark::State& state)
{
    QTemporaryDir dir;
    auto registry = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*registry);
    auto store = Store::open(dir.path() + QStringLiteral("/store"), registry);
    for (const QString& name : recordBoxNames())
        QCoro::waitFor(store->openBox(name));
    setLocalStore(store.get());
    ServiceRegistry services;
    services.add<SiteBloc>();
    services.add<UserBloc>();
    services.add<CheckSumBloc>();
    ServiceRegistry::setCurrent(&services);
    setUploadPass([](std::shared_ptr<ScreenContext>) -> QCoro::Task<void> { co_return; });
    auto site = std::make_shared<Site>(SiteFields {.guid = "s1", .cguid = "c1", .name = "Shop"});
    auto user = std::make_shared<User>(UserFields {.guid = "u1", .cguid = "c1", .fname = "Ann", .email = "a@b"});
    store->box(QStringLiteral("siteBox"))->add(site);
    store->box(QStringLiteral("userBox"))->add(user);
    Box& lines = *store->box(QStringLiteral("basketLineBox"));
    auto context = std::make_shared<DetachedScreenContext>();
    int kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        lines.clear();
        fillLines(lines);
        site->isSignedIn = true;
        site->save();
        user->isSignedIn = true;
        user->save();
        state.ResumeTiming();
        kept = QCoro::waitFor(signOutData(context, std::chrono::milliseconds(1000))).kept;
    }
    state.counters["kept"] = kept;
    state.counters["lines"] = double(lines.length());
    setUploadPass({});
    ServiceRegistry::setCurrent(nullptr);
    setLocalStore(nullptr);
}
BENCHMARK(BM_SignOutWith100kBasketLinesOneUnsent)->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr double kLongestTurnMs = 50;

void BM_SignOutOnAYearsStore(benchmark::State& state)
{
    const QString source = benchStoreFolder();
    ServiceRegistry services;
    services.add<SiteBloc>();
    services.add<UserBloc>();
    services.add<CheckSumBloc>();
    ServiceRegistry::setCurrent(&services);
    setUploadPass([](std::shared_ptr<ScreenContext>) -> QCoro::Task<void> { co_return; });
    auto context = std::make_shared<DetachedScreenContext>();
    std::optional<StallProfiler> profile;
    double longest = 0;
    int kept = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        for (const QFileInfo& file : QDir(source).entryInfoList({QStringLiteral("*.box")}, QDir::Files))
            QFile::copy(file.filePath(), dir.filePath(file.fileName()));
        auto store = Store::open(dir.path(), benchRecordRegistry());
        for (const QString& name : recordBoxNames())
            QCoro::waitFor(store->openBox(name));
        setLocalStore(store.get());
        auto site
            = std::make_shared<Site>(SiteFields {.guid = "s1", .cguid = "c1", .name = "Shop", .isSignedIn = true});
        auto user = std::make_shared<User>(
            UserFields {.guid = "u1", .cguid = "c1", .fname = "Ann", .email = "a@b", .isSignedIn = true});
        store->box(QStringLiteral("siteBox"))->add(site);
        store->box(QStringLiteral("userBox"))->add(user);
        Box* baskets = store->box(QStringLiteral("basketBox"));
        Box* lines = store->box(QStringLiteral("basketLineBox"));
        Box* tenders = store->box(QStringLiteral("tenderBox"));
        // The day's trading: the lookups the till made, the basket for the next customer, and a
        // sale still open with a line the backend has not got.
        IndexedBox<BasketLine> linesByBasket(lines,
            std::vector<IndexedBox<BasketLine>::Lookup> {
                {"basketGuid", [](const BasketLine& line) { return line.basketGuid; }}});
        IndexedBox<Tender> tendersByBasket(tenders,
            std::vector<IndexedBox<Tender>::Lookup> {{"basketGuid", [](const Tender& t) { return t.basketGuid; }}});
        linesByBasket.group(0, QStringLiteral("none"));
        tendersByBasket.group(0, QStringLiteral("none"));
        baskets->add(std::make_shared<Basket>(BasketFields {.guid = QStringLiteral("next-customer"), .status = 1}));
        baskets->add(std::make_shared<Basket>(BasketFields {.guid = QStringLiteral("open-sale"), .status = 1}));
        lines->add(std::make_shared<BasketLine>(BasketLineFields {.guid = QStringLiteral("open-line"),
            .basketGuid = QStringLiteral("open-sale"),
            .productGuid = QStringLiteral("product-1"),
            .qty = 1.0,
            .sell = 9.99}));
        store->flush();
        QCoreApplication::processEvents();
        if (!profile) {
            if (const int threshold = StallProfiler::thresholdFromEnvironment())
                profile.emplace(threshold);
        }
        state.ResumeTiming();
        {
            StallWatch watch;
            kept = QCoro::waitFor(signOutData(context, std::chrono::milliseconds(1000))).kept;
            // What the sign-out set going runs in the turns after it.
            QEventLoop settle;
            QTimer::singleShot(300, &settle, &QEventLoop::quit);
            settle.exec();
            longest = std::max(longest, watch.longestMs());
        }
        state.PauseTiming();
        setLocalStore(nullptr);
        store.reset();
        ReleaseBehind::wait();
        state.ResumeTiming();
    }
    if (profile)
        profile->report();
    state.counters["kept"] = kept;
    BenchTargets::atMost(state, "longest turn", longest, kLongestTurnMs, "ms");
    setUploadPass({});
    ServiceRegistry::setCurrent(nullptr);
}
BENCHMARK(BM_SignOutOnAYearsStore)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("tuvane.*.debug=false\ntuvane.signout.info=false"));
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("BM_SignOutWith100kBasketLinesOneUnsent", 200, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
