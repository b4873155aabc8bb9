/*
 * Draws a turning arc over a faint full ring. Showing the widget starts a timer and hiding it
 * stops it, so a hidden spinner costs no repaints. Each tick advances the shared angle, and the
 * paint code reads it.
 */
#include "components/v_spinner.h"

#include "components/v_palette.h"

#include <QPainter>
#include <QTimerEvent>

VSpinner::VSpinner(int diameter, qreal strokeWidth, QWidget* parent)
    : QWidget(parent)
    , m_diameter(diameter)
    , m_stroke(strokeWidth)
{
    setFixedSize(diameter, diameter);
}

void VSpinner::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void VSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen straddles its path, so the box shrinks by half a stroke: 32 wide with stroke 4
    // leaves a 28 box whose outer edge still fits.
    const QRectF box = QRectF(rect()).adjusted(m_stroke / 2, m_stroke / 2, -m_stroke / 2, -m_stroke / 2);
    const QColor colour = m_color.isValid() ? m_color : VKit::accent();
    painter.setPen(QPen(VKit::withAlpha(colour, 0.18), m_stroke));
    painter.drawEllipse(box);
    QPen pen(colour, m_stroke);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Angles are in sixteenths of a degree; the negative start turns the 100 degree arc clockwise.
    painter.drawArc(box, -m_angle * 16, 100 * 16);
}

void VSpinner::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_timer.timerId())
        return QWidget::timerEvent(event);
    // Twelve degrees every 33 ms makes a full turn in 30 ticks, about one second.
    m_angle = (m_angle + 12) % 360;
    update();
}

void VSpinner::showEvent(QShowEvent* event)
{
    m_timer.start(33, this);
    QWidget::showEvent(event);
}

void VSpinner::hideEvent(QHideEvent* event)
{
    m_timer.stop();
    QWidget::hideEvent(event);
}
