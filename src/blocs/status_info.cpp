#include "blocs/status_info.h"

#include "models/basket.h"

namespace {

struct StatusRow
{
    qint64 code;
    const char* tableLabel;
    const char* detailLabel;
    quint32 color;
};

// clang-format off
constexpr StatusRow kStatusRows[] = {
    {1, "Basket",          "Basket",          0xFF9E9E9E},
    {2, "Parked",          "Parked",          0xFF2196F3},
    {3, "Sale",            "Complete",        0xFF4CAF50},
    {4, "Void",            "Void",            0xFFFF5722},
    {5, "Account Payment", "Account Payment", 0xFF009688},
    {6, "Petty Cash",      "Petty Cash",      0xFF3F51B5},
};
// clang-format on

constexpr quint32 kRefundColor = 0xFFFF9800;
constexpr quint32 kUnknownColor = 0xFF000000;

} // namespace

StatusInfo statusInfoForCode(std::optional<qint64> status, StatusDisplay display)
{
    if (status) {
        for (const StatusRow& row : kStatusRows) {
            if (row.code == *status)
                return {
                    QLatin1String(display == StatusDisplay::salesTable ? row.tableLabel : row.detailLabel), row.color};
        }
    }
    return {QStringLiteral("Basket"), kUnknownColor};
}

StatusInfo statusInfoFor(const Basket& basket, StatusDisplay display)
{
    if (basket.status == qint64(BasketStatus::sale) && basket.excl && *basket.excl < 0)
        return {QStringLiteral("Refund"), kRefundColor};
    return statusInfoForCode(basket.status, display);
}
