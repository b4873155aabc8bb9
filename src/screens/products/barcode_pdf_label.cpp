/*
 * Turns a list of codes into a PDF with one label per page. build() encodes each code, wraps the
 * resulting bars in a LabelBlock and gives that block a page of the label's size without margins;
 * the finished document then goes to renderPdf. LabelBlock does the drawing, in points, stretching
 * the symbol to a fixed barcode area.
 */
#include "screens/products/barcode_pdf_label.h"

#include "resources/pdfs/pdf_blocks.h"
#include "resources/pdfs/pdf_document.h"
#include "resources/pdfs/pdf_render.h"

#include <QPainter>
#include <stdexcept>

namespace BarcodePdfLabel {

namespace {

// A point is 1/72 inch and an inch is 25.4 mm, so 29 mm comes to about 82.2 points.
constexpr double pointsPerMm = 72.0 / 25.4;

class LabelBlock : public pdf::Block
{
public:
    LabelBlock(QString code, BarcodeSymbols::Symbol symbol, const Label& label)
        : m_code(std::move(code))
        , m_symbol(std::move(symbol))
        , m_tall(label.heightMm == 29)
        , m_name(label.productName)
        , m_price(label.price)
        , m_size(label.widthMm * pointsPerMm, label.heightMm * pointsPerMm)
    { }

    double naturalWidth() const override { return m_size.width(); }
    // One point less than the page height, which leaves a little slack on a page of exactly the
    // label's size.
    double height(double) const override { return m_size.height() - 1; }
    void paint(QPainter& painter, const QRectF& box) const override
    {
        painter.save();
        painter.setPen(Qt::black);
        double top = box.top() + 2 * pointsPerMm;
        // Centres the 75 mm area in the box: on a 90 mm label, 7.5 mm remain on each side.
        const double left = box.left() + (box.width() - 75 * pointsPerMm) / 2;
        const double width = 75 * pointsPerMm;
        // Only 29 mm labels with a name or a price get this line, and the bars then start 26
        // points lower.
        if (m_tall && (!m_name.isEmpty() || !m_price.isEmpty())) {
            QFont nameFont(QStringLiteral("Liberation Sans"));
            nameFont.setPointSizeF(10);
            nameFont.setBold(true);
            painter.setFont(nameFont);
            painter.drawText(QRectF(left, top, width * 0.7, 24), Qt::TextWordWrap, m_name);
            QFont priceFont = nameFont;
            priceFont.setPointSizeF(16);
            painter.setFont(priceFont);
            painter.drawText(QRectF(left + width * 0.7, top, width * 0.3, 24), Qt::AlignRight, m_price);
            top += 26;
        }
        const QRectF bars(left, top, width, 12 * pointsPerMm);
        // The lowest bar edge sets the vertical scale, so the tallest bar fills the 12 mm.
        // Starting at 1 rules out a division by zero.
        double barsHeight = 1;
        for (const QRectF& bar : m_symbol.bars)
            barsHeight = std::max(barsHeight, bar.bottom());
        const double sx = bars.width() / m_symbol.size.width();
        const double sy = bars.height() / barsHeight;
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::black);
        for (const QRectF& bar : m_symbol.bars)
            painter.drawRect(QRectF(bars.left() + bar.x() * sx, bars.top() + bar.y() * sy, bar.width() * sx, bar.height() * sy));
        QFont textFont(QStringLiteral("Liberation Mono"));
        textFont.setPointSizeF(8);
        painter.setFont(textFont);
        painter.setPen(Qt::black);
        painter.drawText(QRectF(left, bars.bottom() + 1, width, 12), Qt::AlignHCenter, m_code);
        painter.restore();
    }

private:
    QString m_code;
    BarcodeSymbols::Symbol m_symbol;
    bool m_tall;
    QString m_name;
    QString m_price;
    QSizeF m_size;
};

} // namespace

QCoro::Task<QByteArray> build(Label label)
{
    pdf::Document document;
    for (const QString& code : label.codes) {
        if (code.isEmpty())
            continue;
        QString error;
        BarcodeSymbols::Symbol symbol = BarcodeSymbols::encode(code, label.symbology, &error);
        // Checked before the symbol is moved into the block. One code that cannot be encoded ends
        // the whole job.
        if (symbol.isEmpty())
            throw std::runtime_error(error.toStdString());
        pdf::PageSequence page;
        page.format.size = QPageSize(QSizeF(label.widthMm, label.heightMm), QPageSize::Millimeter);
        page.format.orientation = QPageLayout::Portrait;
        page.format.margin = 0;
        page.body.push_back(std::make_shared<LabelBlock>(code, std::move(symbol), label));
        document.addPageSequence(std::move(page));
    }
    // With nothing but empty codes there is no page to render, and the caller gets an empty byte
    // array.
    if (document.sequences().empty())
        co_return QByteArray();
    co_return co_await renderPdf(std::move(document), QStringLiteral("Barcodes"));
}

} // namespace BarcodePdfLabel
