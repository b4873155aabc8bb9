#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <optional>

class GeneralSettingBloc;

// The card terminal's general settings as the card client and the advice queue read them. A value
// is that of the key's record as stored: none when there is no record or it holds no value, and an
// empty value stays empty.
struct CardTerminalSettings
{
    std::optional<QString> merchantId;
    std::optional<QString> terminalId;
    std::optional<QString> url;
    std::optional<QString> timeout;
    std::optional<QString> clientType;
    std::optional<QString> currencyName;
    std::optional<QString> authApproveCodes;
    std::optional<QString> authReverseCodes;
    std::optional<QString> adviceApproveCodes;
    // Plain ws:// or http:// to a host that is not loopback, allowed by the user on purpose.
    bool allowInsecure = false;

    static CardTerminalSettings read(const GeneralSettingBloc& settings);

    // The merchant number padded on the right with blanks to 15 characters (a longer one whole).
    QString paddedMerchantId() const;
    // The terminal number, or "null" when missing.
    QString terminalIdText() const;
    // A whole number of milliseconds, or none.
    std::optional<int> timeoutMs() const;
    bool usesWebSocket() const { return clientType == QStringLiteral("WSS"); }
};

// The general setting that allows plain card traffic to a host that is not loopback.
inline constexpr const char* kCardAllowInsecureKey = "vuvez_allow_insecure";

// The merchant number as the card service and the advice download want it.
QString padMerchantId(const QString& merchantId);

// A response-code list: the text split at every comma, compared exactly (blanks belong to codes).
bool codeListContains(const std::optional<QString>& list, const QString& code);
