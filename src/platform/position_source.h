#pragma once

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

enum class LocationPermission { granted, denied, deniedForever };

struct GeoPosition
{
    double latitude = 0;
    double longitude = 0;
};

// Where this device is. getCurrentPosition throws a std::exception when no position can be had.
class PositionSource
{
public:
    virtual ~PositionSource() = default;
    virtual bool isLocationServiceEnabled() = 0;
    virtual LocationPermission checkPermission() = 0;
    virtual QCoro::Task<LocationPermission> requestPermission() = 0;
    virtual QCoro::Task<GeoPosition> getCurrentPosition() = 0;

    // The system's geolocation, null where the platform has none (no desktop build has one yet);
    // tests and platform builds put theirs in its place.
    static std::shared_ptr<PositionSource> system();
    static void setSystem(std::shared_ptr<PositionSource> source);
    // The system's where there is one, else the site's own coordinates, else a source whose
    // location services are off.
    static std::shared_ptr<PositionSource> forSite(const std::optional<GeoPosition>& siteCoordinates);
};

// Location services off: nothing is asked and no position comes.
class UnavailablePositionSource : public PositionSource
{
public:
    bool isLocationServiceEnabled() override { return false; }
    LocationPermission checkPermission() override { return LocationPermission::deniedForever; }
    QCoro::Task<LocationPermission> requestPermission() override { co_return LocationPermission::deniedForever; }
    QCoro::Task<GeoPosition> getCurrentPosition() override;
};

// One position known beforehand, such as the coordinates a site record holds.
class FixedPositionSource : public PositionSource
{
public:
    explicit FixedPositionSource(GeoPosition position)
        : m_position(position)
    { }
    bool isLocationServiceEnabled() override { return true; }
    LocationPermission checkPermission() override { return LocationPermission::granted; }
    QCoro::Task<LocationPermission> requestPermission() override { co_return LocationPermission::granted; }
    QCoro::Task<GeoPosition> getCurrentPosition() override { co_return m_position; }

private:
    GeoPosition m_position;
};

// The coordinates of a site's "lat" and "long" texts; nothing unless both are numbers on the globe
// (read in the C way: the backend writes them with a point).
std::optional<GeoPosition> siteCoordinates(
    const std::optional<QString>& latitude, const std::optional<QString>& longitude);
