#include "blocs/user_permission_bloc.h"
#include "blocs/owner_guard.h"

#include "backend/http_client.h"
#include "backend/http_utility.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "store/box.h"
#include "store/store.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUuid>
#include <qcoro/qcorotimer.h>
#include <stdexcept>

namespace {

const QString kPendingGrantsFileName = QStringLiteral("pending_user_permissions.json");
const QString kUserPermissionsPath = QStringLiteral("/userpermissions");

} // namespace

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

QCoro::Task<void> UserPermissionBloc::createUserPermission(std::shared_ptr<UserPermission> userPermission)
{
    try {
        m_userPermissionBox->add(userPermission);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating user_permission: "), e);
    }
    co_return;
}

QCoro::Task<void> UserPermissionBloc::updateUserPermissionFromDB(std::shared_ptr<UserPermission> userPermission,
    std::optional<QString> userGuid, std::optional<QString> permissionGuid, QDateTime createdAt, QDateTime updatedAt)
{
    try {
        userPermission->userGuid = std::move(userGuid);
        userPermission->permissionGuid = std::move(permissionGuid);
        userPermission->createdAt = std::move(createdAt);
        userPermission->updatedAt = std::move(updatedAt);
        userPermission->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating user_permission from DB: "), e);
    }
    co_return;
}

QCoro::Task<void> UserPermissionBloc::createUserPermissionEditor(QString userGuid, QString permissionGuid)
{
    try {
        const QDateTime now = QDateTime::currentDateTime();
        auto grant = std::make_shared<UserPermission>(UserPermissionFields {
            .id = qint64(QRandomGenerator::global()->bounded(100)),
            .guid = QUuid::createUuid().toString(QUuid::WithoutBraces),
            .userGuid = userGuid,
            .permissionGuid = permissionGuid,
            .createdAt = now,
            .updatedAt = now,
        });
        m_userPermissionBox->add(grant);
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating user_permission: "), e);
    }
    co_return;
}

QCoro::Task<WriteResult> UserPermissionBloc::insertGrant(QString userGuid, std::optional<QString> permissionGuid)
{
    FormFields form;
    form.add(QStringLiteral("uguid"), userGuid).addOrNull(QStringLiteral("pguid"), permissionGuid);
    co_return co_await writeThrough(*m_client, WriteVerb::post, kUserPermissionsPath, form);
}

QCoro::Task<WriteResult> UserPermissionBloc::deleteGrantsOf(QString userGuid)
{
    // A plain request on a one-shot client, as every DELETE of the services.
    const auto client = createPerformanceHttpClient();
    FormFields form;
    form.add(QStringLiteral("uguid"), userGuid);
    co_return co_await writeThrough(*client, WriteVerb::delete_, kUserPermissionsPath, form);
}

QCoro::Task<bool> UserPermissionBloc::insertUserPermissionConveyan(std::shared_ptr<UserPermission> userPermission)
{
    const OwnerGuard alive(this);
    const WriteResult result
        = co_await insertGrant(userPermission->userGuid.value_or(QString()), userPermission->permissionGuid);
    if (!alive)
        co_return false;
    co_return result.succeeded;
}

QCoro::Task<bool> UserPermissionBloc::deleteUserPermissionForUserConveyan(std::shared_ptr<User> user)
{
    const OwnerGuard alive(this);
    const WriteResult result = co_await deleteGrantsOf(user->guid.value_or(QString()));
    if (!alive)
        co_return false;
    co_return result.succeeded;
}

QCoro::Task<bool> UserPermissionBloc::saveUserPermissions(std::shared_ptr<User> user)
{
    const QString userGuid = user->guid.value_or(QString());
    if (userGuid.isEmpty()) {
        qCDebug(lcBlocs) << "Error saving user permissions: the user has no guid";
        co_return false;
    }
    // The grants queued by the editor's save are the ones sent; otherwise the store's, now.
    if (!hasPendingUserPermissions(userGuid))
        queueUserPermissions(user);
    // An upload pass may be sending the user's grants already (it started while the user's own
    // write was out): two sends at once would each read and delete. This one waits for it; what
    // it sent is no longer pending, and what was queued after it still is.
    const OwnerGuard alive(this);
    bool waited = false;
    while (m_sending.contains(userGuid)) {
        waited = true;
        co_await QCoro::sleepFor(std::chrono::milliseconds(20));
        if (!alive)
            co_return false;
    }
    const auto pending = readPendingOrEmpty();
    const auto found = pending.find(userGuid);
    // None pending: the send waited for took them through; with no send out, nothing could be queued.
    if (found == pending.end())
        co_return waited;
    co_return co_await sendGrants(userGuid, found->second);
}

