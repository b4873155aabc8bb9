#pragma once

#include "backend/write_through.h"
#include "blocs/bloc.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class PerformanceHttpClient;
class User;
class UserPermission;

// Which permissions each user holds. Grants are made on this till and written through. A save
// brings the backend's grants of the user to what the editor left, grant by grant: it reads them,
// inserts those missing, and only when the editor took some away that the backend holds deletes
// the user's grants (the backend deletes a user's grants only all at once) and inserts again every
// one that stays, another till's included. Until that got through the user's grants stay pending,
// kept in a file beside the store that sign-out does not empty, so that
// resendPendingUserPermissions() can finish it: each attempt reads the backend first, so a grant
// is never sent twice and a delete that went through is never repeated over grants since put back.
class UserPermissionBloc : public Bloc
{
    Q_OBJECT

public:
    explicit UserPermissionBloc(QObject* parent = nullptr);
    ~UserPermissionBloc() override;

    Box* userPermissionBox() const { return m_userPermissionBox; }

    QCoro::Task<void> createUserPermission(std::shared_ptr<UserPermission> userPermission);
    // `id`, `guid` and `deletedAt` of the local grant stay.
    QCoro::Task<void> updateUserPermissionFromDB(std::shared_ptr<UserPermission> userPermission,
        std::optional<QString> userGuid, std::optional<QString> permissionGuid, QDateTime createdAt,
        QDateTime updatedAt);
    // A new grant stamped now, added to the box; notifies.
    QCoro::Task<void> createUserPermissionEditor(QString userGuid, QString permissionGuid);

    // POST "/userpermissions" {"uguid", "pguid"}; true when the backend accepted it.
    QCoro::Task<bool> insertUserPermissionConveyan(std::shared_ptr<UserPermission> userPermission);
    // DELETE "/userpermissions" {"uguid"}: the backend drops every grant of the user.
    QCoro::Task<bool> deleteUserPermissionForUserConveyan(std::shared_ptr<User> user);

    // Writes the user's local grants through (see the class). True when the backend holds them
    // all and none of those taken away; otherwise the grants stay pending.
    QCoro::Task<bool> saveUserPermissions(std::shared_ptr<User> user);
    // Marks the user's local grants as still to send, before the user's own write goes out: a
    // download then leaves them alone, and the upload pass sends them once the backend has the
    // user. `removed`: the permissions the editor took from the user.
    void queueUserPermissions(std::shared_ptr<User> user, QSet<QString> removed = {});
    // For the upload pass: finishes the save of every user whose grants are pending and whom the
    // backend has. Returns how many users' grants got through.
    QCoro::Task<int> resendPendingUserPermissions();
    bool hasPendingUserPermissions(const QString& userGuid) const;
    // Gives up the user's queued grants (the Updates section's discard): the next download brings
    // the backend's.
    void discardPendingUserPermissions(const QString& userGuid);
    QStringList usersWithPendingPermissions() const;

private:
    void _init();
    struct PendingGrants
    {
        // What the user is to hold, and what was taken away from them here.
        QStringList permissionGuids;
        QStringList removedGuids;
        // Queued by an earlier version, whose save replaced every grant of the user: whatever
        // else the backend holds counts as taken away.
        bool replacesAll = false;
        bool operator==(const PendingGrants&) const = default;
    };

    QCoro::Task<WriteResult> deleteGrantsOf(QString userGuid);
    QCoro::Task<WriteResult> insertGrant(QString userGuid, std::optional<QString> permissionGuid);
    // The permissions the backend holds for the user; nothing when it cannot be read.
    QCoro::Task<std::optional<QSet<QString>>> backendGrantsOf(QString userGuid);
    QCoro::Task<bool> sendGrants(QString userGuid, PendingGrants grants);
    QString pendingFilePath() const;
    std::map<QString, PendingGrants> readPending() const;
    // The same, empty (after logging) when the file cannot be read.
    std::map<QString, PendingGrants> readPendingOrEmpty() const;
    void writePending(const std::map<QString, PendingGrants>& pending) const;
    void setPending(const QString& userGuid, const PendingGrants& grants);
    void clearPending(const QString& userGuid);

    Box* m_userPermissionBox = nullptr;
    std::unique_ptr<PerformanceHttpClient> m_client;
    // Users whose grants are being sent now; a resend leaves them to it.
    QSet<QString> m_sending;
    // The users of the pending file, read once and kept with every write of it.
    mutable std::optional<QSet<QString>> m_pendingUsers;
    mutable QString m_pendingUsersFile;
};
