#pragma once

#include "blocs/bloc.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class Role;

// The roles of a site; they come only from the backend.
class RoleBloc : public Bloc
{
    Q_OBJECT

public:
    explicit RoleBloc(QObject* parent = nullptr);

    Box* roleBox() const { return m_roleBox; }

    QCoro::Task<void> createRole(std::shared_ptr<Role> role);
    // `id`, `guid` and `deletedAt` of the local role stay.
    QCoro::Task<void> updateRoleFromDB(std::shared_ptr<Role> role, std::optional<QString> sguid,
        std::optional<QString> name, std::optional<qint64> live, QDateTime createdAt, QDateTime updatedAt);

private:
    void _init();

    Box* m_roleBox = nullptr;
};
