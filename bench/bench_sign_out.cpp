// Sign-out on a till that holds 100,000 basket lines, one of them not uploaded yet: the trading
// boxes are emptied but for that line, and the user and site are signed out. The upload pass that
// goes first is left out (it is bounded by its own timer and needs a backend).
#include "app/sign_out_flow.h"
#include "app/upload_pass.h"
#include "bench_targets.h"
#include "blocs/bloc.h"
#include "blocs/check_sum_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/user_bloc.h"
#include "models/basket_line.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/user.h"
#include "store/box.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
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
