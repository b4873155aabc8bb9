#pragma once

// The rules of the card-terminal settings form, without the form: the scheme that goes with each
// client type, the defaults it stores, and the order it saves in.

#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace CardTerminalForm {

struct Choice
{
    QString value;
    QString label;
};
// "WS" (HttpServer) and "WSS" (WebSocketServer), in this order.
const QList<Choice>& clientTypes();
const QStringList& currencies();

// The settings with a default, in the order the form stores them when they are missing or empty.
const QList<QPair<QString, QString>>& storedDefaults();
// The default the form shows for a key without a record; empty for the address and the numbers.
QString shownDefault(const QString& key);
// The nine keys in the order Save writes them.
const QStringList& saveOrder();

// The address after choosing a client type: a bare scheme when it has none, else the scheme of the
// other type swapped for this type's ("https://…" becomes "wss://…" for "WSS").
QString addressForClientType(const QString& clientType, const QString& address);
// The warning when the address field loses focus; none when the scheme fits.
std::optional<QString> focusWarning(const QString& clientType, const QString& address);

struct SaveCheck
{
    bool ok = true;
    QString message; // "URL must start with …"
    QString correctedAddress;
};
SaveCheck checkBeforeSave(const QString& clientType, const QString& address);

// An address whose card traffic would travel unencrypted to a host that is not loopback.
bool needsInsecureConsent(const QString& address);

} // namespace CardTerminalForm
