#pragma once

#include "config/flavor.h"

#include <QString>
#include <QUrl>
#include <optional>

// The backend's base address for a flavour: the environment variable TUVANE_BACKEND_URL when set
// (demo and tests), else the setting "backend/<flavour>Url", else the built-in default. The
// address of a request is the base address with the path appended.
QString backendBaseUrl(Flavor flavor);
inline QString backendBaseUrl()
{
    return backendBaseUrl(activeFlavor());
}

// Why the backend address given for a flavour (TUVANE_BACKEND_URL, else the setting) is refused,
// or nothing when none is given or it is acceptable. The till does not start against a refused
// address: it never falls back to another backend without a word.
std::optional<QString> refusedBackendAddress(Flavor flavor);

// Plain http is accepted only for loopback; anything else must be https.
bool isAcceptableBackendUrl(const QUrl& url);
bool isLoopbackHost(const QString& host);
