#pragma once

#include "components/v_map_tiles.h"

#include <QHash>
#include <QPixmap>
#include <QSet>
#include <QWidget>

// A small slippy map: tiles from a loader, drag to pan, wheel to zoom, markers centred on their point.
// Where a tile cannot be had it draws a plain grid, so the markers still stand on something.
class VTileMap : public QWidget
{
    Q_OBJECT

public:
    static constexpr int minZoom = 1;
    static constexpr int maxZoom = 19;

    explicit VTileMap(std::shared_ptr<VTileLoader> loader, QWidget* parent = nullptr);

    void setCenter(double latitude, double longitude);
    QPointF center() const; // (latitude, longitude)
    void setZoom(int zoom);
    int zoom() const { return m_zoom; }
    void addMarker(double latitude, double longitude, const QPixmap& pixmap, const QSize& box);
    // The screen position of a point for the current view.
    QPointF positionOf(double latitude, double longitude) const;
    int loadedTileCount() const { return int(m_tiles.size()); }
    int failedTileCount() const { return int(m_failed.size()); }

    static QColor backgroundColor() { return QColor::fromRgba(0xFFE0E0E0); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Marker
    {
        double latitude;
        double longitude;
        QPixmap pixmap;
        QSize box;
    };
    static quint64 keyOf(int zoom, int x, int y) { return (quint64(zoom) << 48) | (quint64(x) << 24) | quint64(y); }
    void request(int zoom, int x, int y);

    std::shared_ptr<VTileLoader> m_loader;
    QPointF m_centerPixel;
    int m_zoom = 18;
    QList<Marker> m_markers;
    QHash<quint64, QImage> m_tiles;
    QSet<quint64> m_failed;
    QSet<quint64> m_pending;
    std::optional<QPointF> m_dragFrom;
};
