/*
 * Picks a badge's label and colour, letting a negative sale override the status.
 */
#include "blocs/status_info.h"

#include "models/basket.h"

namespace {

constexpr quint32 kRefundColor = 0xFFFF9800;

} // namespace

StatusInfo statusInfoForCode(std::optional<qint64> status, StatusDisplay display)
{
    return {basketStatusName(status, display), basketStatusColor(status)};
}

StatusInfo statusInfoFor(const Basket& basket, StatusDisplay display)
{
    // A missing excl, or one of exactly 0, keeps the ordinary sale badge.
    if (basket.status == BasketStatus::sale && basket.excl && *basket.excl < 0)
        return {QStringLiteral("Refund"), kRefundColor};
    return statusInfoForCode(basket.status, display);
}
