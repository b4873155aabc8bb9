#pragma once

#include "blocs/bloc.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class RoleBuilt;

// Which permissions make up each role: one record per permission of a role.
class RoleBuiltBloc : public Bloc
{
    Q_OBJECT

public:
    explicit RoleBuiltBloc(QObject* parent = nullptr);

    Box* roleBuiltBox() const { return m_roleBuiltBox; }

    QCoro::Task<void> createRoleBuilt(std::shared_ptr<RoleBuilt> roleBuilt);
    // `id`, `guid` and `deletedAt` of the local record stay.
    QCoro::Task<void> updateRoleBuiltFromDB(std::shared_ptr<RoleBuilt> roleBuilt, std::optional<QString> name,
        std::optional<QString> permissionGuid, std::optional<QString> roleGuid, std::optional<QString> sguid,
        std::optional<qint64> live, QDateTime createdAt, QDateTime updatedAt);

private:
    void _init();

    Box* m_roleBuiltBox = nullptr;
};
