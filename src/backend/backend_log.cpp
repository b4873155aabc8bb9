/*
 * Helps callers decide what may reach the log. Two checks tell whether a request's form or query
 * has a secret key, two more classify a reply by the end of its path, and withoutQueries strips
 * query strings out of error text. These functions only answer or transform, so the caller has to
 * act on the result before it logs. A new secret field or private endpoint is added to the lists
 * at the top.
 */
#include "backend/backend_log.h"
#include "backend/sync_log.h"

#include <QRegularExpression>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcBackend, "tuvane.backend")
Q_LOGGING_CATEGORY(lcSync, "tuvane.sync")

namespace {

// Keys of the backend's vocabulary that hold secrets.
const QStringList kSecretKeys = {
    QStringLiteral("password"),
    QStringLiteral("new_password"),
    QStringLiteral("old_password"),
    QStringLiteral("confirm_password"),
    QStringLiteral("pin"),
    QStringLiteral("login_pin"),
    QStringLiteral("manager_pin"),
    QStringLiteral("otp"),
    QStringLiteral("code"),
    QStringLiteral("mfa_code"),
    QStringLiteral("totp"),
    QStringLiteral("secret"),
    QStringLiteral("card_number"),
    QStringLiteral("pan"),
    QStringLiteral("cvv"),
    QStringLiteral("cvc"),
    QStringLiteral("expiry"),
    QStringLiteral("track2"),
};

// Paths whose replies describe users or sign-ins.
const QStringList kPrivateReplyPaths = {
    QStringLiteral("/users"),
    QStringLiteral("/authenticate"),
    QStringLiteral("/pin-login"),
    QStringLiteral("/mfalogin"),
    QStringLiteral("/signup"),
    QStringLiteral("/reset_password_email"),
    QStringLiteral("/support_login"),
    QStringLiteral("/managerpins"),
};

// Paths whose replies describe customers, suppliers and the documents made out to them.
const QStringList kPersonalReplyPaths = {
    QStringLiteral("/communities"),
    QStringLiteral("/supplierorder"),
    QStringLiteral("/supplierorderlines"),
    QStringLiteral("/receiving-supplier-order"),
    QStringLiteral("/process-order"),
};

bool isSecretKey(const QString& key)
{
    // Case is ignored, and the two suffixes catch keys the list does not name: "Admin_PIN" becomes
    // "admin_pin" and matches, while "shipping" does not.
    const QString lower = key.toLower();
    return kSecretKeys.contains(lower) || lower.endsWith(QLatin1String("_password"))
        || lower.endsWith(QLatin1String("_pin"));
}

} // namespace

bool carriesSecrets(const FormFields& fields)
{
    for (const auto& pair : fields.pairs()) {
        if (isSecretKey(pair.first))
            return true;
    }
    return false;
}

bool carriesSecrets(const QUrl& url)
{
    const QUrlQuery query(url);
    for (const auto& item : query.queryItems()) {
        if (isSecretKey(item.first))
            return true;
    }
    return false;
}

bool isPrivateReplyPath(const QString& path)
{
    for (const QString& privatePath : kPrivateReplyPaths) {
        // The slash that starts each entry makes the match begin at a path segment: "/v1/users"
        // matches "/users", "/superusers" does not.
        if (path.endsWith(privatePath))
            return true;
    }
    return false;
}

bool isPersonalReplyPath(const QString& path)
{
    for (const QString& personal : kPersonalReplyPaths) {
        if (path.endsWith(personal))
            return true;
    }
    return false;
}

QString withoutQueries(QString text, const QUrl& url)
{
    if (url.hasQuery()) {
        // The exact address goes first, in readable and in encoded form: the readable form can
        // hold decoded spaces, at which the pattern below would stop.
        const QString bare = url.toString(QUrl::RemoveQuery);
        text.replace(url.toString(), bare);
        text.replace(QString::fromUtf8(url.toEncoded()), bare);
    }
    // Catches other web addresses in the text. The query is cut up to a "#" or white space, so an
    // address ending in "path?a=1#top" then ends in "path#top".
    static const QRegularExpression queryInAddress(QStringLiteral("((?:https?)://[^\\s?#]*)\\?[^\\s#]*"));
    text.replace(queryInAddress, QStringLiteral("\\1"));
    return text;
}
