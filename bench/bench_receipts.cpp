// Printing a sale: the records a 100-line receipt reads gathered from a store of 100,000 products
// and the receipt built; the receipt sent to the loopback printer; and three printers at once, one
// of which never takes the job, against two alone.
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/category_bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/tender_bloc.h"
#include "blocs/user_bloc.h"
#include "flows/till/sale_printing.h"
#include "models/product.h"
#include "models/receipt_printer.h"
#include "models/tender.h"
#include "output/receipts/extension_service.h"
#include "output/receipts/slip_lookup.h"
#include "output/receipts/tax_invoice.h"
#include "platform/network_printer.h"
#include "printer_sim.h"

#include <QCoreApplication>
#include <QTcpServer>
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int productCount = 100000;
constexpr int lineCount = 100;

// One sale of 100 lines over a full product box. Only the products and the tender go into the
// store; the basket and its lines stay in the members and are handed to the receipt code directly.
struct ReceiptBench : SignedInBenchStore
{
    ReceiptBench()
    {
        std::vector<std::shared_ptr<Record>> products;
        for (int i = 0; i < productCount; ++i)
            products.push_back(std::make_shared<Product>(ProductFields {
                .guid = benchProductGuid(i), .name = QStringLiteral("Product %1").arg(i), .sell = 10.0, .type = 1}));
        store->box(QStringLiteral("productBox"))->addAll(products);
        basket = std::make_shared<Basket>();
        basket->guid = QStringLiteral("sale-1");
        basket->status = 3;
        basket->documentNumber = QStringLiteral("INV-1");
        basket->cashierGuid = QStringLiteral("u-1");
        basket->updatedAt = QDateTime::currentDateTime();
        // Matches the lines below, 100 * 1 * 10 = 1000, and the cash tender pays exactly that.
        // Keep the three in step when changing lineCount or a line's price.
        basket->incl = 1000;
        basket->excl = 869.57;
        for (int i = 0; i < lineCount; ++i) {
            auto line = std::make_shared<BasketLine>();
            line->guid = QStringLiteral("line-%1").arg(i);
            // Spread over the whole box, as a real sale's products are.
            line->productGuid = benchProductGuid(i * (productCount / lineCount) + 7);
            line->qty = 1;
            line->sell = 10;
            lines.push_back(line);
        }
        auto cash = std::make_shared<Tender>();
        cash->guid = QStringLiteral("t-1");
        cash->basketGuid = basket->guid;
        cash->title = QStringLiteral("Cash");
        cash->amount = 1000;
        store->box(QStringLiteral("tenderBox"))->add(cash);
        services.add<ProductBloc>();
        services.add<CategoryBloc>();
        services.add<SiteBloc>();
        services.add<UserBloc>();
        services.add<CommunityBloc>();
        services.add<TenderBloc>();
        services.add<GeneralSettingBloc>();
        // Has to come before the lookup below, which goes through the current services.
        ServiceRegistry::setCurrent(&services);
        // The services' indexes are built once, as at a till that has sold before.
        SlipLookup::forSale(*basket, lines);
    }

    ServiceRegistry services;
    std::shared_ptr<Basket> basket;
    std::vector<std::shared_ptr<BasketLine>> lines;
    ReceiptPrinter printer;
};

ReceiptBench& receiptBench()
{
    static ReceiptBench bench;
    return bench;
}

