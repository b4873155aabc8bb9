// Completing a cash sale of 50 lines at the till: from "Complete Sale" to the payment-complete
// screen shown, with the stand-in backend answering and with no backend at all. The backend writes
// are queued behind the screen, so neither case waits on the network.
#include "app/service_tree.h"
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/basket_bloc.h"
#include "blocs/payment_writes.h"
#include "blocs/service_registry.h"
#include "components/slide_up_modal.h"
#include "dev_backend.h"
#include "flows/till/till_services.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/product.h"
#include "models/tender_type.h"
#include "screens/payments/till_payment_complete_screen.h"
#include "screens/payments/till_payment_screen.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTcpServer>
#include <benchmark/benchmark.h>

namespace {

constexpr int saleLines = 50;

struct PaymentBench : SignedInBenchStore
{
    PaymentBench()
    {
        // completeCashSales() takes front() of the session's tender types, so there has to be at
        // least one before a payment screen opens.
        store->box(QStringLiteral("tenderTypeBox"))
            ->add(std::make_shared<TenderType>(TenderTypeFields {.guid = "cash", .name = "Cash", .category = 0}));
        std::vector<std::shared_ptr<Record>> products;
        for (int i = 0; i < saleLines; ++i) {
            products.push_back(std::make_shared<Product>(ProductFields {.guid = QStringLiteral("p-%1").arg(i),
                .name = QStringLiteral("Product %1").arg(i),
                .live = "1",
                .sell = 10.0,
                .vat = 15.0,
                .type = 1}));
        }
        store->box(QStringLiteral("productBox"))->addAll(products);
        registerServices(services);
        ServiceRegistry::setCurrent(&services);
        window.resize(1280, 800);
        window.show();
    }
    ~PaymentBench()
    {
        // Queued writes are given time to finish while the services still exist. The global
        // pointers are cleared next, because the registry is a member and dies with this bench,
        // while the next benchmark builds another.
        drain();
        setTillServices(nullptr);
        ServiceRegistry::setCurrent(nullptr);
    }
    // Stores a basket with its lines and returns the matching hand-over. The number keeps guids
    // apart: 3 gives basket bench-sale-3 with lines bench-sale-3-0 to bench-sale-3-49, numbered 1
    // to 50.
    SaleHandOver sale(int number)
    {
        const QString guid = QStringLiteral("bench-sale-%1").arg(number);
        // The totals agree with the lines: 50 at 10.00 make 500.00 with VAT, 500.00 / 1.15 is
        // 434.78 without it, and the VAT is the remaining 65.22. A change to saleLines or the
        // price has to be carried over here and into the hand-over below.
        auto basket = std::make_shared<Basket>(
            BasketFields {.guid = guid, .sguid = "s-1", .status = 1, .excl = 434.78, .vat = 65.22, .incl = 500.0});
        store->box(QStringLiteral("basketBox"))->add(basket);
        std::vector<std::shared_ptr<Record>> lines;
        for (int i = 0; i < saleLines; ++i) {
            lines.push_back(std::make_shared<BasketLine>(BasketLineFields {.guid = guid + QStringLiteral("-%1").arg(i),
                .basketGuid = guid,
                .lineNumber = i + 1,
                .productGuid = QStringLiteral("p-%1").arg(i),
                .qty = 1.0,
                .sell = 10.0}));
        }
        store->box(QStringLiteral("basketLineBox"))->addAll(lines);
        SaleHandOver handOver;
        handOver.basket = basket;
        handOver.subtotal = 434.78;
        handOver.vat = 65.22;
        handOver.total = 500.0;
        return handOver;
    }
    static void drain()
    {
        QElapsedTimer waited;
        waited.start();
        // Handles events in slices of up to 10 ms until the queue is idle. It gives up after 20
        // seconds without reporting it, so a return does not prove that the queue is empty.
        while (!PaymentWrites::instance().isIdle() && waited.elapsed() < 20000)
            QApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    void closeAll()
    {
        for (SlideUpModal* modal : SlideUpModal::openOver(&window))
            modal->close();
        QApplication::processEvents();
    }

    ServiceRegistry services;
    QWidget window;
};

// Looks through the modals open over the window for one whose content is the payment-complete
// screen, and returns null while there is none. The timed loop polls it for that reason.
TillPaymentCompleteScreen* completeScreenOver(QWidget* window)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(window)) {
        if (auto* screen = qobject_cast<TillPaymentCompleteScreen*>(modal->content()))
            return screen;
    }
    return nullptr;
}

void completeCashSales(benchmark::State& state, const QString& backendUrl)
{
    // Set before the bench is built, so the address is in place when its constructor registers the
    // services.
    qputenv("TUVANE_BACKEND_URL", backendUrl.toUtf8());
    PaymentBench bench;
    int number = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto* screen = TillPaymentScreen::open(&bench.window, bench.sale(++number));
        screen->session().add(screen->session().tenderTypes().front());
        // Lets the events from opening the screen and adding the tender run now, so they do not
        // fall into the timed part.
        QApplication::processEvents();
        state.ResumeTiming();
        screen->pressMainButton();
        while (!completeScreenOver(&bench.window))
            QApplication::processEvents();
        state.PauseTiming();
        bench.closeAll();
        // Without this, writes left over from one sale could run during the timed part of the
        // next.
        PaymentBench::drain();
        state.ResumeTiming();
    }
    state.counters["lines"] = saleLines;
}

void BM_CompleteCashSale_BackendAnswering(benchmark::State& state)
{
    // Declared outside completeCashSales(), so the backend is still answering when the bench's
    // destructor drains the last writes.
    DevBackend backend;
    backend.listen(0);
    completeCashSales(state, backend.baseUrl());
}
// A fixed count keeps the library from choosing the number of passes by timed work alone, which
// would multiply the much longer paused setup.
BENCHMARK(BM_CompleteCashSale_BackendAnswering)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_CompleteCashSale_BackendDown(benchmark::State& state)
{
    // A loopback port with nothing listening: every request fails at once.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // Read before close(), since serverPort() returns 0 once the server has stopped listening.
    const quint16 port = probe.serverPort();
    probe.close();
    completeCashSales(state, QStringLiteral("http://127.0.0.1:%1").arg(port));
}
BENCHMARK(BM_CompleteCashSale_BackendDown)->Unit(benchmark::kMillisecond)->Iterations(30);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TUVANE_LOOPBACK_ONLY", "1");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    // These limits are on processor time, not on wall time.
    BenchTargets::run({
        Target::cpu("BM_CompleteCashSale_BackendAnswering", 50, "ms"),
        Target::cpu("BM_CompleteCashSale_BackendDown", 50, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
