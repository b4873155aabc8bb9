#pragma once

#include "blocs/bloc.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class Permission;

// The catalogue of named permissions, the same for every company; it comes only from the backend.
class PermissionBloc : public Bloc
{
    Q_OBJECT

public:
    explicit PermissionBloc(QObject* parent = nullptr);

    Box* permissionBox() const { return m_permissionBox; }

    QCoro::Task<void> createPermission(std::shared_ptr<Permission> permission);
    // `id`, `guid` and `deletedAt` of the local permission stay.
    QCoro::Task<void> updatePermissionFromDB(std::shared_ptr<Permission> permission, std::optional<QString> name,
        std::optional<qint64> live, QDateTime createdAt, QDateTime updatedAt);

private:
    void _init();

    Box* m_permissionBox = nullptr;
};
