// A complete cash sale of ten lines through the real screens: the barcodes typed at the till as a
// scanner types them, Pay, cash, "Complete Sale", until the payment-complete screen shows. Timed
// as the main thread's CPU time (the stand-in backend runs on a thread of its own, so its work on
// the round trips is left out) and as wall time, with the backend answering, with nothing
// listening, and with a backend that takes requests and never answers (a sale that waited on a
// request's timeout would show it in the wall time).
#include "app/main_screen.h"
#include "app/root_stack.h"
#include "app/service_tree.h"
#include "backend/http_client.h"
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/basket_bloc.h"
#include "blocs/payment_writes.h"
#include "blocs/service_registry.h"
#include "components/slide_up_modal.h"
#include "components/v_button_large.h"
#include "dev_backend.h"
#include "models/barcode.h"
#include "models/basket.h"
#include "models/product.h"
#include "models/tender_type.h"
#include "screens/payments/till_payment_complete_screen.h"
#include "screens/payments/till_payment_screen.h"
#include "screens/till/till_screen.h"
#include "screens/till/v_till_basket.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QTcpServer>
#include <QThread>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <ctime>

namespace {

constexpr int kSaleLines = 10;

double threadCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6;
}

template<class T> T* modalOver(QWidget* window)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(window)) {
        if (auto* content = qobject_cast<T*>(modal->content()))
            return content;
    }
    return nullptr;
}

