/*
 * Projects latitude and longitude onto a square world map whose side doubles with each zoom level,
 * and back again, then cuts that square into tiles. The loader writes zoom, column and row into
 * its address template and passes the result to the shared image fetcher. It keeps no tiles
 * itself.
 */
#include "components/v_map_tiles.h"

#include "components/v_image_fetcher.h"

#include <QUrl>
#include <cmath>
#include <numbers>

namespace VTileMath {

QPointF worldPixel(double latitude, double longitude, int zoom)
{
    const double size = tileSize * std::ldexp(1.0, zoom);
    // Towards the poles the projection runs off to infinity. The clamp keeps y between 0 and size,
    // which makes the world a square.
    const double lat = std::clamp(latitude, -maxLatitude, maxLatitude) * std::numbers::pi / 180.0;
    const double x = (longitude + 180.0) / 360.0 * size;
    const double y = (1.0 - std::log(std::tan(lat) + 1.0 / std::cos(lat)) / std::numbers::pi) / 2.0 * size;
    return {x, y};
}

QPointF latLonOf(const QPointF& pixel, int zoom)
{
    const double size = tileSize * std::ldexp(1.0, zoom);
    const double longitude = pixel.x() / size * 360.0 - 180.0;
    // Undoes the y formula: y = 0 gives n = pi and about 85.05 degrees, y = size / 2 gives n = 0,
    // the equator.
    const double n = std::numbers::pi * (1.0 - 2.0 * pixel.y() / size);
    const double latitude = std::atan(std::sinh(n)) * 180.0 / std::numbers::pi;
    return {latitude, longitude};
}

QPoint tileOf(double latitude, double longitude, int zoom)
{
    const QPointF pixel = worldPixel(latitude, longitude, zoom);
    // Longitude 180 lands one column too far: at zoom 2, 1024 / 256 = 4, clamped to the last
    // column, 3.
    const int last = (1 << zoom) - 1;
    return {std::clamp(int(std::floor(pixel.x() / tileSize)), 0, last),
        std::clamp(int(std::floor(pixel.y() / tileSize)), 0, last)};
}

} // namespace VTileMath

VUrlTileLoader::VUrlTileLoader(std::shared_ptr<VImageFetcher> fetcher, QString addressTemplate)
    : m_fetcher(std::move(fetcher))
    , m_template(std::move(addressTemplate))
{ }

QString VUrlTileLoader::addressOf(int zoom, int x, int y) const
{
    QString address = m_template;
    address.replace(QLatin1String("{z}"), QString::number(zoom));
    address.replace(QLatin1String("{x}"), QString::number(x));
    address.replace(QLatin1String("{y}"), QString::number(y));
    return address;
}

QCoro::Task<QImage> VUrlTileLoader::loadTile(int zoom, int x, int y)
{
    if (!m_fetcher)
        co_return QImage();
    co_return co_await m_fetcher->fetch(QUrl(addressOf(zoom, x, y)));
}
