// A sale's tax invoice on a year of a busy till (bench/store_generator: 100,000 products, 100,000
// sales with 1,000,000 lines, 150,000 tenders), through the services the application registers.
// Target: a 20-line invoice under 100 ms from SaleDocuments::viewTaxInvoice to the PDF written,
// with a site that has no logo. Also reported: the longest stretch the event loop stood still
// while the document was made, which must not grow with the store.
//   taskset -c 0,1 build/dev/bin/bench_sale_documents
// TUVANE_BENCH_SMALL=1 takes a tenth of the store, to compare the two.
#include "app/service_tree.h"
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/service_registry.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/site.h"
#include "models/tender.h"
#include "output/pdfs/data/logo_fetcher.h"
#include "output/pdfs/data/sale_document_sources.h"
#include "output/pdfs/sale_documents.h"
#include "platform/file_opener.h"
#include "platform/folders.h"
#include "store_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <qcoro/qcorotask.h>

namespace {

class SaleDocumentFolders : public Folders
{
public:
    QString downloadsFolder() const override { return m_dir.path(); }
    QString documentsFolder() const override { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

class SaleDocumentNoViewer : public FileOpener
{
public:
    std::optional<QString> openWithDefaultApplication(const QString&) override { return std::nullopt; }
    std::optional<QString> openWithShell(const QString&) override { return std::nullopt; }
};

struct SaleDocumentsBench : SignedInBenchStore
{
    explicit SaleDocumentsBench(int invoiceLines)
    {
        const StoreScale& scale = benchStoreScale();
        QElapsedTimer timer;
        timer.start();
        generateStore(*store, scale);
        std::fprintf(stderr, "generated the store in %lld ms\n", timer.elapsed());
        auto site = std::make_shared<Site>(SiteFields {.guid = "s-1",
            .cguid = "c-1",
            .name = "Harbour Deli",
            .address1 = "12 Dock Road",
            .city = "Cape Town",
            .isSignedIn = true});
        store->box(QStringLiteral("siteBox"))->clear();
        store->box(QStringLiteral("siteBox"))->add(site);

        // The sale under test is the newest of the year: a till prints the one it has just made.
        invoice = *generatedBasket(scale.baskets - 1, scale);
        invoice.guid = QStringLiteral("bench-invoice");
        invoice.sguid = QStringLiteral("s-1");
        invoice.cashierGuid = QStringLiteral("u-1");
        invoice.id = 1;
        std::vector<std::shared_ptr<Record>> lines;
        double incl = 0;
        for (int i = 0; i < invoiceLines; ++i) {
            auto line = generatedBasketLine(i * 997 % scale.basketLines, scale);
            line->guid = QStringLiteral("bench-invoice-line-%1").arg(i);
            line->id = 1 + i;
            line->basketGuid = invoice.guid;
            line->lineNumber = i + 1;
            incl += line->sell.value_or(0);
            lines.push_back(line);
        }
        store->box(QStringLiteral("basketLineBox"))->addAll(lines);
        auto tender = generatedTender(0, scale);
        tender->guid = QStringLiteral("bench-invoice-tender");
        tender->id = 1;
        tender->basketGuid = invoice.guid;
        tender->amount = incl;
        store->box(QStringLiteral("tenderBox"))->add(tender);
        invoice.incl = incl;
        invoice.tenderTotal = incl;
        store->box(QStringLiteral("basketBox"))->add(std::make_shared<Basket>(invoice));

        registerServices(services);
        ServiceRegistry::setCurrent(&services);
    }

    SaleDocuments documents()
    {
        return SaleDocuments(SaleDocumentSources::fromServices(*store, services, logos), {&folders, &viewer});
    }

    ServiceRegistry services;
    LogoFetcher logos;
    SaleDocumentFolders folders;
    SaleDocumentNoViewer viewer;
    Basket invoice;
};

SaleDocumentsBench& saleDocumentsBench()
{
    static SaleDocumentsBench bench(20);
    return bench;
}

void BM_TaxInvoiceOnTheYearStore(benchmark::State& state)
{
    SaleDocumentsBench& bench = saleDocumentsBench();
    SaleDocuments documents = bench.documents();
    // The bundled fonts load once per process: the session's first document is timed apart.
    QElapsedTimer firstTimer;
    firstTimer.start();
    const QString first = QCoro::waitFor(documents.viewTaxInvoice(bench.invoice));
    const double firstMs = double(firstTimer.nsecsElapsed()) / 1e6;
    if (QFileInfo(first).size() == 0) {
        state.SkipWithError("no PDF written");
        return;
    }
    qint64 longestStall = 0;
    double totalMs = 0;
    for (auto _ : state) {
        QElapsedTimer each;
        each.start();
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(
            &ticker, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
        ticker.start();
        benchmark::DoNotOptimize(QCoro::waitFor(documents.viewTaxInvoice(bench.invoice)));
        totalMs += double(each.nsecsElapsed()) / 1e6;
    }
    state.counters["basket_lines_in_store"] = double(benchStoreScale().basketLines);
    BenchTargets::atMost(state, "tax invoice, the session's first", firstMs, 300, "ms");
    BenchTargets::atMost(state, "tax invoice", totalMs / double(std::max<qint64>(1, state.iterations())), 100, "ms");
    BenchTargets::atMost(state, "tax invoice: longest stall", double(longestStall), 100, "ms");
}
BENCHMARK(BM_TaxInvoiceOnTheYearStore)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv(
        "QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    qputenv("QT_LOGGING_RULES", "tuvane.*.debug=false");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Each figure with a target records it itself (atMost); the others have none.
    BenchTargets::run({});
    benchmark::Shutdown();
    return BenchTargets::finish();
}
