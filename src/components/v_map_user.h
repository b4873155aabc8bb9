#pragma once

#include "components/v_map_tiles.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class QStackedLayout;
class VTileMap;

enum class VLocationPermission { granted, denied, deniedForever };

struct VPosition
{
    double latitude = 0;
    double longitude = 0;
};

// The platform's geolocation. getCurrentPosition throws a std::exception when no position can be had.
class VPositionSource
{
public:
    virtual ~VPositionSource() = default;
    virtual bool isLocationServiceEnabled() = 0;
    virtual VLocationPermission checkPermission() = 0;
    virtual QCoro::Task<VLocationPermission> requestPermission() = 0;
    virtual QCoro::Task<VPosition> getCurrentPosition() = 0;
};

// Where no geolocation exists: location services count as off.
class VUnavailablePositionSource : public VPositionSource
{
public:
    bool isLocationServiceEnabled() override { return false; }
    VLocationPermission checkPermission() override { return VLocationPermission::deniedForever; }
    QCoro::Task<VLocationPermission> requestPermission() override { co_return VLocationPermission::deniedForever; }
    QCoro::Task<VPosition> getCurrentPosition() override;
};

// A street map centred on the device's position with a pin on it. Until the position is known, and
// for good when it cannot be had, it shows a spinner.
class UserLocationMap : public QWidget
{
    Q_OBJECT

public:
    UserLocationMap(
        std::shared_ptr<VPositionSource> positions, std::shared_ptr<VTileLoader> tiles, QWidget* parent = nullptr);

    const std::optional<VPosition>& position() const { return m_position; }
    bool isShowingMap() const;
    VTileMap* map() const { return m_map; }

Q_SIGNALS:
    void positionKnown();

private:
    QCoro::Task<void> fetchCurrentLocation();

    std::shared_ptr<VPositionSource> m_positions;
    QStackedLayout* m_stack;
    VTileMap* m_map;
    std::optional<VPosition> m_position;
};
