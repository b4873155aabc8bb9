#pragma once

#include "blocs/bloc.h"

class Box;

// Binds "currencyBox"; no operations of its own.
class CurrencyBloc : public Bloc
{
    Q_OBJECT

public:
    explicit CurrencyBloc(QObject* parent = nullptr);

    Box* currencyBox() const { return m_currencyBox; }

private:
    void _init();

    Box* m_currencyBox = nullptr;
};
