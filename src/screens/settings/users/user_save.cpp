/*
 * Holds the steps of the user editor that need no form: the check for a duplicate e-mail, the
 * save, the password-reset request and the discarding of an unsent user. saveEditedUser() writes
 * to the till's store first and to the backend afterwards, so a failed connection leaves the user
 * and the grants stored. Its outcome tells the editor which message to show. The widgets are
 * passed as QPointers and tested after each wait that comes before their use.
 */
#include "screens/settings/users/user_save.h"

#include "backend/http_client.h"
#include "backend/write_through.h"
#include "blocs/permission_grants.h"
#include "blocs/service_registry.h"
#include "blocs/user_bloc.h"
#include "blocs/user_permission_bloc.h"
#include "components/v_toast_error.h"
#include "models/user.h"
#include "screens/settings/users/permissions_editor.h"
#include "store/box.h"

#include <QDebug>
#include <QWidget>

// Only active users who are not deleted block an address; one whose status was never set does not.
// The user is told apart from the others by guid, so keeping one's own address is no conflict.
bool isEmailTakenByOther(const User& user, const QString& email)
{
    const QString own = user.guid.value_or(QString());
    for (const auto& other : service<UserBloc>().userBox()->valuesAs<User>()) {
        if (other->guid.value_or(QString()) == own || !other->live.value_or(false) || other->deletedAt.isValid())
            continue;
        if (other->email.value_or(QString()) == email)
            return true;
    }
    return false;
}

QCoro::Task<UserSaveOutcome> saveEditedUser(
    std::shared_ptr<User> user, UserFormValues values, QPointer<PermissionsEditor> permissions)
{
    UserBloc& users = service<UserBloc>();
    // Read before any write, so the choice between insert and update further down rests on the
    // state at the start.
    const bool isNew = !user->isUploaded;
    // Read at the moment of saving: the grants may have changed while the editor was open.
    if (user->isInBox()
        && (!mayActOnUser(*user, UserAction::edit)
            || (!values.live && user->live.value_or(true) && !mayActOnUser(*user, UserAction::deactivate))))
        co_return UserSaveOutcome::notAllowed;
    // Skipped when a save is repeated after a failed send, since the user is in the store by then.
    if (!user->isInBox())
        co_await users.createUser(user);
    if (values.imagePath)
        user->imagePath = values.imagePath;
    co_await users.updateUser(user, values.fname, values.sname, values.email, values.password, values.live, values.pin);
    // The grants live inside the permissions block, so without it there is nothing to commit. The
    // values written above stay in the store.
    if (!permissions)
        co_return UserSaveOutcome::abandoned;
    if (!user->isInBox())
        co_return UserSaveOutcome::notStored;
    QSet<QString> removed = co_await permissions->grants().commit();
    // Queued before the user's write: whatever becomes of it, the grants as saved here are what
    // the backend is to hold, and no download brings back a grant taken away.
    service<UserPermissionBloc>().queueUserPermissions(user, std::move(removed));
    const bool sent = isNew ? co_await users.insertUserConveyan(user) : co_await users.updateUserConveyan(user);
    // The grants need the user on the backend; while it is not there they wait for the upload pass.
    bool grantsSent = false;
    // Both writes must succeed for `saved`: a user sent without the grants still counts as
    // notSent.
    if (sent)
        grantsSent = co_await service<UserPermissionBloc>().saveUserPermissions(user);
    co_return sent&& grantsSent ? UserSaveOutcome::saved : UserSaveOutcome::notSent;
}

QCoro::Task<void> sendPasswordResetEmail(QString email, QPointer<QWidget> screen)
{
    const auto client = createPerformanceHttpClient();
    FormFields form;
    form.add(QStringLiteral("email"), email);
    const WriteResult result
        = co_await writeThrough(*client, WriteVerb::post, QStringLiteral("/reset_password_email"), form);
    if (!screen)
        co_return;
    if (result.statusCode == 200) {
        VToastError::showSuccessToast(screen,
            QStringLiteral("The email has instructions on how to to reset the password."),
            QStringLiteral("Password Reset Email Sent Successfully"));
    } else {
        VToastError::showToast(screen,
            result.statusCode == 404
                ? QStringLiteral("We can't find an account matching the email provided, please try again.")
                : QStringLiteral("Something went wrong, please try again."),
            QStringLiteral("An error occurred"), {.type = VToastType::error});
    }
}

// A failed delete is logged and goes no further, so the caller can still leave the editor.
void discardUnsentUser(User& user)
{
    if (user.isUploaded)
        return;
    try {
        if (user.isInBox())
            user.delete_();
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Error discarding user: %1").arg(QString::fromUtf8(e.what()));
    }
}
