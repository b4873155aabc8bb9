/*
 * Finds the backend address for a flavour and judges whether a given address may be used.
 * backendBaseUrl() tries the environment variable, then the flavour's setting, then the built-in
 * default, and skips a refused address with a logged warning. refusedBackendAddress() looks at the
 * same sources in the same order but returns the reason for the refusal, so a caller can stop
 * before the fallback happens. Both rest on isAcceptableBackendUrl().
 */
#include "config/backend_config.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcConfig, "tuvane.config")

namespace {

struct FlavorBackend
{
    Flavor flavor;
    const char* settingKey;
    const char* defaultUrl;
};

constexpr FlavorBackend kBackends[] = {
    {Flavor::production, "backend/productionUrl", "https://api.tuvane.app"},
    {Flavor::qa, "backend/qaUrl", "https://qa-api.tuvane.app"},
};

// A flavour without a row gets the first one, so production has to stay at the top of kBackends.
const FlavorBackend& backendOf(Flavor flavor)
{
    for (const auto& row : kBackends) {
        if (row.flavor == flavor)
            return row;
    }
    return kBackends[0];
}

QString withoutTrailingSlash(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

} // namespace

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool isAcceptableBackendUrl(const QUrl& url)
{
    // The host test catches text that parses but names no server: "localhost:8080" is read as
    // scheme "localhost" with path "8080", so its host is empty.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    return url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
}

std::optional<QString> refusedBackendAddress(Flavor flavor)
{
    const auto refusal = [](const QString& where, const QString& address) {
        const QUrl url(address);
        const QString why = !url.isValid() || url.host().isEmpty()
            ? QStringLiteral("it is not an address")
            : (url.scheme() == QLatin1String("http")
                    ? QStringLiteral("plain http is allowed only for a loopback address")
                    : QStringLiteral("only https is allowed"));
        // User info and query are cut so that credentials in the address do not appear in the
        // message. One arg() call fills all three places, so a "%2F" inside the address is not
        // taken for a placeholder.
        return QStringLiteral("The backend address %1 given in %2 is refused: %3. Give an https address, or "
                              "remove it to use the built-in one.")
            .arg(url.toString(QUrl::RemoveUserInfo | QUrl::RemoveQuery), where, why);
    };
    // A non-empty variable decides alone: when it is acceptable, a bad setting is not reported,
    // since backendBaseUrl() would not get as far as reading it.
    const QString override = qEnvironmentVariable("TUVANE_BACKEND_URL");
    if (!override.isEmpty())
        return isAcceptableBackendUrl(QUrl(override))
            ? std::nullopt
            : std::optional<QString>(refusal(QStringLiteral("TUVANE_BACKEND_URL"), override));
    const FlavorBackend& row = backendOf(flavor);
    const QString configured = QSettings().value(QLatin1String(row.settingKey)).toString();
    if (!configured.isEmpty() && !isAcceptableBackendUrl(QUrl(configured)))
        return refusal(QStringLiteral("the setting ") + QLatin1String(row.settingKey), configured);
    return std::nullopt;
}

QString backendBaseUrl(Flavor flavor)
{
    const FlavorBackend& row = backendOf(flavor);
    const QString override = qEnvironmentVariable("TUVANE_BACKEND_URL");
    if (!override.isEmpty()) {
        if (isAcceptableBackendUrl(QUrl(override)))
            return withoutTrailingSlash(override);
        qCWarning(lcConfig).noquote() << "Ignoring TUVANE_BACKEND_URL: plain http is allowed only for loopback";
    }
    const QString configured = QSettings().value(QLatin1String(row.settingKey)).toString();
    if (!configured.isEmpty()) {
        if (isAcceptableBackendUrl(QUrl(configured)))
            return withoutTrailingSlash(configured);
        qCWarning(lcConfig).noquote() << "Ignoring setting" << row.settingKey
                                      << ": plain http is allowed only for loopback";
    }
    return QString::fromLatin1(row.defaultUrl);
}
