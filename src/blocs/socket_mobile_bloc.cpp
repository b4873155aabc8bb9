#include "blocs/socket_mobile_bloc.h"

SocketMobileBloc::SocketMobileBloc(QObject* parent)
    : Bloc(parent)
{ }

SocketMobileBloc::~SocketMobileBloc()
{
    // Nothing to wait for: close() has nothing to release.
    close();
}

QCoro::Task<void> SocketMobileBloc::close()
{
    co_return;
}
