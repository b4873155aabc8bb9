/*
 * Paints a barcode label on a fixed-size white card. The code is encoded once, in the constructor,
 * and both shownText() and paintEvent() test that stored symbol for emptiness to choose between
 * the code and the error text. Painting works downwards through one shrinking area: name and price
 * on tall labels, then the bars, then the code.
 */
#include "components/v_barcode_label_preview.h"

#include "components/v_palette.h"

#include <QPainter>

namespace {

constexpr int kNameLineHeight = 56;
// Room a fitted text keeps free at each end of its line.
constexpr int kFittedTextSlack = 4;

// The font made smaller, when it must be, for the text to fit the width on one line: a long code
// or price is shown whole rather than cut at the label's edge.
QFont labelPreviewFitted(QFont font, const QString& text, int lineWidth)
{
    const int width = lineWidth - 2 * kFittedTextSlack;
    const int advance = QFontMetrics(font).horizontalAdvance(text);
    if (advance > width && advance > 0)
        font.setPixelSize(std::max(6, font.pixelSize() * width / advance));
    return font;
}

} // namespace

// m_symbol is encoded from m_code, since the code parameter has already been moved from; this
// relies on m_code being declared before m_symbol.
VBarcodeLabelPreview::VBarcodeLabelPreview(
    QString code, QString name, QString price, bool tall, BarcodeSymbols::Symbology symbology, QWidget* parent)
    : QWidget(parent)
    , m_code(std::move(code))
    , m_name(std::move(name))
    , m_price(std::move(price))
    , m_tall(tall)
    , m_symbol(BarcodeSymbols::encode(m_code, symbology))
{
    setObjectName(QStringLiteral("labelPreview"));
    // The 38 holds the 8 above the bars, the 2 gap, the 18 code line and 10 left below: 98 in all,
    // or 154 when tall.
    setFixedSize(width, (m_tall ? kNameLineHeight : 0) + barsHeight + 38);
}

QString VBarcodeLabelPreview::shownText() const
{
    return m_symbol.isEmpty() ? QStringLiteral("Incompatible barcode type") : m_code;
}

void VBarcodeLabelPreview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(VKit::withAlpha(VKit::grey(), 0.4), 1));
    painter.setBrush(Qt::white);
    // The half-pixel inset keeps the 1-wide border wholly inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    painter.setPen(Qt::black);
    QRect area = rect().adjusted(10, 8, -10, -8);
    if (m_tall) {
        painter.setFont(VKit::font(13, 700));
        const QRect nameBox(area.left(), area.top(), area.width() - 100, 40);
        const QFontMetrics metrics(painter.font());
        QString shown = m_name;
        // Two lines at most, the rest cut with an ellipsis.
        if (metrics.boundingRect(nameBox, Qt::TextWordWrap, shown).height() > nameBox.height())
            shown = metrics.elidedText(m_name, Qt::ElideRight, nameBox.width() * 2 - metrics.averageCharWidth() * 2);
        painter.drawText(nameBox, Qt::TextWordWrap, shown);
        painter.setFont(labelPreviewFitted(VKit::font(22, 700), m_price, 100));
        painter.drawText(QRect(area.right() - 100, area.top(), 100, 40), Qt::AlignRight | Qt::AlignTop, m_price);
        area.setTop(area.top() + kNameLineHeight);
    }
    if (m_symbol.isEmpty()) {
        painter.setFont(VKit::font(14, 500));
        painter.drawText(area, Qt::AlignCenter, QStringLiteral("Incompatible barcode type"));
        return;
    }
    const QRectF bars(area.left(), area.top(), area.width(), barsHeight);
    // Both axes scale separately so that the symbol fills the box: one 140 units wide in the 280
    // area gets sx = 2, and the lowest bar bottom lands at 60. The lower bound of 1 avoids
    // division by zero.
    qreal barBottom = 0;
    for (const QRectF& bar : m_symbol.bars)
        barBottom = std::max(barBottom, bar.bottom());
    const qreal sx = bars.width() / std::max<qreal>(m_symbol.size.width(), 1);
    const qreal sy = bars.height() / std::max<qreal>(barBottom, 1);
    // A pen would stroke around each bar and thicken it, so only the brush is used.
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const QRectF& bar : m_symbol.bars)
        painter.drawRect(
            QRectF(bars.left() + bar.x() * sx, bars.top() + bar.y() * sy, bar.width() * sx, bar.height() * sy));
    painter.setPen(Qt::black);
    painter.setFont(labelPreviewFitted(VKit::font(12, 500), m_code, area.width()));
    painter.drawText(QRectF(area.left(), bars.bottom() + 2, area.width(), 18), Qt::AlignCenter, m_code);
}
