#pragma once

#include "config/flavor.h"

#include <QString>
#include <QUrl>

// The running version, the same text the user menu and the update check show.
inline constexpr const char* kAppVersion = "1.83.1";

// The release server of a flavour: the environment variable TUVANE_RELEASE_URL when set (demo and
// tests), else the setting "releases/<flavour>Url", else the built-in default. Plain http is
// accepted only for loopback.
QString releaseBaseUrl(Flavor flavor);
inline QString releaseBaseUrl()
{
    return releaseBaseUrl(activeFlavor());
}
// The release server followed by "/releases/metadata.json".
QString releaseMetadataUrl();

// The name an installer must be signed with before it is started (setting "releases/publisher").
QString installerPublisher();

// The publisher's pages and the support address, each a setting with a built-in default.
QUrl termsOfServiceUrl();
QUrl privacyPolicyUrl();
QString supportEmailAddress();
// A new e-mail to support with the subject "Tuvane Support:".
QUrl supportEmailUri();
