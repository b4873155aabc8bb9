// The sale documents: a 20-line tax invoice with a logo already fetched, from the call to the file
// written, and a 500-line invoice; for the latter also the longest stretch the event loop was held
// while the document was made (layout and painting run on a worker thread).
#include "platform/file_opener.h"
#include "platform/folders.h"
#include "resources/pdfs/pdf_mobile.h"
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

} // namespace

BENCHMARK(viewInvoice)->Arg(20)->Arg(500)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
