/*
 * Draws a map around a centre point held in world pixels of the current zoom. Painting drives the
 * loading: paintEvent() draws the tiles it has, puts a grid in place of the others and passes
 * those to request(), whose result is stored and triggers the next paint. Dragging shifts the
 * centre and the wheel rescales it.
 */
#include "components/v_tile_map.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>

VTileMap::VTileMap(std::shared_ptr<VTileLoader> loader, QWidget* parent)
    : QWidget(parent)
    , m_loader(std::move(loader))
{
    setMinimumSize(200, 160);
    setCursor(Qt::OpenHandCursor);
}

void VTileMap::setCenter(double latitude, double longitude)
{
    m_centerPixel = VTileMath::worldPixel(latitude, longitude, m_zoom);
    update();
}

QPointF VTileMap::center() const
{
    return VTileMath::latLonOf(m_centerPixel, m_zoom);
}

void VTileMap::setZoom(int zoom)
{
    // The limits also keep tile numbers inside the 24 bits keyOf() gives each: at zoom 19 the
    // highest is 524287.
    zoom = std::clamp(zoom, minZoom, maxZoom);
    if (zoom == m_zoom)
        return;
    // World pixels double with each level, so going from 18 to 16 multiplies the centre by 0.25
    // and the same place stays in the middle.
    m_centerPixel *= std::ldexp(1.0, zoom - m_zoom);
    m_zoom = zoom;
    update();
}

void VTileMap::addMarker(double latitude, double longitude, const QPixmap& pixmap, const QSize& box)
{
    m_markers.append({latitude, longitude, pixmap, box});
    update();
}

QPointF VTileMap::positionOf(double latitude, double longitude) const
{
    return VTileMath::worldPixel(latitude, longitude, m_zoom) - m_centerPixel + QPointF(width() / 2.0, height() / 2.0);
}

void VTileMap::request(int zoom, int x, int y)
{
    const quint64 key = keyOf(zoom, x, y);
    // Every repaint asks again for what it lacks, so a tile that is loading, loaded or failed is
    // not requested twice. A failed tile keeps its grid for the life of the widget.
    if (!m_loader || m_pending.contains(key) || m_failed.contains(key) || m_tiles.contains(key))
        return;
    // Marked before the load starts, so that a load finishing at once still finds its mark to
    // remove.
    m_pending.insert(key);
    QCoro::connect(m_loader->loadTile(zoom, x, y), this, [this, key](const QImage& tile) {
        m_pending.remove(key);
        if (tile.isNull())
            m_failed.insert(key);
        else
            m_tiles.insert(key, tile);
        update();
    });
}

void VTileMap::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), backgroundColor());
    const int size = VTileMath::tileSize;
    const QPointF origin = m_centerPixel - QPointF(width() / 2.0, height() / 2.0);
    const int tiles = 1 << m_zoom;
    // Rounded down, not towards zero: an origin 10 pixels left of tile 0 must give column -1, or
    // that strip would stay empty.
    const int firstX = int(std::floor(origin.x() / size));
    const int firstY = int(std::floor(origin.y() / size));
    const int lastX = int(std::floor((origin.x() + width()) / size));
    const int lastY = int(std::floor((origin.y() + height()) / size));
    painter.setPen(QPen(QColor(0xC8, 0xC8, 0xC8), 1));
    for (int ty = firstY; ty <= lastY; ++ty) {
        if (ty < 0 || ty >= tiles)
            continue;
        for (int tx = firstX; tx <= lastX; ++tx) {
            // The world repeats sideways but not up and down. The second remainder is for negative
            // columns: with 2 tiles, -1 becomes 1. The target keeps the unwrapped column, so each
            // copy lands in its own place.
            const int wrapped = ((tx % tiles) + tiles) % tiles;
            const QRectF target(tx * size - origin.x(), ty * size - origin.y(), size, size);
            const quint64 key = keyOf(m_zoom, wrapped, ty);
            if (const auto it = m_tiles.constFind(key); it != m_tiles.constEnd()) {
                painter.drawImage(target, *it);
                continue;
            }
            // The grid stands in for a tile that is loading or cannot be had.
            painter.drawRect(target);
            for (int i = 1; i < 4; ++i) {
                painter.drawLine(QPointF(target.left() + i * size / 4.0, target.top()),
                    QPointF(target.left() + i * size / 4.0, target.bottom()));
                painter.drawLine(QPointF(target.left(), target.top() + i * size / 4.0),
                    QPointF(target.right(), target.top() + i * size / 4.0));
            }
            request(m_zoom, wrapped, ty);
        }
    }
    for (const Marker& marker : std::as_const(m_markers)) {
        const QPointF at = positionOf(marker.latitude, marker.longitude);
        const QRectF box(at.x() - marker.box.width() / 2.0, at.y() - marker.box.height() / 2.0, marker.box.width(),
            marker.box.height());
        // In logical units: an image 64 pixels wide with ratio 2 takes up 32, and centring needs
        // that size.
        const QSizeF pixmapSize = QSizeF(marker.pixmap.size()) / marker.pixmap.devicePixelRatio();
        painter.drawPixmap(
            QPointF(box.center().x() - pixmapSize.width() / 2, box.center().y() - pixmapSize.height() / 2),
            marker.pixmap);
    }
}

void VTileMap::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_dragFrom = event->position();
        setCursor(Qt::ClosedHandCursor);
    }
}

void VTileMap::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_dragFrom)
        return;
    // The centre moves against the pointer, so the map follows it. The start point then moves
    // along, so each event adds only its own distance.
    m_centerPixel -= event->position() - *m_dragFrom;
    m_dragFrom = event->position();
    update();
}

void VTileMap::mouseReleaseEvent(QMouseEvent*)
{
    m_dragFrom.reset();
    setCursor(Qt::OpenHandCursor);
}

void VTileMap::wheelEvent(QWheelEvent* event)
{
    const int steps = event->angleDelta().y() / 120;
    if (steps != 0)
        setZoom(m_zoom + steps);
    event->accept();
}
