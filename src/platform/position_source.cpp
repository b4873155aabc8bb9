/*
 * Chooses where a device position comes from and turns a site's coordinate texts into one. A
 * system source set through setSystem wins, then a fixed source made from the site's coordinates,
 * then one that refuses. The first is shared by the whole process, while the other two are made
 * anew for each forSite call.
 */
#include "platform/position_source.h"

#include <cmath>
#include <stdexcept>

namespace {

std::shared_ptr<PositionSource>& systemSlot()
{
    static std::shared_ptr<PositionSource> slot;
    return slot;
}

std::optional<double> coordinate(const std::optional<QString>& text, double limit)
{
    if (!text)
        return std::nullopt;
    bool ok = false;
    const double value = text->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value) || std::abs(value) > limit)
        return std::nullopt;
    return value;
}

} // namespace

QCoro::Task<GeoPosition> UnavailablePositionSource::getCurrentPosition()
{
    // Since co_return makes this a coroutine, the exception is kept in the task and rethrown where
    // it is awaited.
    throw std::runtime_error("location services are not available");
    co_return GeoPosition {};
}

std::shared_ptr<PositionSource> PositionSource::system()
{
    return systemSlot();
}

void PositionSource::setSystem(std::shared_ptr<PositionSource> source)
{
    systemSlot() = std::move(source);
}

std::shared_ptr<PositionSource> PositionSource::forSite(const std::optional<GeoPosition>& siteCoordinates)
{
    if (auto source = system())
        return source;
    if (siteCoordinates)
        return std::make_shared<FixedPositionSource>(*siteCoordinates);
    return std::make_shared<UnavailablePositionSource>();
}

std::optional<GeoPosition> siteCoordinates(
    const std::optional<QString>& latitude, const std::optional<QString>& longitude)
{
    const auto lat = coordinate(latitude, 90);
    const auto lon = coordinate(longitude, 180);
    if (!lat || !lon)
        return std::nullopt;
    // Unset coordinates come as 0 and 0, out in the Atlantic: no site is there.
    if (*lat == 0 && *lon == 0)
        return std::nullopt;
    return GeoPosition {*lat, *lon};
}
