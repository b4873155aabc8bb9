/*
 * Binds its box once at construction and then notifies its listeners.
 */
#include "blocs/sns_profile_bloc.h"

SNSProfileBloc::SNSProfileBloc(QObject* parent)
    : Bloc(parent)
{
    _init();
}

void SNSProfileBloc::_init()
{
    m_snsProfileBox = bindBox(QStringLiteral("snsProfileBox"));
    notify();
}
