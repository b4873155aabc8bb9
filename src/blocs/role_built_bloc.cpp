/*
 * Stores the records that tie a permission guid to a role guid and overwrites them with backend
 * data. Both writes log their errors, so an awaiting caller is not told whether the record was
 * stored.
 */
#include "blocs/role_built_bloc.h"

#include "models/role_built.h"
#include "store/box.h"

RoleBuiltBloc::RoleBuiltBloc(QObject* parent)
    : Bloc(parent)
{
    _init();
}

void RoleBuiltBloc::_init()
{
    m_roleBuiltBox = bindBox(QStringLiteral("roleBuiltBox"));
    notify();
}

QCoro::Task<void> RoleBuiltBloc::createRoleBuilt(std::shared_ptr<RoleBuilt> roleBuilt)
{
    try {
        m_roleBuiltBox->add(roleBuilt);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating role_built: "), e);
    }
    co_return;
}

// All seven values replace what the record held, and nullopt clears a field. save() comes last so
// that they are stored together; nothing is awaited, so the work is done when the call returns.
QCoro::Task<void> RoleBuiltBloc::updateRoleBuiltFromDB(std::shared_ptr<RoleBuilt> roleBuilt,
    std::optional<QString> name, std::optional<QString> permissionGuid, std::optional<QString> roleGuid,
    std::optional<QString> sguid, std::optional<qint64> live, QDateTime createdAt, QDateTime updatedAt)
{
    try {
        roleBuilt->name = std::move(name);
        roleBuilt->permissionGuid = std::move(permissionGuid);
        roleBuilt->roleGuid = std::move(roleGuid);
        roleBuilt->sguid = std::move(sguid);
        roleBuilt->live = live;
        roleBuilt->createdAt = std::move(createdAt);
        roleBuilt->updatedAt = std::move(updatedAt);
        roleBuilt->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating role built from DB: "), e);
    }
    co_return;
}
