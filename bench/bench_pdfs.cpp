// The sale documents: a 20-line tax invoice with a logo already fetched, from the call to the file
// written, and a 500-line invoice; for the latter also the longest stretch the event loop was held
// while the document was made (layout and painting run on a worker thread).
// The back-office documents: a stock-take sheet of 1,000 lines and a 50-line stock order, each
// from the prepare call over the store to the file written, with the longest event-loop stall.
// The first document of a session: an invoice, a count sheet, a stock order and a cash-up report,
// each the first one a fresh process saves (a child of this benchmark, started as the till starts,
// its user reaching the document a second after), and the next one after it.
#include "bench_store_setup.h"
#include "bench_targets.h"
#include "blocs/basket_bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/site_bloc.h"
#include "blocs/user_bloc.h"
#include "models/cash_up.h"
#include "models/community.h"
#include "models/product.h"
#include "models/site.h"
#include "output/pdfs/data/document_lookups.h"
#include "output/pdfs/data/logo_fetcher.h"
#include "output/pdfs/pdf_cashup_report.h"
#include "output/pdfs/pdf_mobile.h"
#include "output/pdfs/pdf_preparation.h"
#include "output/pdfs/pdf_stock_take.h"
#include "output/pdfs/pdf_supplier_documents.h"
#include "output/pdfs/pdf_tax_invoice.h"
#include "platform/file_opener.h"
#include "platform/folders.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>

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
            takeLines.push_back(
                std::make_shared<StockTakeLine>(StockTakeLineFields {.productGuid = QStringLiteral("p-%1").arg(i * 5),
                    .expected = 10.0 + i % 3,
                    .actual = 9.0 + i % 5,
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
    const SupplierOrder order(SupplierOrderFields {
        .guid = "order-1", .sguid = "s-1", .supplierGuid = "supplier-1", .type = 1, .name = "PO-000042"});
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

const char* const firstSaveKinds[] = {"invoice", "count sheet", "stock order", "cash-up report"};

// The store's logo as a web server far away gives it: the whole reply after `delay`.
class SlowLogoServer
{
public:
    explicit SlowLogoServer(std::chrono::milliseconds delay)
    {
        m_server.listen(QHostAddress::LocalHost);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this, delay] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                QTimer::singleShot(delay, socket, [socket] {
                    const QByteArray png = logoPng();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nConnection: close\r\nContent-Length: "
                        + QByteArray::number(png.size()) + "\r\n\r\n" + png);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QString address() const { return QStringLiteral("http://127.0.0.1:%1/logo.png").arg(m_server.serverPort()); }

private:
    QTcpServer m_server;
};

std::shared_ptr<Site> signedInSite(BackOffice& office)
{
    return office.bench.store->box(QStringLiteral("siteBox"))->valuesAs<Site>().front();
}

// As the sale documents make it: the site's logo through the shared fetcher, then the document.
QCoro::Task<QString> saleInvoice(BackOffice& office, const TaxInvoiceDTO& sale)
{
    TaxInvoiceDTO data = sale;
    const std::shared_ptr<Site> site = signedInSite(office);
    std::optional<QByteArray> logo = co_await document_lookups::fetchSiteLogo(site, &LogoFetcher::shared());
    data.logo = std::move(logo);
    co_return co_await viewTaxInvoicePdf(std::move(data), office.output().files);
}

QCoro::Task<QString> cashupReport(BackOffice& office, const UserBloc& users, const BasketBloc& baskets)
{
    const CashUp cashUp(CashUpFields {.guid = "cashup-1", .sguid = "s-1"});
    std::vector<std::shared_ptr<CashUpLine>> lines;
    std::vector<std::shared_ptr<Tender>> tenders;
    CashupDTO data = co_await prepareCashupData(cashUp, lines, office.siteBloc, users, tenders, 1250.5, 0, 0);
    co_return co_await viewCashupPdf(std::move(data), baskets, office.output());
}

QCoro::Task<QString> countSheet(BackOffice& office, const GeneralSettingBloc& settings)
{
    const StockTake take(StockTakeFields {.guid = "take-1", .sguid = "s-1", .type = 0});
    StockTakeDTO data = co_await prepareStocktakeData(take, office.takeLines, office.productBloc, office.siteBloc);
    co_return co_await viewStockTakeCountPdf(std::move(data), settings, office.output());
}

// In the child: the services and store as a signed-in till has them, the documents' preparation
// started as the till starts it, a second for the user to reach the document, then the first
// document and the next one, each timed from the call to the file written.
int firstSaveChild(int kind, bool prepared)
{
    // The logo comes from far away: most of a second for its bytes.
    const SlowLogoServer logoServer(std::chrono::milliseconds(700));
    BackOffice office(200);
    const std::shared_ptr<Site> site = signedInSite(office);
    site->imagePath = logoServer.address();
    site->save();
    BasketBloc baskets;
    GeneralSettingBloc settings;
    UserBloc users;
    const TaxInvoiceDTO sale = invoice(20);
    if (prepared)
        pdf::prepareBehind(office.bench.store->box(QStringLiteral("siteBox")));
    QEventLoop reaching;
    QTimer::singleShot(1000, &reaching, &QEventLoop::quit);
    reaching.exec();
    const auto make = [&]() -> QCoro::Task<QString> {
        switch (kind) {
        case 0:
            return saleInvoice(office, sale);
        case 1:
            return countSheet(office, settings);
        case 2:
            return stockOrder(office);
        default:
            return cashupReport(office, users, baskets);
        }
    };
    QElapsedTimer timer;
    timer.start();
    const QString first = QCoro::waitFor(make());
    const double firstMs = double(timer.nsecsElapsed()) / 1e6;
    timer.start();
    const QString later = QCoro::waitFor(make());
    const double laterMs = double(timer.nsecsElapsed()) / 1e6;
    if (first.isEmpty() || later.isEmpty())
        return 1;
    std::printf("%.3f %.3f\n", firstMs, laterMs);
    return 0;
}

// The first figure and the later one of a child's run; empty when it did not save both.
std::optional<std::pair<double, double>> childSaves(int kind, bool prepared)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
        {QStringLiteral("--first-save"), QString::number(kind), prepared ? QStringLiteral("prepared") : QString()});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        return std::nullopt;
    const QStringList figures = QString::fromLatin1(child.readAllStandardOutput()).split(QLatin1Char(' '));
    return std::pair {figures.value(0).toDouble(), figures.value(1).toDouble()};
}

// The slowest of the runs. "unprepared_first_ms": the same first document without the preparation
// the till starts behind its screens, for comparison.
void firstSaveOfASession(benchmark::State& state)
{
    const int kind = int(state.range(0));
    double firstMs = 0;
    double laterMs = 0;
    double unpreparedMs = 0;
    for (auto _ : state) {
        const auto prepared = childSaves(kind, true);
        const auto unprepared = childSaves(kind, false);
        if (!prepared || !unprepared) {
            state.SkipWithError("the child did not save its documents");
            return;
        }
        firstMs = std::max(firstMs, prepared->first);
        laterMs = std::max(laterMs, prepared->second);
        unpreparedMs = std::max(unpreparedMs, unprepared->first);
    }
    state.counters["unprepared_first_ms"] = unpreparedMs;
    const std::string name = firstSaveKinds[kind];
    BenchTargets::atMost(state, name + ", first of a session", firstMs, 300, "ms");
    BenchTargets::atMost(state, name + ", a later one", laterMs, 300, "ms");
}

} // namespace

BENCHMARK(firstSaveOfASession)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(viewInvoice)->Arg(20)->Arg(500)->Unit(benchmark::kMillisecond);
BENCHMARK(viewStockTakeSheet)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(viewStockOrder)->Arg(50)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc >= 3 && std::strcmp(argv[1], "--first-save") == 0)
        return firstSaveChild(std::atoi(argv[2]), argc > 3 && std::strcmp(argv[3], "prepared") == 0);
    benchmark::Initialize(&argc, argv);
    // What each figure must not exceed; a benchmark not listed has no target.
    using Target = BenchTargets::Target;
    BenchTargets::run({
        Target::wall("viewInvoice/20", 100, "ms"),
        Target::wall("viewInvoice/500", 1000, "ms"),
        Target::ofCounter("viewInvoice/500", "longest_event_loop_stall_ms", 100, "ms"),
        Target::wall("viewStockTakeSheet", 1000, "ms"),
        Target::ofCounter("viewStockTakeSheet", "longest_event_loop_stall_ms", 50, "ms"),
        Target::wall("viewStockOrder", 100, "ms"),
        Target::ofCounter("viewStockOrder", "longest_event_loop_stall_ms", 50, "ms"),
    });
    benchmark::Shutdown();
    return BenchTargets::finish();
}
