#pragma once

#include <QString>
#include <cmath>
#include <optional>

// Money on the payment side is summed and compared in whole cents: 10.10 + 20.20 + 30.30 is 60.60
// exactly, and never a hair short of it.
namespace money {

inline qint64 cents(double amount)
{
    return std::llround(amount * 100.0);
}

inline qint64 cents(const std::optional<double>& amount)
{
    return cents(amount.value_or(0.0));
}

inline double amount(qint64 cents)
{
    return double(cents) / 100.0;
}

// Two decimals: "-12.50".
QString text(qint64 cents);

// A typed amount; text that is not a number counts 0 (`ok` says which).
qint64 parseCents(const QString& text, bool* ok = nullptr);

// The amount handed to the card terminal: whole cents as text, "-1250" for a refund of 12.50.
QString cardAmountText(qint64 cents);

} // namespace money
