// The card terminal against the loopback card service: one authorisation round trip (network
// check and authorisation) over each transport, and one store-and-forward pass over 1,000
// waiting advices, with the longest time the event loop went without turning during the pass.
// The card service and the backend answer from their own thread.
#include "bench_store_setup.h"
#include "bench_targets.h"

#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/soap_envelope.h"
#include "blocs/vuvez_bloc.h"
#include "blocs/vuvez_saf_block.h"
#include "card_sim.h"
#include "dev_backend.h"
#include "models/advise.h"
#include "models/general_setting.h"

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
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
