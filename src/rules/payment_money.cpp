#include "rules/payment_money.h"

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
    bool parsed = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &parsed);
    const bool usable = parsed && std::isfinite(value);
    if (ok)
        *ok = usable;
    return usable ? cents(value) : 0;
}

QString cardAmountText(qint64 cents)
{
    QString digits = text(cents);
    digits.remove(QLatin1Char('.'));
    return digits;
}

} // namespace money
