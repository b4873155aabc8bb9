#include "resources/pdfs/data/document_lookups.h"

#include "models/community.h"
#include "models/user.h"

#include <cmath>

namespace document_lookups {

QString cashierName(const User& cashier)
{
    return cashier.fname.value_or(QStringLiteral("Unknown Cashier")) + QLatin1Char(' ') + cashier.sname.value_or(QString());
}

QString contactName(const Community& customer)
{
    return customer.fname.value_or(QString()) + QLatin1Char(' ') + customer.sname.value_or(QString());
}

QString twoDecimals(double value)
{
    // Rounded to cents first, so that a tiny negative value never prints as "-0.00".
    double cents = std::round(value * 100) / 100;
    if (cents == 0)
        cents = 0;
    return QString::number(cents, 'f', 2);
}

} // namespace document_lookups
