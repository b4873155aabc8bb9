#pragma once

#include <QCoro/QCoroTask>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QString>
#include <memory>

class VImageFetcher;

// Web Mercator with the standard 256-pixel tiles addressed by zoom, column and row.
namespace VTileMath {
inline constexpr int tileSize = 256;
inline constexpr double maxLatitude = 85.05112878;
// The point's position in pixels on the whole world map at that zoom.
QPointF worldPixel(double latitude, double longitude, int zoom);
// Latitude (x = longitude is y) of a world pixel: returns (latitude, longitude).
QPointF latLonOf(const QPointF& pixel, int zoom);
QPoint tileOf(double latitude, double longitude, int zoom);
} // namespace VTileMath

// Where the map's tiles come from. A tile that cannot be had comes back as a null image.
class VTileLoader
{
public:
    virtual ~VTileLoader() = default;
    virtual QCoro::Task<QImage> loadTile(int zoom, int x, int y) = 0;
};

// Tiles by address template ("{z}", "{x}", "{y}"), fetched over https through an image fetcher.
class VUrlTileLoader : public VTileLoader
{
public:
    VUrlTileLoader(std::shared_ptr<VImageFetcher> fetcher, QString addressTemplate = defaultTemplate());
    QCoro::Task<QImage> loadTile(int zoom, int x, int y) override;

    // The installation's tile service setting falls back to this.
    static QString defaultTemplate() { return QStringLiteral("https://tile.openstreetmap.org/{z}/{x}/{y}.png"); }
    QString addressOf(int zoom, int x, int y) const;

private:
    std::shared_ptr<VImageFetcher> m_fetcher;
    QString m_template;
};
