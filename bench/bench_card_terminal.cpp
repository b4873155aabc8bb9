// The card terminal against the loopback card service: one authorisation round trip (network
// check and authorisation) over each transport, and one store-and-forward pass over 1,000
// waiting advices, with the longest time the event loop went without turning during the pass.
// The card service and the backend answer from their own thread.
// At a year's scale (read back from the disk, as a till starts): a start-up that settles five held
// advices beside a year of tenders and 50,000 stored advices, and a card payment (authorisation
// and finalise) with 50,000 stored advices, each with the longest event-loop turn.
#include "bench_store_setup.h"
#include "bench_targets.h"

#include "blocs/basket_bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/payment_writes.h"
#include "blocs/service_registry.h"
#include "blocs/soap_envelope.h"
#include "blocs/tender_bloc.h"
#include "blocs/vuvez_bloc.h"
#include "blocs/vuvez_saf_block.h"
#include "card_sim.h"
#include "dev_backend.h"
#include "flows/payments/payment_session.h"
#include "models/advise.h"
#include "models/basket.h"
#include "models/general_setting.h"
#include "models/tender.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

// The card service and the backend are other machines: they answer from a thread of their own,
// so that the event loop measured is the till's alone.
class Peers
{
public:
    Peers()
    {
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            &m_anchor,
            [this] {
                sim = new CardSim;
                backend = new DevBackend;
                sim->listen(0);
                backend->listen(0);
            },
            Qt::BlockingQueuedConnection);
    }
    ~Peers()
    {
        QMetaObject::invokeMethod(
            &m_anchor,
            [this] {
                delete sim;
                delete backend;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    CardSim* sim = nullptr;
    DevBackend* backend = nullptr;

private:
    QThread m_thread;
    QObject m_anchor;
};

struct CardBench
{
    explicit CardBench(bool webSocket)
        : sim(*peers.sim)
        , backend(*peers.backend)
    {
        qputenv("TUVANE_BACKEND_URL", backend.baseUrl().toUtf8());
        registry.add<GeneralSettingBloc>();
        ServiceRegistry::setCurrent(&registry);
        const QList<QPair<QString, QString>> settings {{"merchant_id", "12345"}, {"terminal_id", "T0001"},
            {"vuvez_url", webSocket ? sim.webSocketUrl() : sim.httpUrl()}, {"vuvez_timeout", "5000"},
            {"vuvez_client_type", webSocket ? "WSS" : "WS"}, {"vuvez_currency_code", "ZAR"},
            {"vuvez_auth_approve_codes", "00"}, {"vuvez_auth_reverse_codes", "68"}, {"vuvez_adv_approve_codes", "00"}};
        for (const auto& [key, value] : settings) {
            auto record = std::make_shared<GeneralSetting>(GeneralSettingFields {
                .guid = "gs-" + key, .cguid = "c-1", .sguid = "s-1", .setting = key, .value = value, .active = 1});
            bench.store->box(QStringLiteral("generalSettingBox"))->add(record);
        }
    }
    ~CardBench() { ServiceRegistry::setCurrent(nullptr); }

    SignedInBenchStore bench;
    Peers peers;
    CardSim& sim;
    DevBackend& backend;
    ServiceRegistry registry;
};

void BM_AuthorisationRoundTrip(benchmark::State& state)
{
    CardBench card(state.range(0) == 1);
    VUVEZBloc client(service<GeneralSettingBloc>());
    for (auto _ : state) {
        const VuVEZResponse response = QCoro::waitFor(client.vuvezAuth(QStringLiteral("1250")));
        if (!response.approved)
            state.SkipWithError("not approved");
    }
    state.SetLabel(state.range(0) == 1 ? "websocket" : "http");
}
BENCHMARK(BM_AuthorisationRoundTrip)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SafPassOf1000(benchmark::State& state)
{
    CardBench card(state.range(0) == 1);
    Box* box = card.bench.store->box(QStringLiteral("adviseBox"));
    const QString ns = eftNamespaceFor(QUrl(card.sim.webSocketUrl()));
    std::vector<std::shared_ptr<Record>> advices;
    for (int i = 0; i < 1000; ++i) {
        const QString xml = buildAdviceEnvelope(ns, QDateTime::currentDateTime(), AdvType::finalise,
            {.merchantId = "12345          ",
                .terminalId = "T0001",
                .rrn = QString::number(261217000000LL + i),
                .authId = "A1",
                .responseCode = "00",
                .amountTotal = "1250"})
                                .document;
        advices.push_back(std::make_shared<Advise>(AdviseFields {.guid = QStringLiteral("ad-%1").arg(i),
            .cguid = "c-1",
            .sguid = "s-1",
            .xml = xml,
            .mid = "12345          ",
            .tid = "T0001"}));
    }
    box->addAll(advices);
    VUVEZSafBlock queue;
    queue.startSafTask(&service<GeneralSettingBloc>());
    queue.stopPrintingMap();
    qint64 longestStallMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (const auto& record : advices) {
            auto advice = std::static_pointer_cast<Advise>(record);
            advice->deletedAt = {};
            advice->save();
        }
        state.ResumeTiming();
        // A timer that should fire every millisecond: the longest gap is the longest block.
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(
            &ticker, &QTimer::timeout, [&] { longestStallMs = std::max(longestStallMs, sinceTick.restart()); });
        ticker.start();
        const SafPassResult result = QCoro::waitFor(queue.sendSaf());
        ticker.stop();
        if (result.delivered != 1000)
            state.SkipWithError("not every advice was delivered");
    }
    // The delivery reports still on their way.
    QElapsedTimer drain;
    drain.start();
    while (drain.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    state.counters["longest_stall_ms"] = double(longestStallMs);
    state.SetLabel(state.range(0) == 1 ? "websocket" : "http");
}
BENCHMARK(BM_SafPassOf1000)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

// The longest gap between the ticks of a timer that should fire every millisecond: the longest
// turn of the event loop while it runs.
class TurnWatch
{
public:
    TurnWatch()
    {
        m_ticker.setInterval(1);
        QObject::connect(
            &m_ticker, &QTimer::timeout, [this] { m_longestMs = std::max(m_longestMs, m_since.restart()); });
        m_since.start();
        m_ticker.start();
    }
    qint64 longestMs() const { return m_longestMs; }

private:
    QTimer m_ticker;
    QElapsedTimer m_since;
    qint64 m_longestMs = 0;
};

QString yearRrn(int i)
{
    return QString::number(251225000000LL + i);
}

// The payment writes and the advice reports still out, given a moment to finish.
void waitUntilIdle()
{
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 10000 && (!PaymentWrites::instance().isIdle() || waited.elapsed() < 1000))
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

constexpr int kYearSales = 100'000;
const int kSigningInMs
    = qEnvironmentVariableIntValue("BENCH_SIGN_IN_MS") > 0 ? qEnvironmentVariableIntValue("BENCH_SIGN_IN_MS") : 1000;
constexpr int kStoredAdvices = 50'000;

QString adviceOf(const QString& ns, AdvType type, const QString& rrn)
{
    return buildAdviceEnvelope(ns, QDateTime::currentDateTime(), type,
        {.merchantId = "12345          ",
            .terminalId = "T0001",
            .rrn = rrn,
            .authId = "A1",
            .responseCode = "00",
            .amountTotal = "1000"})
        .document;
}

// 50,000 delivered advices, one per card sale of the year's first ones.
std::vector<std::shared_ptr<Record>> storedAdvices(const QString& ns)
{
    std::vector<std::shared_ptr<Record>> advices;
    advices.reserve(kStoredAdvices);
    for (int i = 0; i < kStoredAdvices; ++i) {
        auto advice = std::make_shared<Advise>(AdviseFields {.guid = QStringLiteral("ad-%1").arg(i),
            .cguid = "c-1",
            .sguid = "s-1",
            .xml = adviceOf(ns, AdvType::finalise, yearRrn(i)),
            .mid = "12345          ",
            .tid = "T0001"});
        advice->deletedAt = QDateTime::currentDateTime();
        advice->isUploaded = advice->isSynced = true;
        advices.push_back(advice);
    }
    return advices;
}

// The store closed and opened again: its records are read from the disk, none built.
void reopen(CardBench& card)
{
    card.bench.store->flush();
    setLocalStore(nullptr);
    const QString folder = card.bench.store->folder();
    card.bench.store.reset();
    auto registry = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*registry);
    card.bench.store = Store::open(folder, registry);
    for (const QString& name : recordBoxNames())
        QCoro::waitFor(card.bench.store->openBox(name));
    setLocalStore(card.bench.store.get());
}

// A start-up after a crash: a year of sales (100,000 baskets, a cash and a card tender each),
// 50,000 stored advices, and five held advices (three of completed sales, two of open baskets the
// till stopped in). The services are made, their lookups made behind as while the cashier signs
// in, and the settle runs.
void BM_StartUpSettleWithFiveHeldAdvices(benchmark::State& state)
{
    qint64 longestMs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto card = std::make_unique<CardBench>(true);
        Store& store = *card->bench.store;
        const QString ns = eftNamespaceFor(QUrl(card->sim.webSocketUrl()));
        std::vector<std::shared_ptr<Record>> baskets;
        std::vector<std::shared_ptr<Record>> tenders;
        baskets.reserve(kYearSales + 2);
        tenders.reserve(2 * kYearSales + 4);
        const auto addSale = [&](const QString& guid, qint64 status, const QString& rrn) {
            baskets.push_back(std::make_shared<Basket>(BasketFields {
                .guid = guid, .sguid = "s-1", .status = status, .excl = 21.74, .vat = 3.26, .incl = 25.0}));
            tenders.push_back(std::make_shared<Tender>(TenderFields {.guid = guid + "-cash",
                .sguid = "s-1",
                .basketGuid = guid,
                .tenderTypeGuid = "cash",
                .category = "0",
                .title = "Cash",
                .amount = 15.0}));
            auto paid = std::make_shared<Tender>(TenderFields {.guid = guid + "-card",
                .sguid = "s-1",
                .basketGuid = guid,
                .tenderTypeGuid = "pax",
                .category = "13",
                .title = "PAX",
                .amount = 10.0});
            paid->rrn = rrn;
            tenders.push_back(paid);
        };
        for (int i = 0; i < kYearSales; ++i)
            addSale(QStringLiteral("sale-%1").arg(i), 3, yearRrn(i));
        for (int i = 0; i < 2; ++i)
            addSale(QStringLiteral("stopped-%1").arg(i), 1, yearRrn(kYearSales + i));
        store.box(QStringLiteral("basketBox"))->addAll(baskets);
        store.box(QStringLiteral("tenderBox"))->addAll(tenders);
        std::vector<std::shared_ptr<Record>> advices = storedAdvices(ns);
        for (const int i : {kStoredAdvices, kStoredAdvices + 1, kStoredAdvices + 2, kYearSales, kYearSales + 1}) {
            auto held = std::make_shared<Advise>(AdviseFields {.guid = QStringLiteral("held-%1").arg(i),
                .cguid = "c-1",
                .sguid = "s-1",
                .xml = adviceOf(ns, AdvType::reverse, yearRrn(i)),
                .status = VUVEZSafBlock::kHeldStatus,
                .mid = "12345          ",
                .tid = "T0001"});
            advices.push_back(held);
        }
        store.box(QStringLiteral("adviseBox"))->addAll(advices);
        baskets.clear();
        tenders.clear();
        advices.clear();
        reopen(*card);
        card->registry.add<BasketBloc>();
        card->registry.add<TenderBloc>();
        state.ResumeTiming();

        TurnWatch turns;
        // As the application does once the store is open: the lookups a slice per turn while the
        // cashier signs in (a second here), then the settle.
        service<BasketBloc>().seedLookupsBehind();
        service<TenderBloc>().seedLookupsBehind();
        VUVEZSafBlock::seedLookupsBehind();
        QElapsedTimer signingIn;
        signingIn.start();
        while (signingIn.elapsed() < kSigningInMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        state.counters["longest_turn_signing_in_ms"] = double(turns.longestMs());
        QElapsedTimer settling;
        settling.start();
        QStringList kept;
        QStringList reversed;
        const int settled = QCoro::waitFor(settleInterruptedPayments(&kept, &reversed));
        state.counters["settle_ms"] = double(settling.elapsed());
        longestMs = std::max(longestMs, turns.longestMs());
        if (settled != 2 || reversed.size() != 2)
            state.SkipWithError("the stopped payments were not settled");
        state.PauseTiming();
        // The writes the settle queued (voids, advice reports) finish before the store goes.
        waitUntilIdle();
        setLocalStore(nullptr);
        card.reset();
        state.ResumeTiming();
    }
    state.counters["longest_turn_ms"] = double(longestMs);
}
BENCHMARK(BM_StartUpSettleWithFiveHeldAdvices)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// A card payment with 50,000 advices stored: the authorisation (its RRN checked against every
// stored advice) and the finalise that releases its held advice as the Final.
void BM_CardFinaliseWith50000Advices(benchmark::State& state)
{
    CardBench card(true);
    card.bench.store->box(QStringLiteral("adviseBox"))
        ->addAll(storedAdvices(eftNamespaceFor(QUrl(card.sim.webSocketUrl()))));
    reopen(card);
    VUVEZSafBlock::seedLookupsBehind();
    QElapsedTimer signingIn;
    signingIn.start();
    while (signingIn.elapsed() < 1000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    VUVEZBloc client(service<GeneralSettingBloc>());
    qint64 longestMs = 0;
    for (auto _ : state) {
        TurnWatch turns;
        const VuVEZResponse response = QCoro::waitFor(client.vuvezAuth(QStringLiteral("1250")));
        if (!response.approved)
            state.SkipWithError("not approved");
        QCoro::waitFor(client.vuvezAdv(AdvType::finalise));
        longestMs = std::max(longestMs, turns.longestMs());
    }
    state.counters["longest_turn_ms"] = double(longestMs);
    waitUntilIdle();
    setLocalStore(nullptr);
}
BENCHMARK(BM_CardFinaliseWith50000Advices)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    qputenv("TUVANE_LOOPBACK_ONLY", "1");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("BM_AuthorisationRoundTrip", 20, "ms"),
        Target::wall("BM_SafPassOf1000", 5000, "ms"),
        Target::ofCounter("BM_SafPassOf1000", "longest_stall_ms", 16, "ms"),
        Target::ofCounter("BM_StartUpSettleWithFiveHeldAdvices", "longest_turn_ms", 50, "ms"),
        Target::ofCounter("BM_CardFinaliseWith50000Advices", "longest_turn_ms", 50, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
