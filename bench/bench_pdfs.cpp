// The sale documents: a 20-line tax invoice with a logo already fetched, from the call to the file
// written, and a 500-line invoice; for the latter also the longest stretch the event loop was held
// while the document was made (layout and painting run on a worker thread).
// The back-office documents: a stock-take sheet of 1,000 lines and a 50-line stock order, each
// from the prepare call over the store to the file written, with the longest event-loop stall.
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/community_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/site_bloc.h"
#include "models/community.h"
#include "models/product.h"
#include "platform/file_opener.h"
#include "platform/folders.h"
#include "resources/pdfs/pdf_mobile.h"
#include "resources/pdfs/pdf_stock_take.h"
#include "resources/pdfs/pdf_supplier_documents.h"
#include "resources/pdfs/pdf_tax_invoice.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <qcoro/qcorotask.h>

namespace {

class TempFolders : public Folders
{
public:
    QString downloadsFolder() const override { return m_dir.path(); }
    QString documentsFolder() const override { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
};

class NoOpener : public FileOpener
{
public:
    std::optional<QString> openWithDefaultApplication(const QString&) override { return std::nullopt; }
    std::optional<QString> openWithShell(const QString&) override { return std::nullopt; }
};

QByteArray logoPng()
{
    QImage image(240, 120, QImage::Format_RGB32);
    image.fill(QColor(89, 181, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

TaxInvoiceDTO invoice(int lines)
{
    TaxInvoiceDTO data;
    data.guid = QStringLiteral("5f1c2d3e-0000-4000-8000-000000000042");
    data.documentNumber = QStringLiteral("INV-TM-W-000123");
    data.storeName = QStringLiteral("Harbour Deli");
    data.logo = logoPng();
    data.companyName = QStringLiteral("Acme Trading (Pty) Ltd");
    data.storeAddress = QStringLiteral("12 Dock Road  Cape Town, Western Cape  ZA, 8001");
    data.saleDate = QDateTime(QDate(2024, 3, 5), QTime(13, 5, 9));
    data.cashierName = QStringLiteral("Thandi Mokoena");
    data.customerContact = QStringLiteral(" ");
    data.footerLines = {QStringLiteral("Thank you for shopping with us")};
    for (int i = 0; i < lines; ++i)
        data.lines.push_back(
            {QStringLiteral("Product %1").arg(i), QStringLiteral("SKU-%1").arg(i), 2, 0, 25, 3.75, 28.75, {}});
    data.excl = 50.0 * lines;
    data.vat = 7.5 * lines;
    data.incl = 57.5 * lines;
    return data;
}

void viewInvoice(benchmark::State& state)
{
    const TaxInvoiceDTO data = invoice(int(state.range(0)));
    TempFolders folders;
    NoOpener opener;
    // Loading the bundled fonts is a once-per-process cost; it is not what this measures.
    QCoro::waitFor(viewTaxInvoicePdf(data, PdfOutput {&folders, &opener}));
    qint64 longestStall = 0;
    for (auto _ : state) {
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        ticker.setInterval(1);
        QObject::connect(
            &ticker, &QTimer::timeout, [&] { longestStall = std::max(longestStall, sinceTick.restart()); });
        ticker.start();
        const QString path = QCoro::waitFor(viewTaxInvoicePdf(data, PdfOutput {&folders, &opener}));
        benchmark::DoNotOptimize(path);
    }
    state.counters["longest_event_loop_stall_ms"] = double(longestStall);
}

// Runs the document to its end on the event loop while a 1 ms timer measures the longest gap
// between its ticks.
template<class Make> qint64 longestStallWhile(Make&& make)
{
    qint64 longest = 0;
    QElapsedTimer sinceTick;
    sinceTick.start();
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, [&] { longest = std::max(longest, sinceTick.restart()); });
    ticker.start();
    benchmark::DoNotOptimize(QCoro::waitFor(make()));
    return longest;
}

// A shop with the products of the document and a few thousand more.
struct BackOffice
{
    BackOffice(int lines)
    {
        Box* products = bench.store->box(QStringLiteral("productBox"));
        std::vector<std::shared_ptr<Record>> all;
        for (int i = 0; i < 5000; ++i)
            all.push_back(std::make_shared<Product>(ProductFields {.guid = QStringLiteral("p-%1").arg(i),
                .name = QStringLiteral("Product %1 with a name of some length").arg(i),
                .sku = QStringLiteral("SKU-%1").arg(i),
                .cost = 8 + i % 7,
                .sell = 12.5 + i % 11}));
        products->addAll(all);
        bench.store->box(QStringLiteral("communityBox"))
            ->add(std::make_shared<Community>(CommunityFields {.guid = "supplier-1", .name = "Fresh Farm Dairy"}));
        for (int i = 0; i < lines; ++i) {
            takeLines.push_back(std::make_shared<StockTakeLine>(StockTakeLineFields {
                .productGuid = QStringLiteral("p-%1").arg(i * 5), .expected = 10.0 + i % 3, .actual = 9.0 + i % 5,
                .difference = -1.0 + i % 5 - i % 3}));
            orderLines.push_back(std::make_shared<SupplierOrderLine>(SupplierOrderLineFields {
                .productGuid = QStringLiteral("p-%1").arg(i * 3), .qty = 2, .cost = 21.5, .vat = 3.23}));
        }
    }

    SignedInBenchStore bench;
    ProductBloc productBloc;
    SiteBloc siteBloc;
    CommunityBloc communityBloc;
    std::vector<std::shared_ptr<StockTakeLine>> takeLines;
    std::vector<std::shared_ptr<SupplierOrderLine>> orderLines;
    TempFolders folders;
    NoOpener opener;
    BackOfficeOutput output() { return {nullptr, PdfOutput {&folders, &opener}}; }
};

QCoro::Task<QString> stockTakeSheet(BackOffice& office)
{
    const StockTake take(StockTakeFields {.guid = "take-1", .sguid = "s-1", .type = 0});
    StockTakeDTO data = co_await prepareStocktakeData(take, office.takeLines, office.productBloc, office.siteBloc);
    co_return co_await viewStockTakePdf(std::move(data), office.output());
}

QCoro::Task<QString> stockOrder(BackOffice& office)
{
    const SupplierOrder order(SupplierOrderFields {.guid = "order-1", .sguid = "s-1", .supplierGuid = "supplier-1",
        .type = 1, .name = "PO-000042"});
    SupplierOrderDTO data = co_await prepareSupplierOrderData(
        order, office.orderLines, office.communityBloc, office.productBloc, office.siteBloc);
    co_return co_await viewSupplierOrderPdf(std::move(data), office.output());
}

void viewStockTakeSheet(benchmark::State& state)
{
    BackOffice office(int(state.range(0)));
    QCoro::waitFor(stockTakeSheet(office));
    qint64 longestStall = 0;
    for (auto _ : state)
        longestStall = std::max(longestStall, longestStallWhile([&] { return stockTakeSheet(office); }));
    state.counters["longest_event_loop_stall_ms"] = double(longestStall);
}

void viewStockOrder(benchmark::State& state)
{
    BackOffice office(int(state.range(0)));
    QCoro::waitFor(stockOrder(office));
    qint64 longestStall = 0;
    for (auto _ : state)
        longestStall = std::max(longestStall, longestStallWhile([&] { return stockOrder(office); }));
    state.counters["longest_event_loop_stall_ms"] = double(longestStall);
}

} // namespace

BENCHMARK(viewInvoice)->Arg(20)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(viewStockTakeSheet)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(viewStockOrder)->Arg(50)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return BenchTargets::finish();
}
