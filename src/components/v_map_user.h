#pragma once

#include "components/v_map_tiles.h"
#include "platform/position_source.h"

#include <QCoro/QCoroTask>
#include <QWidget>
#include <optional>

class QStackedLayout;
class VTileMap;

// The kit's names for the platform's position source.
using VLocationPermission = LocationPermission;
using VPosition = GeoPosition;
using VPositionSource = PositionSource;
using VUnavailablePositionSource = UnavailablePositionSource;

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
