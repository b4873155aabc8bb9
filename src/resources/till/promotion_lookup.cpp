/*
 * Connects product selection to the backend's promotion discounts, with the hook installed once
 * per process.
 */
#include "resources/till/promotion_lookup.h"

#include "blocs/promotion_bloc.h"
#include "resources/product_selection.h"

namespace {

bool& promotionLookupInstalled()
{
    static bool installed = false;
    return installed;
}

} // namespace

QCoro::Task<std::optional<double>> getPromotionDiscount(QString coupon, QString customerGuid, QString productGuid)
{
    // An empty coupon or customer guid travels as the text "null"; productGuid is passed on as it
    // is.
    co_return co_await PromotionBloc::lookUpPromotionDiscount(
        coupon.isEmpty() ? QStringLiteral("null") : std::move(coupon),
        customerGuid.isEmpty() ? QStringLiteral("null") : std::move(customerGuid), std::move(productGuid));
}

void useBackendPromotionLookup()
{
    // Repeat calls do nothing, so a lookup set in between is not overwritten.
    if (promotionLookupInstalled())
        return;
    promotionLookupInstalled() = true;
    setPromotionLookup(getPromotionDiscount);
}