void UserPermissionBloc::queueUserPermissions(std::shared_ptr<User> user, QSet<QString> removed)
{
    const QString userGuid = user->guid.value_or(QString());
    if (userGuid.isEmpty())
        return;
    PendingGrants grants;
    QSet<QString> chosen;
    for (const auto& grant : m_userPermissionBox->valuesAs<UserPermission>()) {
        const QString permission = grant->permissionGuid.value_or(QString());
        if (grant->userGuid == userGuid && !permission.isEmpty() && !chosen.contains(permission)) {
            chosen.insert(permission);
            grants.permissionGuids.append(permission);
        }
    }
    // A save not yet through still owes its own removals (and an earlier version's whole replace),
    // and the grants it is to put back that this till never showed (another till's, after a
    // delete that went through).
    const auto earlier = readPendingOrEmpty();
    if (const auto found = earlier.find(userGuid); found != earlier.end()) {
        for (const QString& permission : found->second.removedGuids)
            removed.insert(permission);
        for (const QString& permission : found->second.permissionGuids) {
            if (!permission.isEmpty() && !chosen.contains(permission) && !removed.contains(permission)) {
                chosen.insert(permission);
                grants.permissionGuids.append(permission);
            }
        }
        grants.replacesAll = found->second.replacesAll;
    }
    for (const QString& permission : removed) {
        if (!permission.isEmpty() && !chosen.contains(permission))
            grants.removedGuids.append(permission);
    }
    grants.removedGuids.sort();
    try {
        // Kept before the first request goes out, so that a crash half-way is finished at the
        // next upload pass.
        setPending(userGuid, grants);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error saving user permissions: "), e);
    }
}

std::map<QString, UserPermissionBloc::PendingGrants> UserPermissionBloc::readPendingOrEmpty() const
{
    try {
        return readPending();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error reading pending user permissions: "), e);
        return {};
    }
}

QCoro::Task<std::optional<QSet<QString>>> UserPermissionBloc::backendGrantsOf(QString userGuid)
{
    try {
        HttpUtility http;
        const std::vector<std::shared_ptr<UserPermission>> listed = co_await http.getUserPermissions(userGuid);
        QSet<QString> held;
        for (const auto& grant : listed) {
            if (grant->userGuid == userGuid && grant->permissionGuid && !grant->permissionGuid->isEmpty()
                && !grant->deletedAt.isValid())
                held.insert(*grant->permissionGuid);
        }
        co_return held;
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error reading the user's permissions: "), e);
    }
    co_return std::nullopt;
}

QCoro::Task<bool> UserPermissionBloc::sendGrants(QString userGuid, PendingGrants grants)
{
    const OwnerGuard alive(this);
    m_sending.insert(userGuid);
    // What the backend holds decides what is sent: a grant it has is not sent again (an insert
    // whose answer was lost included), and a delete is sent only for what it still holds.
    const std::optional<QSet<QString>> held = co_await backendGrantsOf(userGuid);
    if (!alive)
        co_return false;
    // Queued again while the read was out (the editor saved meanwhile): the newer grants go, by the
    // save that queued them or the next pass, never this older version over them.
    {
        const auto now = readPendingOrEmpty();
        if (const auto queued = now.find(userGuid); queued != now.end() && !(queued->second == grants)) {
            m_sending.remove(userGuid);
            co_return false;
        }
    }
    bool ok = held.has_value();
    if (ok) {
        const QSet<QString> chosen(grants.permissionGuids.begin(), grants.permissionGuids.end());
        QSet<QString> removed;
        for (const QString& permission : *held) {
            if (!chosen.contains(permission) && (grants.replacesAll || grants.removedGuids.contains(permission)))
                removed.insert(permission);
        }
        QStringList toInsert;
        if (removed.isEmpty()) {
            for (const QString& permission : grants.permissionGuids) {
                if (!held->contains(permission) && !toInsert.contains(permission))
                    toInsert.append(permission);
            }
        } else {
            // The backend deletes a user's grants only all at once: whatever stays goes back, the
            // grants another till gave meanwhile with it. Kept first, so that a till stopped after
            // the delete puts them back at its next pass.
            QStringList others = QStringList(held->begin(), held->end());
            others.sort();
            for (const QString& permission : others) {
                if (!removed.contains(permission) && !chosen.contains(permission))
                    grants.permissionGuids.append(permission);
            }
            grants.replacesAll = false;
            for (const QString& permission : removed) {
                if (!grants.removedGuids.contains(permission))
                    grants.removedGuids.append(permission);
            }
            try {
                setPending(userGuid, grants);
            } catch (const std::exception& e) {
                logBlocError(QStringLiteral("Error saving user permissions: "), e);
                ok = false;
            }
            if (ok) {
                const WriteResult deleted = co_await deleteGrantsOf(userGuid);
                if (!alive)
                    co_return false;
                // 404: the backend holds no grant of the user, which is what the delete is for.
                ok = deleted.succeeded || deleted.statusCode == 404;
                toInsert = grants.permissionGuids;
            }
        }
        for (qsizetype i = 0; ok && i < toInsert.size(); ++i) {
            const WriteResult inserted = co_await insertGrant(userGuid, toInsert.at(i));
            if (!alive)
                co_return false;
            ok = inserted.succeeded;
        }
    }
    m_sending.remove(userGuid);
    try {
        // Grants queued again while these were out (another save) stay pending for their own send.
        const auto now = readPendingOrEmpty();
        const auto queued = now.find(userGuid);
        const bool requeued = queued != now.end() && !(queued->second == grants);
        if (ok && !requeued)
            clearPending(userGuid);
        else if (!ok && !requeued)
            setPending(userGuid, grants);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error saving user permissions: "), e);
    }
    co_return ok;
}

