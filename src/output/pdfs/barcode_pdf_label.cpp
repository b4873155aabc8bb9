/*
 * Lays out barcode labels, one page for each code that is not empty, and delivers them as a PDF.
 * The generate functions pack their arguments into a Label for build, which makes the pages
 * through labelContent and renders them. The view functions pass the unfinished task on to
 * office_frame::deliver, so an error raised in build is reported there and the caller gets an
 * empty path.
 */
#include "output/pdfs/barcode_pdf_label.h"

#include "output/pdfs/back_office_frame.h"
#include "output/pdfs/pdf_render.h"

#include <QDateTime>
#include <stdexcept>

using namespace pdf;

namespace BarcodePdfLabel {
namespace {

// A point is 1/72 inch and an inch is 25.4 mm, so a millimetre is about 2.83 points. The barcode
// box of 75 x 12 mm becomes about 212.6 x 34 points.
constexpr double kPointsPerMm = 72.0 / 25.4;
constexpr double kSideSpace = 20;
constexpr double kBarcodeWidth = 75 * kPointsPerMm;
constexpr double kBarcodeHeight = 12 * kPointsPerMm;

BlockPtr labelContent(const QString& code, const Label& label, double pageWidth)
{
    // A 90 mm label is 255.1 points wide and leaves 215.1, enough for the full box. A 54 mm label
    // leaves 113.1, and the barcode shrinks to that. The lower bound of 0 stops a label narrower
    // than 40 points from giving a negative width.
    const double room = std::max(0.0, pageWidth - 2 * kSideSpace);
    // The 75 mm box, narrowed on labels too small for it.
    const double barcodeWidth = std::min(kBarcodeWidth, room);
    BlockPtr barcode;
    if (label.symbology == BarcodeSymbols::Symbology::code128) {
        // A code Code 128 cannot carry leaves the box empty; the label is still made.
        barcode = std::make_shared<Barcode>(code, barcodeWidth, kBarcodeHeight);
    } else {
        // Encoded here rather than by the block, so that a code that does not fit stops the whole
        // PDF with a message naming it, for example one bad code among ten.
        QString error;
        const BarcodeSymbols::Symbol symbol = BarcodeSymbols::encode(code, label.symbology, &error);
        if (symbol.isEmpty())
            throw std::runtime_error(QStringLiteral("%1 (%2)").arg(error, code).toStdString());
        barcode = std::make_shared<Barcode>(symbol, barcodeWidth, kBarcodeHeight);
    }
    std::vector<BlockPtr> items;
    // Only a height of exactly 29 gets the text line; a label of another height carries the
    // barcode alone.
    if (label.heightMm == 29) {
        // Name and price share the barcode's width 3 to 2, about 128 and 85 points at full width.
        // The fixed 4 points keep a long name off the price.
        items.push_back(
            row({Row::weighted(row({Row::weighted(text(label.productName, TextStyle {10, true}, Align::left, 2), 1),
                                   Row::fixed(spacer(4), 4)}),
                     3),
                    Row::weighted(text(label.price, TextStyle {16, true}, Align::right, 1), 2)},
                {VAlign::center}));
        items.push_back(gap(2));
    }
    items.push_back(barcode);
    // One column exactly as wide as the barcode; the page centres it both ways.
    return row({Row::fixed(stack(std::move(items), Align::stretch), barcodeWidth)});
}

} // namespace

QCoro::Task<QByteArray> build(Label label)
{
    Document document;
    const QSizeF page(label.widthMm * kPointsPerMm, label.heightMm * kPointsPerMm);
    for (const QString& code : label.codes) {
        if (code.isEmpty())
            continue;
        PageSequence sequence;
        sequence.format.size = QPageSize(QSizeF(label.widthMm, label.heightMm), QPageSize::Millimeter);
        sequence.format.orientation = QPageLayout::Portrait;
        sequence.format.margin = 0;
        // The centring box is 0.01 points lower than the page, which leaves room for rounding
        // between the millimetre page size and the height in points.
        sequence.body.push_back(
            std::make_shared<Centered>(labelContent(code, label, page.width()), page.height() - 0.01));
        document.addPageSequence(std::move(sequence));
    }
    // Reached when the list was empty or held nothing but empty codes.
    if (document.sequences().empty())
        throw std::runtime_error("There is no barcode to print");
    co_return co_await renderPdf(std::move(document), QStringLiteral("Barcodes"));
}

QCoro::Task<QByteArray> generateSingle(QString code, int heightMm, QString priceText, QString productName,
    BarcodeSymbols::Symbology symbology, int widthMm)
{
    // The order follows Label's members, where the width comes right after the height, not last as
    // in the parameters. Both are int, so a swap would still compile.
    return build({{std::move(code)}, heightMm, widthMm, std::move(priceText), std::move(productName), symbology});
}

QCoro::Task<QByteArray> generateMulti(QStringList codes, int heightMm, QString priceText, QString productName,
    BarcodeSymbols::Symbology symbology, int widthMm)
{
    return build({std::move(codes), heightMm, widthMm, std::move(priceText), std::move(productName), symbology});
}

QCoro::Task<QString> viewSingleBarcodePdf(QString code, int heightMm, QString priceText, QString productName,
    BarcodeSymbols::Symbology symbology, int widthMm, BackOfficeOutput output)
{
    return office_frame::deliver(
        generateSingle(std::move(code), heightMm, std::move(priceText), std::move(productName), symbology, widthMm),
        QStringLiteral("barcode_%1.pdf").arg(QDateTime::currentMSecsSinceEpoch()), QStringLiteral("Print Barcode"),
        std::move(output));
}

QCoro::Task<QString> viewMultiBarcodePdf(QStringList codes, int heightMm, QString priceText, QString productName,
    BarcodeSymbols::Symbology symbology, int widthMm, BackOfficeOutput output)
{
    return office_frame::deliver(
        generateMulti(std::move(codes), heightMm, std::move(priceText), std::move(productName), symbology, widthMm),
        QStringLiteral("barcodes_%1.pdf").arg(QDateTime::currentMSecsSinceEpoch()), QStringLiteral("Print Barcodes"),
        std::move(output));
}

} // namespace BarcodePdfLabel
