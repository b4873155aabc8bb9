// Supplier documents at a busy shop's scale, against the in-process stand-in: Process of a 200-line
// stock receipt through the service, from the press to the stock on hand downloaded again (what
// the editor waits for before it shows the list), and the Stock Received list's first page over
// 10,000 documents in the store. Each prints its figure against its target at the end.
#include "app/service_tree.h"
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/service_registry.h"
#include "blocs/supplier_order_bloc.h"
#include "dev_backend.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"
#include "models/v_local_config.h"
#include "rules/payment_money.h"
#include "screens/suppliers/supplier_documents_list.h"
#include "store/box.h"
#include "store/store.h"
#include "store_generator.h"
#include "sync/retrieval_utility.h"

#include <QApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>
#include <string>

namespace {

constexpr int documentCount = 10000;
constexpr int receiptLines = 200;
constexpr int productCount = 1000;

struct DocumentBench : SignedInBenchStore
{
    DocumentBench()
    {
        backend.listen(0);
        qputenv("TUVANE_BACKEND_URL", backend.baseUrl().toUtf8());
        // The lists' connection check records the till online here.
        store->box(QStringLiteral("localConfigBox"))->add(std::make_shared<VLocalConfig>());
        backend.addRecord(
            QStringLiteral("/sites"), {{"guid", "s-1"}, {"cguid", "c-1"}, {"name", "Main Road"}, {"live", 1}});

        std::vector<std::shared_ptr<Record>> products;
        products.reserve(productCount);
        for (int i = 0; i < productCount; ++i)
            products.push_back(generatedProduct(i));
        store->box(QStringLiteral("productBox"))->addAll(products);

        // Receipts mostly, processed long ago; some orders, returns and transfers among them.
        std::vector<std::shared_ptr<Record>> documents;
        documents.reserve(documentCount);
        const QDateTime start(QDate(2025, 1, 1), QTime(9, 0));
        for (int i = 0; i < documentCount; ++i) {
            const qint64 type = i % 7 == 0 ? 1 : i % 11 == 0 ? 3 : i % 13 == 0 ? 4 : 2;
            auto document
                = std::make_shared<SupplierOrder>(SupplierOrderFields {.guid = QStringLiteral("doc-%1").arg(i),
                    .sguid = QStringLiteral("s-1"),
                    .supplierGuid = QStringLiteral("supplier-%1").arg(i % 40),
                    .type = type,
                    .excl = 100.0 + i % 900,
                    .vat = 15.0,
                    .status = i % 9 == 0 ? 0 : 1,
                    .docNumber = QStringLiteral("INV-%1").arg(i),
                    .name = QStringLiteral("GRV-BNCH-%1").arg(i),
                    .createdAt = start.addSecs(qint64(i) * 1800),
                    .updatedAt = start.addSecs(qint64(i) * 1800)});
            document->isUploaded = true;
            document->isSynced = true;
            documents.push_back(std::move(document));
        }
        store->box(QStringLiteral("supplierOrderBox"))->addAll(documents);
        registerServices(services);
        ServiceRegistry::setCurrent(&services);
        window->resize(1280, 800);
        window->show();
        QApplication::processEvents();
    }

