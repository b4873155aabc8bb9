#pragma once

#include "blocs/screen_context.h"
#include "flows/auth/pin_backoff.h"
#include "flows/auth/sign_in_services.h"

#include <QLoggingCategory>
#include <QString>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

Q_DECLARE_LOGGING_CATEGORY(lcAuth)

// One line of the sign-in log; for coroutines, whose frames cannot hold the logging macros' locals.
void authDebug(const QString& line);
void authWarning(const QString& line);

class Box;

// What the sign-in flows need of the screen (or modal) that started them. Every call must be safe
// after the screen has gone: the flows run to their end and the screen skips its own updates.
class SignInHost : public ScreenContext
{
public:
    virtual void setBusy(bool busy) = 0;
    // "Continue" closes the dialog and then runs the action; "Cancel" only closes it.
    virtual void showCompanyMismatchDialog(std::function<void()> onContinue) = 0;
    virtual void showMFAModal(const QString& mfaGuid) = 0;
    virtual void showMFASetupModal(const QString& mfaGuid, const QString& provisioningUrl) = 0;
    virtual void showCompanySelectionModal() = 0;
    virtual void showSiteSelectionModal() = 0;
    // Replaces the route on top of the navigator ("/onboarding", "/loading").
    virtual void replaceRoute(const QString& route) = 0;
};

// The three texts of the sign-in screen, exactly as typed.
struct SignInInputs
{
    QString email;
    QString password;
    QString pin;
};

enum class SignInMethod { pin, emailPassword };

// Where a successful answer came from: the sign-in itself, or a second-factor modal (which skips
// the company check and the second-factor step, and never makes a technician).
enum class AnswerSource { signIn, secondFactor };

class SignInFlow
{
public:
    struct Run
    {
        std::shared_ptr<SignInHost> host;
        std::shared_ptr<SignInServices> services;
        PinBackoff* backoff = &PinBackoff::shared();
    };

    // The login the flow sends for these inputs on this till.
    static SignInMethod chooseMethod(SignInServices& services, const SignInInputs& inputs);

    // The request to "/pin-login" or "/authenticate" and its answer.
    static QCoro::Task<void> signIn(Run run, SignInInputs inputs);
    // The second factor's "/mfalogin" and its answer.
    static QCoro::Task<void> verifySecondFactor(Run run, QString code, QString mfaGuid);
    // The steps after a 200 answer.
    static QCoro::Task<void> handleAnswer(
        Run run, boost::json::object answer, AnswerSource source, SignInInputs inputs);
    // Checksums, roles and permissions, then "/onboarding" or "/loading".
    static QCoro::Task<void> finishSignIn(Run run);
    // The site picker's "Continue" once a site is chosen: health check (loading form), then finishSignIn.
    static QCoro::Task<void> completeSiteSelection(Run run);

    // The route after a sign-in: "/onboarding" while the signed-in company has onBoarded 0.
    static QString routeAfterSignIn(SignInServices& services);
    // The start-up check of the sign-in screen: the route to replace it with, or empty to stay.
    static QString startupRoute(SignInServices& services);

    // Steps of finishSignIn before the route: the checksums (both when none are stored, the
    // site's again while the first has no site), roles, permissions, the signed-in user's permissions.
    static QCoro::Task<void> downloadAfterSignIn(SignInServices& services);

    // Clears isSignedIn on every record of the box except `keep`, saving only what changed.
    template<class T> static void clearSignedInExcept(Box& box, const T* keep);
};
