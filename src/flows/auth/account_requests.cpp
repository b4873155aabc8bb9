/*
 * Posts the sign-up form and the password reset request. Each coroutine fills its fields, awaits
 * the client's answer, logs the status code and returns the whole response whatever the status, so
 * telling success from failure is left to the caller.
 */
#include "flows/auth/account_requests.h"

#include "flows/auth/sign_in_flow.h"

// The form is taken by value so that the coroutine owns its copy while suspended. The client is
// only a reference and must outlive the task; the same holds for postPasswordResetEmail().
QCoro::Task<HttpResponse> postSignUp(PerformanceHttpClient& client, SignUpForm form)
{
    FormFields fields;
    fields.add(QStringLiteral("fname"), form.firstName)
        .add(QStringLiteral("sname"), form.lastName)
        .add(QStringLiteral("company_name"), form.businessName)
        .add(QStringLiteral("cellnumber"), form.phoneNumber)
        .add(QStringLiteral("email"), form.email)
        .add(QStringLiteral("password"), form.password)
        .add(QStringLiteral("os"), QStringLiteral("windows"));
    const HttpHeaders headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    const QUrl url = backendUrl(QStringLiteral("/signup"));
    HttpBody body = fields;
    HttpResponse response = co_await client.post(url, headers, std::move(body));
    authDebug(QStringLiteral("API call status: %1").arg(response.statusCode));
    co_return response;
}

QCoro::Task<HttpResponse> postPasswordResetEmail(PerformanceHttpClient& client, QString email)
{
    FormFields fields;
    fields.add(QStringLiteral("email"), email);
    const QUrl url = backendUrl(QStringLiteral("/reset_password_email"));
    HttpHeaders noHeaders;
    HttpBody body = fields;
    HttpResponse response = co_await client.post(url, std::move(noHeaders), std::move(body));
    authDebug(QStringLiteral("API call status: %1").arg(response.statusCode));
    co_return response;
}
