/*
 * Turns a basket's stored status code into a word for one of three places and into a badge colour.
 * Both public functions find their row in the one constant table through rowOf, and each supplies
 * its own fallback when there is no row. A new status therefore needs one new row here and no new
 * branch in the functions.
 */
#include "models/basket_status.h"

namespace {

struct StatusRow
{
    BasketStatus status;
    const char* salesTable;
    const char* saleDetail;
    const char* cashUpTenders;
    quint32 color;
};

// clang-format off
constexpr StatusRow kStatusRows[] = {
    {BasketStatus::open,           "Basket",          "Basket",          "Pending Basket",  0xFF9E9E9E},
    {BasketStatus::parked,         "Parked",          "Parked",          "Parked",          0xFF2196F3},
    {BasketStatus::sale,           "Sale",            "Complete",        "Sale",            0xFF4CAF50},
    {BasketStatus::voided,         "Void",            "Void",            "Void Sale",       0xFFFF5722},
    {BasketStatus::accountPayment, "Account Payment", "Account Payment", "Account Payment", 0xFF009688},
    {BasketStatus::pettyCash,      "Petty Cash",      "Petty Cash",      "Petty Cash",      0xFF3F51B5},
};
// clang-format on

constexpr quint32 kUnknownColor = 0xFF000000;

const StatusRow* rowOf(std::optional<qint64> status)
{
    if (!status)
        return nullptr;
    for (const StatusRow& row : kStatusRows) {
        // This uses the header's operator== between a code and a status. Code 0 (none) has no row,
        // so it ends up as "Basket" in black, just like an unknown code.
        if (*status == row.status)
            return &row;
    }
    return nullptr;
}

} // namespace

QString basketStatusName(std::optional<qint64> status, StatusDisplay display)
{
    // This has to come before the lookup: an absent status becomes 3, finds the sale row and reads
    // "Sale". A present but unknown code, say 9, is not replaced and still reads "Basket".
    if (!status && display == StatusDisplay::cashUpTenders)
        status = qint64(BasketStatus::sale);
    const StatusRow* row = rowOf(status);
    if (!row)
        return QStringLiteral("Basket");
    switch (display) {
    case StatusDisplay::salesTable:
        return QLatin1String(row->salesTable);
    case StatusDisplay::saleDetail:
        return QLatin1String(row->saleDetail);
    case StatusDisplay::cashUpTenders:
        return QLatin1String(row->cashUpTenders);
    }
    // Reached only if display holds a value outside its enumerators; leaving out a default case
    // lets the compiler warn when a new one is not handled.
    return QStringLiteral("Basket");
}

quint32 basketStatusColor(std::optional<qint64> status)
{
    const StatusRow* row = rowOf(status);
    return row ? row->color : kUnknownColor;
}
