/*
 * Decides which address scheme fits a client type and supplies the fixed choices, defaults and
 * save order, as functions that keep no state of their own. The address rules turn on one
 * comparison: "WSS" goes with ws and wss addresses, every other value with http and https. An
 * address can be adapted when the type changes, warned about when the field loses focus, and
 * checked again before saving.
 */
#include "flows/card_terminal/card_terminal_form.h"

#include "config/backend_config.h"
#include "platform/card_terminal_transport.h"

#include <QStringList>
#include <QUrl>

namespace CardTerminalForm {

namespace {

QString wantedPrefix(const QString& clientType)
{
    return clientType == QLatin1String("WSS") ? QStringLiteral("ws") : QStringLiteral("http");
}

bool hasWrongScheme(const QString& clientType, const QString& address)
{
    return clientType == QLatin1String("WSS") ? address.startsWith(QLatin1String("http"))
                                              : address.startsWith(QLatin1String("ws"));
}

} // namespace

// The stored value "WS" belongs to the HTTP server and so to http addresses; the web socket type
// is "WSS".
const QList<Choice>& clientTypes()
{
    static const QList<Choice> types {{QStringLiteral("WS"), QStringLiteral("HttpServer")},
        {QStringLiteral("WSS"), QStringLiteral("WebSocketServer")}};
    return types;
}

const QStringList& currencies()
{
    static const QStringList list {QStringLiteral("ZAR"), QStringLiteral("NAM"), QStringLiteral("BWP")};
    return list;
}

const QList<QPair<QString, QString>>& storedDefaults()
{
    static const QList<QPair<QString, QString>> defaults {
        {QStringLiteral("vuvez_timeout"), QStringLiteral("60000")},
        {QStringLiteral("vuvez_auth_approve_codes"), QStringLiteral("00,08,10,11,16")},
        {QStringLiteral("vuvez_auth_reverse_codes"), QStringLiteral("68")},
        {QStringLiteral("vuvez_adv_approve_codes"), QStringLiteral("00,25")},
        {QStringLiteral("vuvez_currency_code"), QStringLiteral("ZAR")},
        {QStringLiteral("vuvez_client_type"), QStringLiteral("WSS")},
    };
    return defaults;
}

QString shownDefault(const QString& key)
{
    for (const auto& [name, value] : storedDefaults()) {
        if (name == key)
            return value;
    }
    // Of the saved keys, merchant_id, terminal_id and vuvez_url end up here, as they have no
    // default.
    return {};
}

const QStringList& saveOrder()
{
    static const QStringList order {QStringLiteral("merchant_id"), QStringLiteral("terminal_id"),
        QStringLiteral("vuvez_url"), QStringLiteral("vuvez_timeout"), QStringLiteral("vuvez_auth_approve_codes"),
        QStringLiteral("vuvez_auth_reverse_codes"), QStringLiteral("vuvez_adv_approve_codes"),
        QStringLiteral("vuvez_currency_code"), QStringLiteral("vuvez_client_type")};
    return order;
}

QString addressForClientType(const QString& clientType, const QString& address)
{
    const bool webSocket = clientType == QLatin1String("WSS");
    const QString bare = webSocket ? QStringLiteral("ws://") : QStringLiteral("http://");
    if (address.isEmpty())
        return bare;
    // Text with neither prefix is not kept: "till:8080" is replaced by the bare scheme.
    if (!address.startsWith(QLatin1String("http")) && !address.startsWith(QLatin1String("ws")))
        return bare;
    if (webSocket && address.startsWith(QLatin1String("http")))
        return QStringLiteral("ws") + address.mid(4);
    if (!webSocket && address.startsWith(QLatin1String("ws")))
        return QStringLiteral("http") + address.mid(2);
    return address;
}

std::optional<QString> focusWarning(const QString& clientType, const QString& address)
{
    if (!hasWrongScheme(clientType, address.trimmed()))
        return std::nullopt;
    return QStringLiteral("URL should start with '%1://' for the selected client type.").arg(wantedPrefix(clientType));
}

// A fitting address gives the default result, ok with both texts empty. Otherwise the corrected
// address is only offered in the result, and using it is left to the caller.
SaveCheck checkBeforeSave(const QString& clientType, const QString& address)
{
    if (!hasWrongScheme(clientType, address))
        return {};
    SaveCheck check;
    check.ok = false;
    check.message
        = QStringLiteral("URL must start with '%1://' for the selected client type.").arg(wantedPrefix(clientType));
    check.correctedAddress = clientType == QLatin1String("WSS") ? QStringLiteral("ws") + address.mid(4)
                                                                : QStringLiteral("http") + address.mid(2);
    return check;
}

bool needsInsecureConsent(const QString& address)
{
    const QUrl url(address.trimmed());
    return isPlainCardScheme(url) && !url.host().isEmpty() && !isLoopbackHost(url.host());
}

} // namespace CardTerminalForm
