#pragma once

#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class PermissionsEditor;
class QWidget;
class User;

// What a user editor's form holds when its Save has passed the form's own checks.
struct UserFormValues
{
    QString fname;
    QString sname;
    QString email;
    // Trimmed; empty keeps the stored password (and sends none).
    QString password;
    bool live = true;
    std::optional<QString> pin;
    // A picture uploaded from the form, applied with the rest.
    std::optional<QString> imagePath;
};

enum class UserSaveOutcome {
    // The editor went away before the user reached the store.
    abandoned,
    notStored,
    // Refused: the user holds a right the editor lacks, or is the last live holder of "Allow Users"
    // and the save would switch them off. Nothing was changed.
    notAllowed,
    // Stored on this till; the backend did not take the user or its grants, the upload pass resends.
    notSent,
    saved,
};

// Takes a new user the backend never had out of the store (an editor's discard); a user the backend
// has is left alone. Never fails: a store error is logged.
void discardUnsentUser(User& user);

// Another live user of the till already has this e-mail address.
bool isEmailTakenByOther(const User& user, const QString& email);

// The save of the user editors: the form's values go into the user (added to the store at its
// first save), the permission editor's grants are committed, then the user and its grants are
// written through. Grants wait while the backend does not have the user.
QCoro::Task<UserSaveOutcome> saveEditedUser(
    std::shared_ptr<User> user, UserFormValues values, QPointer<PermissionsEditor> permissions);

// POST "/reset_password_email" for the address; the outcome is a toast over `screen` while it is
// still shown. Never fails.
QCoro::Task<void> sendPasswordResetEmail(QString email, QPointer<QWidget> screen);
