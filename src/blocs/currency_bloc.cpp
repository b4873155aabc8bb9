/*
 * Fetches the currency box on construction and then notifies listeners.
 */
#include "blocs/currency_bloc.h"

CurrencyBloc::CurrencyBloc(QObject* parent)
    : Bloc(parent)
{
    _init();
}

void CurrencyBloc::_init()
{
    m_currencyBox = bindBox(QStringLiteral("currencyBox"));
    notify();
}