void BM_Build100LineReceipt(benchmark::State& state)
{
    ReceiptBench& bench = receiptBench();
    qsizetype size = 0;
    for (auto _ : state) {
        // The lookup is made anew each pass, so gathering the records is measured together with
        // building the bytes.
        const SlipLookup lookup = SlipLookup::forSale(*bench.basket, bench.lines);
        const QByteArray bytes = buildReceipt(*bench.basket, bench.lines, true, bench.printer, lookup);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["bytes"] = double(size);
    state.counters["products in store"] = double(productCount);
}
BENCHMARK(BM_Build100LineReceipt)->Unit(benchmark::kMicrosecond);

std::shared_ptr<ReceiptPrinter> networkPrinter(const QString& address, const QString& name)
{
    auto printer = std::make_shared<ReceiptPrinter>();
    printer->type = QStringLiteral("ip");
    printer->address = address;
    printer->description = name;
    return printer;
}

void BM_SendReceiptToLoopbackPrinter(benchmark::State& state)
{
    ReceiptBench& bench = receiptBench();
    PrinterSim sim;
    // Port 0 lets the system choose a free port, so the simulator must be listening before its
    // port is put into the default options.
    sim.listen(QHostAddress::LocalHost, 0);
    NetworkPrinter::setDefaultOptions({.port = sim.port()});
    const QByteArray bytes = buildReceipt(
        *bench.basket, bench.lines, true, bench.printer, SlipLookup::forSale(*bench.basket, bench.lines));
    const auto printer = networkPrinter(QStringLiteral("127.0.0.1"), QStringLiteral("Front"));
    for (auto _ : state)
        QCoro::waitFor(ExtensionService().printReceipt(*printer, bytes));
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_SendReceiptToLoopbackPrinter)->Unit(benchmark::kMillisecond);

// A listener whose backlog is full: the kernel drops every further connection attempt, so a
// printer there never accepts and the connect waits for its timeout.
struct DeadPrinter
{
    int listener = -1;
    // Kept open until the destructor: closing one early could free its place in the listener's
    // queue.
    std::vector<int> fillers;

    DeadPrinter(const char* address, quint16 port)
    {
        sockaddr_in at {};
        at.sin_family = AF_INET;
        at.sin_port = htons(port);
        inet_pton(AF_INET, address, &at.sin_addr);
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        ::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at);
        ::listen(listener, 0);
        // Nothing ever accepts these connections, so they fill the queue and stay there. They are
        // non-blocking because a connect that finds the queue full would otherwise hold up the
        // constructor.
        for (int i = 0; i < 4; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM, 0);
            ::fcntl(filler, F_SETFL, O_NONBLOCK);
            ::connect(filler, reinterpret_cast<sockaddr*>(&at), sizeof at);
            fillers.push_back(filler);
        }
    }
    ~DeadPrinter()
    {
        for (const int filler : fillers)
            ::close(filler);
        ::close(listener);
    }
};

// Two printers that print, with or without a third that never accepts the connection.
void BM_PrintSaleToPrinters(benchmark::State& state)
{
    ReceiptBench& bench = receiptBench();
    const bool withDeadPrinter = state.range(0) != 0;
    PrinterSim first;
    first.listen(QHostAddress(QStringLiteral("127.0.0.51")), 0);
    PrinterSim second;
    // The default options carry one port for all the printers, so the second simulator takes the
    // port the first was given. Both can listen on it because their loopback addresses differ.
    second.listen(QHostAddress(QStringLiteral("127.0.0.52")), first.port());
    NetworkPrinter::setDefaultOptions({.port = first.port(), .connectTimeout = std::chrono::milliseconds(300)});
    Box* box = bench.store->box(QStringLiteral("receiptPrinterBox"));
    // The call to printSaleReceipts names no printers, so the box is emptied and then filled with
    // just the ones for this run.
    box->clear();
    box->add(networkPrinter(QStringLiteral("127.0.0.51"), QStringLiteral("Front")));
    box->add(networkPrinter(QStringLiteral("127.0.0.52"), QStringLiteral("Back")));
    // Declared outside the if so that the dead listener lives through all the passes.
    std::unique_ptr<DeadPrinter> dead;
    if (withDeadPrinter) {
        dead = std::make_unique<DeadPrinter>("127.0.0.53", first.port());
        box->add(networkPrinter(QStringLiteral("127.0.0.53"), QStringLiteral("Dead")));
    }
    // Kept apart from the benchmark's own time, which also covers the wait for the dead printer.
    // This is the longest that a pass took until both good printers had their jobs.
    double slowest = 0;
    for (auto _ : state) {
        // The simulators' job lists grow over the passes, so arrival is judged against the count
        // before: with 4 jobs already there, the wait ends at 6.
        const int before = int(first.jobs().size() + second.jobs().size());
        const auto started = std::chrono::steady_clock::now();
        // The two good printers' jobs arrive while the dead one is still failing.
        auto outcome = printSaleReceipts(bench.basket, bench.lines, false);
        while (first.jobs().size() + second.jobs().size() < qsizetype(before + 2))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        slowest = std::max(
            slowest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
        // Finishes the print within its own pass, so a connect that is still failing does not run
        // on into the next one.
        QCoro::waitFor(std::move(outcome));
    }
    state.counters["slowest ms to both good printers"] = slowest;
    state.counters["printers"] = double(box->length());
    // The box belongs to the shared store, so it is left empty, but only after the counter has
    // read its length.
    box->clear();
}
// Argument 0 runs the two good printers alone and 1 adds the dead one, with ten passes each, so
// the two results can be compared directly.
BENCHMARK(BM_PrintSaleToPrinters)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

int main(int argc, char** argv)
{
    // No widgets are made here, so the core application is enough to process events for the
    // sockets and coroutines.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("BM_Build100LineReceipt", 2, "ms"),
        Target::wall("BM_SendReceiptToLoopbackPrinter", 20, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
