/*
 * Changes the users held in a local box and brings those changes to "/users". An edit or a delete
 * is saved first with isSynced false, and sendUser() or deleteUserConveyan() settles it through
 * updateUserSync() once the backend accepts it. Until then resendPendingUsers() finds it again,
 * and isUploaded tells it whether the backend already has the user. secretsToSend runs alongside:
 * updateUser() sets it for a new password or PIN, sendUser() clears it and updateUserFromDB()
 * respects it. Coroutines that wait for a request check their OwnerGuard before they go on using
 * the bloc.
 */
#include "blocs/user_bloc.h"
#include "blocs/owner_guard.h"

#include "blocs/permission_grants.h"

#include "backend/http_client.h"
#include "backend/in_flight.h"
#include "blocs/current_records.h"
#include "blocs/screen_context.h"
#include "models/company.h"
#include "models/user.h"
#include "platform/analytics.h"
#include "store/box.h"

#include <QUuid>

namespace {

// The backend must receive the clear password and PIN; writeThrough logs such a form by path and
// status only. Secrets go only when they were set on this till and the backend has not taken them
// yet: a stored password or PIN that came from the backend is never sent back. A secret that is
// empty or cannot be read here is left out, so the backend keeps its own rather than "null".
FormFields userForm(const User& user, bool withSecrets)
{
    // sendUser() also compares the pairs of two such forms to see whether a record changed, so a
    // field left out here is neither sent nor noticed as a change. A missing `live` goes out as
    // "0".
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), user.guid)
        .addOrNull(QStringLiteral("cguid"), user.cguid)
        .addOrNull(QStringLiteral("fname"), user.fname)
        .addOrNull(QStringLiteral("sname"), user.sname)
        .addOrNull(QStringLiteral("email"), user.email)
        .addIfSet(QStringLiteral("password"), withSecrets ? user.password.plain() : std::nullopt)
        .addIfSet(QStringLiteral("login_pin"), withSecrets ? user.pin.plain() : std::nullopt)
        .add(QStringLiteral("live"), user.live.value_or(false) ? QStringLiteral("1") : QStringLiteral("0"));
    return form;
}

} // namespace

UserBloc::UserBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
{
    _init();
}

UserBloc::~UserBloc() = default;

void UserBloc::_init()
{
    m_userBox = bindBox(QStringLiteral("userBox"));
    m_companyBox = bindBox(QStringLiteral("companyBox"));
    notify();
}

// Adds the record as it stands, without setting any sync flag or notifying. A failure is only
// logged.
QCoro::Task<void> UserBloc::createUser(std::shared_ptr<User> user)
{
    try {
        m_userBox->add(user);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating user: "), e);
    }
    co_return;
}

// Saves an edit made on the till; sending it is a separate step. An empty password, or a missing
// or empty PIN, means "unchanged", so this method cannot clear either one. With an empty password
// and a new PIN only the PIN is replaced, and secretsToSend is set all the same.
QCoro::Task<void> UserBloc::updateUser(std::shared_ptr<User> user, QString fname, QString sname, QString email,
    QString password, bool live, std::optional<QString> pin)
{
    try {
        user->fname = fname;
        user->sname = sname;
        user->email = email;
        user->live = live;
        bool newSecret = false;
        if (!password.isEmpty()) {
            user->password = SecretText(password);
            newSecret = true;
        }
        if (pin && !pin->isEmpty()) {
            user->pin = SecretText(*pin);
            newSecret = true;
        }
        // Kept with the record: a restart before the upload pass still sends it.
        if (newSecret)
            user->secretsToSend = true;
        user->createdAt = QDateTime::currentDateTime();
        // This version is not on the backend until a write-through of it succeeds.
        user->isSynced = false;
        user->save();
        AnalyticsService::logEvent(QStringLiteral("user_updated"));
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating user: "), e);
    }
    co_return;
}

// Writes downloaded values without looking at isSynced, so a caller that wants to keep a pending
// edit must not pass that record. It neither changes the sync flags nor notifies.
QCoro::Task<void> UserBloc::updateUserFromDB(
    std::shared_ptr<User> user, QString fname, QString sname, QString email, QString password, QString pin, bool live)
{
    try {
        user->fname = fname;
        user->sname = sname;
        user->email = email;
        // A secret set here that the backend has not taken is newer than the backend's.
        if (!user->secretsToSend.value_or(false)) {
            // The two secrets treat empty input differently: an empty password keeps the stored
            // one, while an empty PIN clears it.
            if (!password.isEmpty())
                user->password = SecretText(password);
            user->pin = pin.isEmpty() ? SecretText() : SecretText(pin);
        }
        user->live = live;
        user->createdAt = QDateTime::currentDateTime();
        user->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating user: "), e);
    }
    co_return;
}

