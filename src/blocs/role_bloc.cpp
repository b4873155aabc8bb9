/*
 * Stores roles in a box and overwrites them with backend data. Both writes log a failure instead
 * of passing it to the awaiting caller, and neither calls notify() itself.
 */
#include "blocs/role_bloc.h"

#include "models/role.h"
#include "store/box.h"

RoleBloc::RoleBloc(QObject* parent)
    : Bloc(parent)
{
    _init();
}

void RoleBloc::_init()
{
    m_roleBox = bindBox(QStringLiteral("roleBox"));
    notify();
}

QCoro::Task<void> RoleBloc::createRole(std::shared_ptr<Role> role)
{
    try {
        m_roleBox->add(role);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating role: "), e);
    }
    co_return;
}

// A nullopt argument clears its field instead of keeping the old value. save() runs once, after
// all five fields are set.
QCoro::Task<void> RoleBloc::updateRoleFromDB(std::shared_ptr<Role> role, std::optional<QString> sguid,
    std::optional<QString> name, std::optional<qint64> live, QDateTime createdAt, QDateTime updatedAt)
{
    try {
        role->sguid = std::move(sguid);
        role->name = std::move(name);
        role->live = live;
        role->createdAt = std::move(createdAt);
        role->updatedAt = std::move(updatedAt);
        role->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating role from DB: "), e);
    }
    co_return;
}
