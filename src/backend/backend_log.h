#pragma once

#include "backend/form_encoding.h"

#include <QLoggingCategory>
#include <QUrl>

Q_DECLARE_LOGGING_CATEGORY(lcBackend)

// True when the query or form carries a password, PIN, second-factor code or card data: such a
// request is logged by its path and status only.
bool carriesSecrets(const FormFields& fields);
bool carriesSecrets(const QUrl& url);
// Reply bodies of user and sign-in endpoints are never written to the log.
bool isPrivateReplyPath(const QString& path);
// Reply bodies that name customers and suppliers (names, e-mails, numbers, addresses): a write's
// log line shows their size in their place.
bool isPersonalReplyPath(const QString& path);

// A transport error's text names the address; the query (which may carry a guid or a secret)
// is removed from it.
QString withoutQueries(QString text, const QUrl& url);
