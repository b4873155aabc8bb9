/*
 * Paints a product's picture cropped into a rounded square, or its letters on a coloured tile when
 * there is no picture. The widget keeps only the picture's address and looks the image up in the
 * cache at each paint. It therefore shows the letters first and turns to the picture on the
 * repaint that follows its arrival.
 */
#include "components/v_product_thumb.h"

#include "components/v_image_cache.h"
#include "components/v_palette.h"

#include <QPainter>
#include <QPainterPath>

void paintProductThumb(QPainter& painter, const QRect& rect, const QColor& color, const QString& letters, int radius)
{
    // The caller's painter gets its pen, font and hints back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), radius, radius);
    painter.fillPath(path, color);
    if (!letters.isEmpty()) {
        painter.setPen(Qt::white);
        // Letters take a third of the tile's height but at least 10 pixels: 48 gives 16, while 24
        // would give 8 and gets 10.
        painter.setFont(VKit::font(std::max(10, rect.height() / 3), 700));
        painter.drawText(rect, Qt::AlignCenter, letters);
    }
    painter.restore();
}

void paintProductThumb(QPainter& painter, const QRect& rect, const QColor& color, const QString& letters, int radius,
    const QImage& picture)
{
    if (picture.isNull()) {
        paintProductThumb(painter, rect, color, letters, radius);
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), radius, radius);
    painter.setClipPath(path);
    // Expanding covers the whole square and the clip cuts the rest: a 400 by 200 picture in a 50
    // by 50 tile becomes 100 by 50 and loses 25 pixels on either side.
    const QSize fitted = picture.size().scaled(rect.size(), Qt::KeepAspectRatioByExpanding);
    QRect target(QPoint(0, 0), fitted);
    target.moveCenter(rect.center());
    painter.drawImage(target, picture);
    painter.restore();
}

VProductThumb::VProductThumb(const QColor& color, const QString& letters, int size, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
    , m_letters(letters)
{
    setFixedSize(size, size);
}

void VProductThumb::loadPicture(const std::optional<QString>& address)
{
    // Stored before the request, because the repaint looks the image up by this address.
    m_picture = address.value_or(QString());
    VImageCache::request(m_picture, this, [this] { update(); });
    update();
}

void VProductThumb::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paintProductThumb(painter, rect(), m_color, m_letters, 8, VImageCache::find(m_picture));
}
