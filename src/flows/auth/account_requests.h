#pragma once

#include "backend/http_client.h"

#include <QString>
#include <qcoro/qcorotask.h>

// What the sign-up form sends, each text as typed.
struct SignUpForm
{
    QString firstName;
    QString lastName;
    QString businessName;
    QString phoneNumber;
    QString email;
    QString password;
};

// POST "/signup" as a form. Redirects are not followed: the backend's 301 ("account exists") is
// the answer. Logs "API call status: <code>"; a request without an answer throws TransportError.
QCoro::Task<HttpResponse> postSignUp(PerformanceHttpClient& client, SignUpForm form);

// POST "/reset_password_email" with the one field "email". Logs the status only: the reply of a
// user endpoint is never written out. A request without an answer throws TransportError.
QCoro::Task<HttpResponse> postPasswordResetEmail(PerformanceHttpClient& client, QString email);
