#include "rules/payment_money.h"

#include "rules/typed_number.h"

#include <QLocale>

namespace money {

QString text(qint64 cents)
{
    const qint64 whole = std::llabs(cents);
    return QStringLiteral("%1%2.%3")
        .arg(cents < 0 ? QStringLiteral("-") : QString())
        .arg(whole / 100)
        .arg(whole % 100, 2, 10, QLatin1Char('0'));
}

qint64 parseCents(const QString& text, bool* ok)
{
    // As every amount field reads it; beyond what a till takes in one amount is no amount.
    const std::optional<double> value = readTypedNumber(text, {-99'999'999.99, 99'999'999.99, 15}).value;
    if (ok)
        *ok = value.has_value();
    return value ? cents(*value) : 0;
}

QString cardAmountText(qint64 cents)
{
    QString digits = text(cents);
    digits.remove(QLatin1Char('.'));
    return digits;
}

} // namespace money
