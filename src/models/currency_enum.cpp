/*
 * Holds each currency's name and numeric code in one constant table. The getters index it by enum
 * value, while values() and codeFromName() walk it from the top.
 */
#include "models/currency_enum.h"

namespace {

struct CurrencyRow
{
    CurrencyCode::Value value;
    const char* name;
    const char* code;
};

// In index order.
constexpr CurrencyRow currencyRows[] = {
    {CurrencyCode::ZAR, "ZAR", "710"},
    {CurrencyCode::NAM, "NAM", "516"},
    {CurrencyCode::BWP, "BWP", "072"},
};

const CurrencyRow& rowOf(CurrencyCode::Value value)
{
    // The index is not checked, so the table needs one row for each enumerator, in declaration
    // order: NAM is 1 and reads the second row.
    return currencyRows[int(value)];
}

} // namespace

QList<CurrencyCode> CurrencyCode::values()
{
    QList<CurrencyCode> list;
    for (const CurrencyRow& row : currencyRows)
        list.append(row.value);
    return list;
}

QString CurrencyCode::name() const
{
    return QString::fromLatin1(rowOf(m_value).name);
}

QString CurrencyCode::code() const
{
    return QString::fromLatin1(rowOf(m_value).code);
}

QString CurrencyCode::toString() const
{
    return QStringLiteral("Currency.") + name();
}

QString CurrencyCode::codeFromName(const QString& name)
{
    for (const CurrencyRow& row : currencyRows) {
        if (name == QLatin1String(row.name))
            return QString::fromLatin1(row.code);
    }
    return CurrencyCode(ZAR).code();
}
