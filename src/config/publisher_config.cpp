/*
 * Supplies the release server, the installer's publisher name, the publisher's pages and the
 * support address, each from a setting with a built-in default. The release server can also come
 * from an environment variable, and its configured addresses must pass the same test as backend
 * addresses. Settings are read anew on each call, so a changed value counts from the next call on.
 */
#include "config/publisher_config.h"

#include "config/backend_config.h"

#include <QLoggingCategory>
#include <QSettings>
#include <QUrlQuery>

Q_LOGGING_CATEGORY(lcPublisherConfig, "tuvane.config")

namespace {

struct FlavorRelease
{
    Flavor flavor;
    const char* settingKey;
    const char* defaultUrl;
};

constexpr FlavorRelease kReleases[] = {
    {Flavor::production, "releases/productionUrl", "https://releases.tuvane.app"},
    {Flavor::qa, "releases/qaUrl", "https://qa-releases.tuvane.app"},
};

constexpr const char* kPublisherSite = "https://www.tuvane.app";

// A setting that is present but empty counts as absent, so clearing a value brings the default
// back.
QString publisherSetting(const char* key, const QString& fallback)
{
    const QString value = QSettings().value(QLatin1String(key)).toString();
    return value.isEmpty() ? fallback : value;
}

QString trimReleaseSlashes(QString url)
{
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    return url;
}

// A configured address is taken only when it is safe to fetch from.
std::optional<QString> acceptableReleaseUrl(const QString& url, const char* source)
{
    if (url.isEmpty())
        return std::nullopt;
    if (isAcceptableBackendUrl(QUrl(url)))
        return trimReleaseSlashes(url);
    qCWarning(lcPublisherConfig).noquote() << "Ignoring" << source << ": plain http is allowed only for loopback";
    return std::nullopt;
}

} // namespace

QString releaseBaseUrl(Flavor flavor)
{
    // Starting at the first row makes production the answer for a flavour that has no row.
    const FlavorRelease* row = &kReleases[0];
    for (const auto& candidate : kReleases) {
        if (candidate.flavor == flavor)
            row = &candidate;
    }
    if (auto url = acceptableReleaseUrl(qEnvironmentVariable("TUVANE_RELEASE_URL"), "TUVANE_RELEASE_URL"))
        return *url;
    if (auto url = acceptableReleaseUrl(QSettings().value(QLatin1String(row->settingKey)).toString(), row->settingKey))
        return *url;
    return QString::fromLatin1(row->defaultUrl);
}

QString releaseMetadataUrl()
{
    return releaseBaseUrl() + QStringLiteral("/releases/metadata.json");
}

QString installerPublisher()
{
    return publisherSetting("releases/publisher", QStringLiteral("Tuvane (Pty) Ltd"));
}

QUrl termsOfServiceUrl()
{
    return QUrl(publisherSetting("publisher/termsUrl", QString::fromLatin1(kPublisherSite) + "/terms-and-conditions/"));
}

QUrl privacyPolicyUrl()
{
    return QUrl(publisherSetting("publisher/privacyUrl", QString::fromLatin1(kPublisherSite) + "/privacy-policy/"));
}

QString supportEmailAddress()
{
    return publisherSetting("publisher/supportEmail", QStringLiteral("support@tuvane.app"));
}

QUrl supportEmailUri()
{
    QUrl uri;
    uri.setScheme(QStringLiteral("mailto"));
    // A mailto address has no host part, so the whole e-mail address goes in as the path.
    uri.setPath(supportEmailAddress());
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("subject"), QStringLiteral("Tuvane Support:"));
    uri.setQuery(query);
    return uri;
}
