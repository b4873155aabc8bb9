#pragma once

#include "blocs/bloc.h"

class Box;

// Binds "deviceBox"; no operations of its own.
class DeviceBloc : public Bloc
{
    Q_OBJECT

public:
    explicit DeviceBloc(QObject* parent = nullptr);

    Box* deviceBox() const { return m_deviceBox; }

private:
    void _init();

    Box* m_deviceBox = nullptr;
};
