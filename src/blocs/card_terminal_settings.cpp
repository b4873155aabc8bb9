/*
 * Copies the card terminal's values out of the general settings into a struct of optional texts,
 * so that a missing record stays apart from an empty one. Small helpers then give single values in
 * the form their readers use.
 */
#include "blocs/card_terminal_settings.h"

#include "blocs/general_setting_bloc.h"
#include "models/general_setting.h"

namespace {

std::optional<QString> valueOf(const GeneralSettingBloc& settings, const char* key)
{
    const auto record = settings.findSetting(QString::fromLatin1(key));
    if (!record)
        return std::nullopt;
    return record->value;
}

} // namespace

CardTerminalSettings CardTerminalSettings::read(const GeneralSettingBloc& settings)
{
    CardTerminalSettings s;
    s.merchantId = valueOf(settings, "merchant_id");
    s.terminalId = valueOf(settings, "terminal_id");
    s.url = valueOf(settings, "vuvez_url");
    s.timeout = valueOf(settings, "vuvez_timeout");
    s.clientType = valueOf(settings, "vuvez_client_type");
    s.currencyName = valueOf(settings, "vuvez_currency_code");
    s.authApproveCodes = valueOf(settings, "vuvez_auth_approve_codes");
    s.authReverseCodes = valueOf(settings, "vuvez_auth_reverse_codes");
    s.adviceApproveCodes = valueOf(settings, "vuvez_adv_approve_codes");
    // An optional equals a text when it holds exactly that text, so a missing record, an empty
    // value or "true" all leave this false.
    s.allowInsecure = valueOf(settings, kCardAllowInsecureKey) == QStringLiteral("1");
    return s;
}

QString padMerchantId(const QString& merchantId)
{
    // A 4-character number gets 11 blanks.
    return merchantId.leftJustified(15, QLatin1Char(' '));
}

QString CardTerminalSettings::paddedMerchantId() const
{
    return padMerchantId(merchantId.value_or(QString()));
}

QString CardTerminalSettings::terminalIdText() const
{
    return terminalId.value_or(QStringLiteral("null"));
}

std::optional<int> CardTerminalSettings::timeoutMs() const
{
    if (!timeout)
        return std::nullopt;
    bool ok = false;
    const int value = timeout->toInt(&ok);
    // "5000" gives 5000 and "0" gives 0, while "1.5", "-1" and an empty text give none.
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

bool codeListContains(const std::optional<QString>& list, const QString& code)
{
    if (!list)
        return false;
    // "00, 10" contains " 10" but not "10".
    return list->split(QLatin1Char(',')).contains(code);
}
