#include "blocs/user_permission_bloc.h"

#include "models/user.h"
#include "models/user_permission.h"
#include "resources/utils/http_client.h"
#include "store/box.h"

UserPermissionBloc::UserPermissionBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
{
    _init();
}

UserPermissionBloc::~UserPermissionBloc() = default;

void UserPermissionBloc::_init()
{
    m_userPermissionBox = bindBox(QStringLiteral("userPermissionBox"));
    notify();
}

QCoro::Task<void> UserPermissionBloc::createUserPermission(std::shared_ptr<UserPermission>) { co_return; }
QCoro::Task<void> UserPermissionBloc::updateUserPermissionFromDB(
    std::shared_ptr<UserPermission>, std::optional<QString>, std::optional<QString>, QDateTime, QDateTime)
{
    co_return;
}
QCoro::Task<void> UserPermissionBloc::createUserPermissionEditor(QString, QString) { co_return; }
QCoro::Task<bool> UserPermissionBloc::insertUserPermissionConveyan(std::shared_ptr<UserPermission>)
{
    co_return false;
}
QCoro::Task<bool> UserPermissionBloc::deleteUserPermissionForUserConveyan(std::shared_ptr<User>) { co_return false; }
QCoro::Task<bool> UserPermissionBloc::saveUserPermissions(std::shared_ptr<User>, GrantsOwner) { co_return false; }
QCoro::Task<int> UserPermissionBloc::resendPendingUserPermissions() { co_return 0; }
bool UserPermissionBloc::hasPendingUserPermissions(const QString&) const { return false; }
QStringList UserPermissionBloc::usersWithPendingPermissions() const { return {}; }
QCoro::Task<bool> UserPermissionBloc::replaceOnBackend(QString, QStringList, bool) { co_return false; }
QString UserPermissionBloc::pendingFilePath() const { return {}; }
void UserPermissionBloc::setPending(const QString&, const QStringList&, bool) { }
void UserPermissionBloc::clearPending(const QString&) { }