    DevBackend backend;
    ServiceRegistry services;
    // Left to the end of the process: the application has gone before this holder would.
    QWidget* window = new QWidget;
};

DocumentBench& documentBench()
{
    static DocumentBench bench;
    return bench;
}

template<class Done> void spinUntil(Done done)
{
    while (!done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// A new receipt of 200 products, stored as a draft is before Process.
std::shared_ptr<SupplierOrder> draftReceipt(int round)
{
    SupplierOrderBloc& documents = service<SupplierOrderBloc>();
    const auto receipt = QCoro::waitFor(documents.createSupplierInvoice(nullptr));
    for (int i = 0; i < receiptLines; ++i) {
        const auto product = generatedProduct((round * receiptLines + i) % productCount);
        QCoro::waitFor(documents.createStockOrderLine(receipt, *product->guid));
    }
    return receipt;
}

// From Process to the result shown: every line, the document and the processing request sent and
// answered, then the stock on hand downloaded again.
void BM_ProcessReceiptOf200Lines(benchmark::State& state)
{
    DocumentBench& bench = documentBench();
    SupplierOrderBloc& documents = service<SupplierOrderBloc>();
    DetachedScreenContext context;
    int round = 0;
    double total = 0, processing = 0, download = 0;
    qsizetype requests = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const auto receipt = draftReceipt(round++);
        const SupplierDocumentTotals totals = SupplierOrderBloc::totalsOf(documents.linesOf(*receipt));
        const qsizetype requestsBefore = bench.backend.requests().size();
        QCoreApplication::processEvents();
        state.ResumeTiming();

        QElapsedTimer phase;
        phase.start();
        const SupplierProcessOutcome outcome = QCoro::waitFor(documents.completeDocument(receipt, true, [&] {
            return documents.updateSupplierOrder(QStringLiteral("bench"), QStringLiteral("INV-B%1").arg(round), 1,
                QStringLiteral("supplier-1"), receipt, money::amount(totals.exclCents), money::amount(totals.vatCents),
                {.date = QDateTime::currentDateTime(), .receivingLocationGuid = QStringLiteral("s-1")});
        }));
        const double processed = double(phase.nsecsElapsed()) / 1e6;
        phase.restart();
        RetrievalUtility retrieval;
        QCoro::waitFor(retrieval.fetchOnhand(context));
        const double downloaded = double(phase.nsecsElapsed()) / 1e6;
        if (!outcome.processed) {
            state.SkipWithError(qPrintable(QStringLiteral("not processed: %1").arg(outcome.error)));
            return;
        }
        processing += processed;
        download += downloaded;
        total += processed + downloaded;
        requests = bench.backend.requests().size() - requestsBefore;
    }
    const double n = double(state.iterations());
    state.counters["lines"] = receiptLines;
    state.counters["requests"] = double(requests);
    state.counters["processed ms"] = processing / n;
    state.counters["download ms"] = download / n;
    BenchTargets::atMost(state, "Process of a 200-line receipt", total / n, 1000.0, "ms");
}
BENCHMARK(BM_ProcessReceiptOf200Lines)->Unit(benchmark::kMillisecond)->Iterations(5);

// From the section asking for the list to its first page painted.
void BM_ReceivedListFirstPageOf10000(benchmark::State& state)
{
    DocumentBench& bench = documentBench();
    std::size_t shown = 0;
    // One list made before the clock runs: what is built once per run (fonts, icons, styles).
    {
        ReceivedManageScreen warm([](std::shared_ptr<SupplierOrder>) {}, [] {}, bench.window);
        warm.show();
        spinUntil([&] { return !warm.documentsShown().empty(); });
        benchmark::DoNotOptimize(warm.grab());
    }
    QCoreApplication::processEvents();
    double total = 0, built = 0, listed = 0, painting = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        QElapsedTimer phase;
        phase.start();
        auto list = std::make_unique<ReceivedManageScreen>([](std::shared_ptr<SupplierOrder>) {}, [] {}, bench.window);
        list->setGeometry(0, 0, 1280, 800);
        list->show();
        built += double(phase.nsecsElapsed()) / 1e6;
        phase.restart();
        spinUntil([&] { return !list->documentsShown().empty(); });
        listed += double(phase.nsecsElapsed()) / 1e6;
        phase.restart();
        const QPixmap painted = list->grab();
        benchmark::DoNotOptimize(painted);
        painting += double(phase.nsecsElapsed()) / 1e6;
        total += double(clock.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        shown = list->documentsShown().size();
        list.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["documents"] = double(bench.store->box(QStringLiteral("supplierOrderBox"))->length());
    state.counters["listed"] = double(shown);
    state.counters["built ms"] = built / double(state.iterations());
    state.counters["read ms"] = listed / double(state.iterations());
    state.counters["painted ms"] = painting / double(state.iterations());
    BenchTargets::atMost(
        state, "Stock Received list's first page, 10,000 documents", total / double(state.iterations()), 50.0, "ms");
}
BENCHMARK(BM_ReceivedListFirstPageOf10000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Each figure with a target records it itself (atMost); the others have none.
    BenchTargets::run({});
    benchmark::Shutdown();
    return BenchTargets::finish();
}
