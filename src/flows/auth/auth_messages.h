#pragma once

#include <QByteArray>
#include <QString>

// What a refused sign-in, second-factor check, sign-up or reset request tells the user.
struct AuthToast
{
    QString title;
    QString message;
};

// A 429 answer's message: "<reason> (<reason_code>)", else "reason", else a non-null "error", else
// the body as received.
QString rateLimitMessage(const QByteArray& body);

// The toast of a sign-in answer other than 200 ("/authenticate" and "/pin-login").
AuthToast signInFailureToast(int status, const QByteArray& body);
// The toast of a "/mfalogin" answer other than 200.
AuthToast secondFactorFailureToast(int status, const QByteArray& body);

enum class SignUpOutcome { accountCreated, accountExists, failed };
// How a "/signup" answer ends; `message` is set for `failed`.
SignUpOutcome signUpOutcome(int status, const QByteArray& body, QString* message);

// The message of a failed "/reset_password_email" answer.
QString passwordResetFailureMessage(int status);

// Our own words for the cases the backend's answers do not cover.
namespace AuthTexts {
inline const QString errorTitle = QStringLiteral("An error occurred.");
inline const QString noConnection
    = QStringLiteral("We could not reach the Tuvane servers. Please check your internet connection and try again.");
// The server answered, but the till refused its certificate (reason: certificateRefusalText).
inline QString certificateRefused(const QString& reason)
{
    return QStringLiteral("The Tuvane server's certificate was refused: %1. Please check the till's date and time; "
                          "a shop's own certificate authority must be in the system's certificate store.")
        .arg(reason);
}
inline const QString unreadableAnswer
    = QStringLiteral("The server sent an answer we could not read. Please try again in a moment.");
inline const QString userNotOnTill = QStringLiteral(
    "Your account is not on this till yet. Ask a manager to sign in once so that the users are downloaded, "
    "then try again.");
inline const QString noCompany
    = QStringLiteral("This account has no company yet. Please contact support to set up your business.");
inline const QString noSite
    = QStringLiteral("This account has no locations yet. Please add a location in the back office and try again.");
inline const QString tooManyPinTitle = QStringLiteral("Too many attempts.");
QString tooManyPinMessage(int seconds);
inline const QString wipeFailedTitle = QStringLiteral("Could not clear this till.");
} // namespace AuthTexts
