/*
 * Binds the permission box on construction and writes permissions through it; both writes finish
 * without suspending and log a standard exception instead of passing it to the caller.
 */
#include "blocs/permission_bloc.h"

#include "models/permission.h"
#include "store/box.h"

PermissionBloc::PermissionBloc(QObject* parent)
    : Bloc(parent)
{
    _init();
}

void PermissionBloc::_init()
{
    m_permissionBox = bindBox(QStringLiteral("permissionBox"));
    notify();
}

QCoro::Task<void> PermissionBloc::createPermission(std::shared_ptr<Permission> permission)
{
    try {
        m_permissionBox->add(permission);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating permission: "), e);
    }
    co_return;
}

QCoro::Task<void> PermissionBloc::updatePermissionFromDB(std::shared_ptr<Permission> permission,
    std::optional<QString> name, std::optional<qint64> live, QDateTime createdAt, QDateTime updatedAt)
{
    try {
        // Name and live are overwritten even when they come in without a value, so a field cleared
        // at the source is cleared here too.
        permission->name = std::move(name);
        permission->live = live;
        permission->createdAt = std::move(createdAt);
        permission->updatedAt = std::move(updatedAt);
        permission->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating permission from DB: "), e);
    }
    co_return;
}