// userForm() carries no image path, so there is nothing to upload and isSynced stays as it is.
QCoro::Task<void> UserBloc::updateUserImage(QString url, std::shared_ptr<User> user)
{
    try {
        user->imagePath = url;
        user->updatedAt = QDateTime::currentDateTime();
        user->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating user: "), e);
    }
    co_return;
}

// Being signed in is local state that userForm() does not send, so the record is not marked as
// pending.
QCoro::Task<void> UserBloc::logoutUser(std::shared_ptr<User> user)
{
    try {
        user->isSignedIn = false;
        user->save();
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error signing user out: "), e);
    }
    co_return;
}

// The guid is made here, so the user has its identity before the backend knows of it. Nothing is
// sent yet. A failure is logged and rethrown, so the caller does not have to check for null.
QCoro::Task<std::shared_ptr<User>> UserBloc::createAndRetreiveUser()
{
    try {
        const auto company = currentCompany();
        auto user = std::make_shared<User>(UserFields {
            .guid = QUuid::createUuid().toString(QUuid::WithoutBraces),
            .cguid = guidOr0000(company->guid),
            .live = true,
        });
        m_userBox->add(user);
        AnalyticsService::logEvent(QStringLiteral("user_created"));
        co_return user;
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating user: "), e);
        throw;
    }
}

// Returns whether the backend accepted the request, which is also true when the record changed
// meanwhile and a newer version is still waiting.
QCoro::Task<bool> UserBloc::sendUser(WriteVerb verb, std::shared_ptr<User> user)
{
    const OwnerGuard alive(this);
    // Read before the wait, because updateUser() may set the flag while the request is out.
    const bool withSecrets = user->secretsToSend.value_or(false);
    const FormFields form = userForm(*user, withSecrets);
    // This snapshot includes the secrets even when the form leaves them out, so that a password or
    // PIN typed during the request shows up as a change.
    const QList<QPair<QString, QString>> sent = userForm(*user, true).pairs();
    // Held until this coroutine ends; resendPendingUsers() skips the user meanwhile, which avoids
    // a second request for the same record.
    const in_flight::Mark out(user.get());
    const WriteResult result = co_await writeThrough(*m_client, verb, QStringLiteral("/users"), form);
    if (!alive)
        co_return false;
    // Only the version that was sent counts as taken: what was typed meanwhile goes next time.
    if (result.succeeded && userForm(*user, true).pairs() == sent) {
        // Cleared before updateUserSync(), whose save() then stores it together with the sync
        // flags.
        if (withSecrets)
            user->secretsToSend = std::nullopt;
        co_await updateUserSync(user);
        if (!alive)
            co_return false;
    } else if (result.succeeded && !user->isUploaded) {
        // The record changed during the request: the surname went out as "A" and is now "B", say.
        // isSynced is left alone so that "B" is still sent, but the backend has the user now, so
        // isUploaded makes the next write a PATCH instead of a second POST.
        try {
            user->isUploaded = true;
            user->save();
        } catch (const std::exception& e) {
            logBlocError(QStringLiteral("Error updating user after cloud sync: "), e);
        }
    }
    co_return result.succeeded;
}

// False also for a guid that no user in the box has.
bool UserBloc::hasSecretsToSend(const QString& userGuid) const
{
    for (const auto& user : m_userBox->valuesAs<User>()) {
        if (user->guid == userGuid)
            return user->secretsToSend.value_or(false);
    }
    return false;
}