QCoro::Task<int> UserPermissionBloc::resendPendingUserPermissions()
{
    const OwnerGuard alive(this);
    std::map<QString, PendingGrants> pending;
    try {
        pending = readPending();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error reading pending user permissions: "), e);
        co_return 0;
    }
    int sent = 0;
    QSet<QString> notUploaded;
    for (const auto& user : localStore().box(QStringLiteral("userBox"))->valuesAs<User>()) {
        if (!user->isUploaded && user->guid)
            notUploaded.insert(*user->guid);
    }
    for (const auto& [userGuid, grants] : pending) {
        // Grants of a user stored here that the backend does not have yet wait for the user's
        // own upload.
        if (m_sending.contains(userGuid) || notUploaded.contains(userGuid))
            continue;
        if (co_await sendGrants(userGuid, grants))
            ++sent;
        if (!alive)
            co_return sent;
    }
    co_return sent;
}

bool UserPermissionBloc::hasPendingUserPermissions(const QString& userGuid) const
{
    // Keyed by the file: a store switch reads the other store's file.
    if (!m_pendingUsers || m_pendingUsersFile != pendingFilePath()) {
        m_pendingUsersFile = pendingFilePath();
        QSet<QString> users;
        for (const auto& [guid, grants] : readPendingOrEmpty())
            users.insert(guid);
        m_pendingUsers = users;
    }
    return m_pendingUsers->contains(userGuid);
}

void UserPermissionBloc::discardPendingUserPermissions(const QString& userGuid)
{
    try {
        clearPending(userGuid);
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error discarding pending user permissions: "), e);
    }
}

QStringList UserPermissionBloc::usersWithPendingPermissions() const
{
    QStringList users;
    try {
        for (const auto& [userGuid, grants] : readPending())
            users.append(userGuid);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error reading pending user permissions: "), e);
    }
    return users;
}

QString UserPermissionBloc::pendingFilePath() const
{
    return localStore().folder() + QLatin1Char('/') + kPendingGrantsFileName;
}

std::map<QString, UserPermissionBloc::PendingGrants> UserPermissionBloc::readPending() const
{
    std::map<QString, PendingGrants> pending;
    QFile file(pendingFilePath());
    if (!file.exists())
        return pending;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(file.errorString().toStdString());
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw std::runtime_error(
            "The pending user permissions file is unreadable: " + error.errorString().toStdString());
    const QJsonObject root = document.object();
    for (auto it = root.begin(); it != root.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        PendingGrants grants;
        for (const QJsonValue& guid : entry.value(QStringLiteral("permissions")).toArray())
            grants.permissionGuids.append(guid.toString());
        for (const QJsonValue& guid : entry.value(QStringLiteral("removed")).toArray())
            grants.removedGuids.append(guid.toString());
        grants.replacesAll = entry.value(QStringLiteral("replacesAll")).toBool()
            || (!entry.contains(QStringLiteral("removed")) && entry.value(QStringLiteral("deleteFirst")).toBool(false));
        pending[it.key()] = grants;
    }
    return pending;
}

void UserPermissionBloc::writePending(const std::map<QString, PendingGrants>& pending) const
{
    m_pendingUsers.reset();
    const QString path = pendingFilePath();
    if (pending.empty()) {
        QFile::remove(path);
        return;
    }
    QJsonObject root;
    for (const auto& [userGuid, grants] : pending) {
        QJsonObject entry;
        entry[QStringLiteral("permissions")] = QJsonArray::fromStringList(grants.permissionGuids);
        entry[QStringLiteral("removed")] = QJsonArray::fromStringList(grants.removedGuids);
        if (grants.replacesAll)
            entry[QStringLiteral("replacesAll")] = true;
        root[userGuid] = entry;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson(QJsonDocument::Compact)) < 0
        || !file.commit())
        throw std::runtime_error("Cannot write " + path.toStdString() + ": " + file.errorString().toStdString());
}

void UserPermissionBloc::setPending(const QString& userGuid, const PendingGrants& grants)
{
    std::map<QString, PendingGrants> pending;
    try {
        pending = readPending();
    } catch (const std::exception& e) {
        // Keep the unreadable file beside the store rather than overwrite it unseen.
        const QString path = pendingFilePath();
        const QString aside = path + QStringLiteral(".unreadable-")
            + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        QFile::rename(path, aside);
        logBlocError(
            QStringLiteral("Error reading pending user permissions, moved to ") + aside + QStringLiteral(": "), e);
    }
    pending[userGuid] = grants;
    writePending(pending);
}

void UserPermissionBloc::clearPending(const QString& userGuid)
{
    auto pending = readPending();
    if (pending.erase(userGuid))
        writePending(pending);
}
