/*
 * Shows a spinner page until a coroutine started by the constructor has the device's position,
 * then centres the map there, adds a pin and turns the stack to the map page. Each way of not
 * getting a position simply ends the coroutine, which leaves the spinner up. The coroutine is
 * started only once, so nothing here tries again.
 */
#include "components/v_map_user.h"

#include "components/v_icons.h"
#include "components/v_spinner.h"
#include "components/v_tile_map.h"

#include <QDebug>
#include <QPointer>
#include <QStackedLayout>
#include <stdexcept>

UserLocationMap::UserLocationMap(
    std::shared_ptr<VPositionSource> positions, std::shared_ptr<VTileLoader> tiles, QWidget* parent)
    : QWidget(parent)
    , m_positions(std::move(positions))
    , m_stack(new QStackedLayout(this))
    , m_map(new VTileMap(std::move(tiles)))
{
    auto* waiting = new QWidget;
    auto* spinner = new VSpinner(36, 4, waiting);
    auto* centre = new QStackedLayout(waiting);
    centre->addWidget(spinner);
    centre->setAlignment(spinner, Qt::AlignCenter);
    m_stack->addWidget(waiting);
    m_stack->addWidget(m_map);
    m_map->setZoom(18);
    // The coroutine runs inside this constructor up to its first suspension, so both pages must
    // already be in the stack.
    QCoro::connect(fetchCurrentLocation(), this, [] {});
}

bool UserLocationMap::isShowingMap() const
{
    return m_stack->currentWidget() == m_map;
}

QCoro::Task<void> UserLocationMap::fetchCurrentLocation()
{
    // The widget can be destroyed while a request is awaited, so self is checked after each await
    // before a member is touched. The local shared pointer keeps the source alive even when the
    // widget's own reference has gone.
    QPointer<UserLocationMap> self(this);
    std::shared_ptr<VPositionSource> positions = m_positions;
    if (!positions || !positions->isLocationServiceEnabled())
        co_return;
    VLocationPermission permission = positions->checkPermission();
    if (permission == VLocationPermission::deniedForever)
        co_return;
    // Only a plain denial leads to a request to the user; an answer other than granted then ends
    // the attempt.
    if (permission == VLocationPermission::denied) {
        permission = co_await positions->requestPermission();
        if (!self || permission != VLocationPermission::granted)
            co_return;
    }
    VPosition position;
    try {
        position = co_await positions->getCurrentPosition();
    } catch (const std::exception& error) {
        qDebug().noquote() << "Error fetching location (mobile): " + QString::fromUtf8(error.what());
        co_return;
    }
    if (!self)
        co_return;
    m_position = position;
    m_map->setCenter(position.latitude, position.longitude);
    m_map->addMarker(
        position.latitude, position.longitude, VIcons::pixmap(VIcon::mapPin, Qt::black, 40), QSize(80, 80));
    // Position, centre and marker are set before the page turns and the signal goes out, so a slot
    // finds position() filled and isShowingMap() true.
    m_stack->setCurrentWidget(m_map);
    Q_EMIT positionKnown();
}