// The record stays in the box, marked by deletedAt. False can mean that the delete was refused,
// that the local save failed or that the backend has not taken it yet; in the last case the user
// is already deleted on this till.
QCoro::Task<bool> UserBloc::deleteUser(std::shared_ptr<User> user)
{
    const OwnerGuard alive(this);
    if (!mayActOnUser(*user, UserAction::delete_)) {
        qCWarning(lcBlocs).noquote() << QStringLiteral("Delete of user %1 refused: not allowed to the signed-in user")
                                            .arg(user->guid.value_or(QString()));
        co_return false;
    }
    try {
        user->deletedAt = QDateTime::currentDateTime();
        user->live = false;
        // Pending until the backend has taken the delete: the upload pass repeats it, and a
        // download leaves the record as it is meanwhile.
        user->isSynced = false;
        user->save();
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error deleting user: "), e);
        co_return false;
    }
    const bool deleted = co_await deleteUserConveyan(user);
    if (!alive)
        co_return false;
    if (!deleted)
        qCDebug(lcBlocs).noquote() << QStringLiteral("Error deleting in cloud: the delete waits for the next upload");
    co_return deleted;
}

QCoro::Task<bool> UserBloc::insertUserConveyan(std::shared_ptr<User> user)
{
    return sendUser(WriteVerb::post, std::move(user));
}

QCoro::Task<bool> UserBloc::updateUserConveyan(std::shared_ptr<User> user)
{
    return sendUser(WriteVerb::patch, std::move(user));
}

// Expects deletedAt to be set and saved beforehand, as deleteUser() does; it does not set it
// itself.
QCoro::Task<bool> UserBloc::deleteUserConveyan(std::shared_ptr<User> user)
{
    const OwnerGuard alive(this);
    const auto client = createPerformanceHttpClient();
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), user->guid);
    const in_flight::Mark out(user.get());
    const WriteResult result = co_await writeThrough(*client, WriteVerb::delete_, QStringLiteral("/users"), form);
    if (!alive)
        co_return false;
    const bool done = result.succeeded;
    // Without a valid deletedAt the record is not a deleted one, and the accepted request must not
    // mark its present state as synced.
    if (done && user->deletedAt.isValid())
        co_await updateUserSync(user);
    if (!alive)
        co_return false;
    co_return done;
}

// Does not check anything itself: the caller must know that the record as it stands now needs no
// further request. Setting isSynced takes it out of the reach of resendPendingUsers().
QCoro::Task<void> UserBloc::updateUserSync(std::shared_ptr<User> user)
{
    try {
        user->isUploaded = true;
        user->isSynced = true;
        user->save();
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating user after cloud sync: "), e);
    }
    co_return;
}

// Sends one user at a time and waits for each reply; a failed one keeps isSynced false and is
// tried again on the next call. The result counts accepted requests only. With a new user that is
// accepted, an edit that fails and a deleted user the backend never had, it is 1.
QCoro::Task<int> UserBloc::resendPendingUsers()
{
    const OwnerGuard alive(this);
    int sent = 0;
    for (const auto& user : m_userBox->valuesAs<User>()) {
        // One whose own write is out is answered by it.
        if (user->isSynced || !user->guid || user->guid->isEmpty() || in_flight::isOut(user.get()))
            continue;
        bool ok = false;
        if (user->deletedAt.isValid()) {
            // A user deleted before the backend ever had it has nothing to delete there.
            if (user->isUploaded)
                ok = co_await deleteUserConveyan(user);
            else
                co_await updateUserSync(user);
            if (!alive)
                co_return {};
        } else {
            // isUploaded decides the verb: PATCH for a user the backend has confirmed before, POST
            // for one it has not.
            ok = co_await sendUser(user->isUploaded ? WriteVerb::patch : WriteVerb::post, user);
            if (!alive)
                co_return {};
        }
        if (ok)
            ++sent;
    }
    co_return sent;
}

// The form holds only the signed-in user's cguid. `context` may be null: the request still goes
// out, just without a message. A failure shows nothing here, so the caller has to act on the false
// result.
QCoro::Task<bool> UserBloc::shareSupportLoginConveyan(std::shared_ptr<ScreenContext> context)
{
    const OwnerGuard alive(this);
    const auto user = currentUser();
    FormFields form;
    form.addOrNull(QStringLiteral("cguid"), user->cguid);
    const WriteResult result
        = co_await writeThrough(*m_client, WriteVerb::post, QStringLiteral("/support_login"), form);
    if (!alive)
        co_return false;
    if (result.succeeded && context)
        context->showToast(QStringLiteral("Sign-in details have been securely shared with Tuvane Support."),
            QStringLiteral("Temporary Access Shared Successfully"), ScreenToastKind::success);
    co_return result.succeeded;
}