// Runs events until the condition holds; false after ten seconds. The loop sleeps until an event
// comes, and a millisecond timer wakes it to look again.
template<class Condition> bool runUntil(Condition condition)
{
    QElapsedTimer waited;
    waited.start();
    QTimer tick;
    tick.start(1);
    while (!condition()) {
        if (waited.elapsed() > 10000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// The stand-in on a thread of its own, so that its work is not the till's.
class BackendThread
{
public:
    explicit BackendThread(std::optional<DevBackend::Fault> everyRequest = std::nullopt)
    {
        m_thread.start();
        m_backend = new DevBackend;
        m_backend->moveToThread(&m_thread);
        QMetaObject::invokeMethod(
            m_backend,
            [this, everyRequest] {
                m_backend->listen(0);
                if (everyRequest) {
                    for (const char* path : {"/baskets", "/basketlines", "/tenders", "/health", "/promotions"})
                        m_backend->setFault(QString::fromLatin1(path), *everyRequest);
                }
            },
            Qt::BlockingQueuedConnection);
    }
    ~BackendThread()
    {
        QMetaObject::invokeMethod(
            m_backend, [this] { delete m_backend; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }
    QString baseUrl() const { return m_backend->baseUrl(); }

private:
    QThread m_thread;
    DevBackend* m_backend = nullptr;
};

struct TillBench : SignedInBenchStore
{
    TillBench()
    {
        store->box(QStringLiteral("tenderTypeBox"))
            ->add(std::make_shared<TenderType>(TenderTypeFields {.guid = "cash", .name = "Cash", .category = 0}));
        std::vector<std::shared_ptr<Record>> products;
        std::vector<std::shared_ptr<Record>> barcodes;
        for (int i = 0; i < kSaleLines; ++i) {
            auto product = std::make_shared<Product>(ProductFields {.guid = benchProductGuid(i),
                .name = QStringLiteral("Product %1").arg(i),
                .live = "1",
                .sku = QStringLiteral("SKU%1").arg(i),
                .sell = 10.0 + i,
                .vat = 15.0,
                .type = 1});
            product->isUploaded = product->isSynced = true;
            products.push_back(product);
            auto barcode = std::make_shared<Barcode>(BarcodeFields {.guid = QStringLiteral("bc-%1").arg(i),
                .productGuid = benchProductGuid(i),
                .barcode = benchBarcodeText(i)});
            barcode->isUploaded = barcode->isSynced = true;
            barcodes.push_back(barcode);
        }
        store->box(QStringLiteral("productBox"))->addAll(products);
        store->box(QStringLiteral("barcodeBox"))->addAll(barcodes);
        registerServices(services);
        ServiceRegistry::setCurrent(&services);
        root.resize(1280, 800);
        RootRoutes::setCurrent(&root);
        root.show();
        root.pushNamedAndRemoveAll(QStringLiteral("/home"));
        auto* main = qobject_cast<MainScreen*>(root.topScreen());
        main->onTabSelected(0);
        till = qobject_cast<TillScreen*>(main->currentNavigator()->firstScreen());
        runUntil([&] { return till->basketPanel()->basket() != nullptr; });
    }
    ~TillBench()
    {
        drain();
        RootRoutes::setCurrent(nullptr);
        ServiceRegistry::setCurrent(nullptr);
    }
    std::size_t lineCount() const
    {
        const auto basket = till->basketPanel()->basket();
        return basket ? service<BasketBloc>().linesOf(*basket).size() : 0;
    }
    // A scanner's burst: the digits and Enter, as key events to the till.
    void scan(const QString& code)
    {
        for (const QChar c : code) {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, QString(c));
            QApplication::sendEvent(till, &press);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_0 + (c.unicode() - '0'), Qt::NoModifier, QString(c));
            QApplication::sendEvent(till, &release);
        }
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
        QApplication::sendEvent(till, &enter);
    }
    // One sale from the first scan to the payment-complete screen; false when a step did not come.
    bool sell()
    {
        for (int i = 0; i < kSaleLines; ++i) {
            scan(benchBarcodeText(i));
            if (!runUntil([&] { return lineCount() == std::size_t(i + 1); }))
                return false;
        }
        till->basketPanel()->payButton()->click();
        TillPaymentScreen* payment = nullptr;
        if (!runUntil([&] { return (payment = modalOver<TillPaymentScreen>(root.window())) != nullptr; }))
            return false;
        payment->session().add(payment->session().tenderTypes().front());
        payment->pressMainButton();
        return runUntil([&] { return modalOver<TillPaymentCompleteScreen>(root.window()) != nullptr; });
    }
    // "Done", outside the timing. (The till opens its next basket with the next scan.)
    void nextSale()
    {
        if (auto* complete = modalOver<TillPaymentCompleteScreen>(root.window()))
            complete->pressDone();
        runUntil([&] { return !modalOver<TillPaymentCompleteScreen>(root.window()); });
        drain();
    }
    static void drain()
    {
        QElapsedTimer waited;
        waited.start();
        while (!PaymentWrites::instance().isIdle() && waited.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }

    ServiceRegistry services;
    RootStack root;
    TillScreen* till = nullptr;
};

void sellTenLineSales(benchmark::State& state, const QString& backendUrl)
{
    qputenv("TUVANE_BACKEND_URL", backendUrl.toUtf8());
    TillBench bench;
    double cpuMs = 0;
    double wallMs = 0;
    double slowestWallMs = 0;
    int sales = 0;
    for (auto _ : state) {
        const double cpuStart = threadCpuMs();
        QElapsedTimer wall;
        wall.start();
        if (!bench.sell()) {
            state.SkipWithError("a step of the sale did not come");
            break;
        }
        const double saleWallMs = double(wall.nsecsElapsed()) / 1e6;
        const double saleCpuMs = threadCpuMs() - cpuStart;
        if (qEnvironmentVariableIsSet("BENCH_SALE_TRACE"))
            fprintf(stderr, "sale wall %.1f ms cpu %.1f ms\n", saleWallMs, saleCpuMs);
        state.SetIterationTime(saleCpuMs / 1000.0);
        cpuMs += saleCpuMs;
        wallMs += saleWallMs;
        slowestWallMs = std::max(slowestWallMs, saleWallMs);
        ++sales;
        state.PauseTiming();
        bench.nextSale();
        state.ResumeTiming();
    }
    if (sales > 0) {
        state.counters["cpu_ms"] = cpuMs / sales;
        state.counters["wall_ms"] = wallMs / sales;
        state.counters["slowest_wall_ms"] = slowestWallMs;
    }
    state.counters["lines"] = kSaleLines;
}

void BM_TenLineCashSale_Online(benchmark::State& state)
{
    BackendThread backend;
    sellTenLineSales(state, backend.baseUrl());
}
BENCHMARK(BM_TenLineCashSale_Online)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_TenLineCashSale_OfflineRefused(benchmark::State& state)
{
    // A loopback port with nothing listening: every request is refused at once.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    sellTenLineSales(state, QStringLiteral("http://127.0.0.1:%1").arg(port));
}
BENCHMARK(BM_TenLineCashSale_OfflineRefused)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

void BM_TenLineCashSale_OfflineNeverAnswering(benchmark::State& state)
{
    // The requests are taken and never answered: each would end only at its timeout, which is set
    // to two seconds here so that a sale waiting on one stands out in the wall time.
    const RequestTimeouts saved = requestTimeouts();
    setRequestTimeouts({std::chrono::milliseconds(2000), std::chrono::milliseconds(2000)});
    {
        BackendThread backend(DevBackend::fault(DevBackend::FaultKind::neverAnswer));
        sellTenLineSales(state, backend.baseUrl());
    }
    setRequestTimeouts(saved);
}
BENCHMARK(BM_TenLineCashSale_OfflineNeverAnswering)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TUVANE_LOOPBACK_ONLY", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::ofCounter("BM_TenLineCashSale_Online", "cpu_ms", 100, "ms"),
        Target::ofCounter("BM_TenLineCashSale_OfflineRefused", "cpu_ms", 100, "ms"),
        Target::ofCounter("BM_TenLineCashSale_OfflineNeverAnswering", "cpu_ms", 100, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
