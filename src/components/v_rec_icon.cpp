/*
 * Paints a tile of fixed size: a rounded square in the tile colour, then the icon's pixmap in
 * white over its centre. Both values are set at construction and read at each paint.
 */
#include "components/v_rec_icon.h"

#include "components/v_palette.h"

#include <QPainter>

VRectangleIcon::VRectangleIcon(const QColor& tileColor, VIcon icon, QWidget* parent)
    : QWidget(parent)
    , m_color(tileColor)
    , m_icon(icon)
{
    setFixedSize(35, 35);
}

void VRectangleIcon::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_color);
    painter.drawRoundedRect(rect(), VKit::radius, VKit::radius);
    const int size = VKit::iconSize;
    painter.drawPixmap((width() - size) / 2, (height() - size) / 2, VIcons::pixmap(m_icon, Qt::white, size));
}
