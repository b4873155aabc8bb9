/*
 * Paints a short text centred in a tinted, outlined capsule, with one colour serving text, outline
 * and fill. The size follows from the text and the font set in the constructor, and the fixed size
 * policy makes layouts keep to it.
 */
#include "components/v_status_pill.h"

#include "components/v_palette.h"

#include <QPainter>

VStatusPill::VStatusPill(const QString& text, const QColor& color, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
{
    setFont(VKit::font(12, 500));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize VStatusPill::sizeHint() const
{
    // Leaves 8 pixels at each side and 4 above and below, plus one pixel per edge for the outline.
    return {fontMetrics().horizontalAdvance(m_text) + 16 + 2, fontMetrics().height() + 8 + 2};
}

void VStatusPill::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(m_color, 1));
    painter.setBrush(VKit::withAlpha(m_color, 0.08));
    // Half the height caps the radius, so a low pill gets round ends: a 24 high box uses 12, not
    // 25.
    const qreal r = std::min(25.0, box.height() / 2);
    painter.drawRoundedRect(box, r, r);
    painter.drawText(rect(), Qt::AlignCenter, m_text);
}
