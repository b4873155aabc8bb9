/*
 * Binds its one box during construction, then notifies.
 */
#include "blocs/device_bloc.h"

DeviceBloc::DeviceBloc(QObject* parent)
    : Bloc(parent)
{
    _init();
}

void DeviceBloc::_init()
{
    m_deviceBox = bindBox(QStringLiteral("deviceBox"));
    // Runs last, so deviceBox() already returns the bound box.
    notify();
}
