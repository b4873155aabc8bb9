/*
 * Connects the product selection's promotion step to PromotionBloc's backend lookup, sending
 * "null" for a missing coupon or customer.
 */
#include "flows/till/promotion_lookup.h"

#include "blocs/promotion_bloc.h"
#include "flows/till/product_selection.h"

namespace {

bool& promotionLookupInstalled()
{
    static bool installed = false;
    return installed;
}

} // namespace

QCoro::Task<std::optional<double>> getPromotionDiscount(QString coupon, QString customerGuid, QString productGuid)
{
    // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
    const QString couponText = coupon.isEmpty() ? QStringLiteral("null") : coupon;
    const QString customerText = customerGuid.isEmpty() ? QStringLiteral("null") : customerGuid;
    const std::optional<double> discount
        = co_await PromotionBloc::lookUpPromotionDiscount(couponText, customerText, productGuid);
    co_return discount;
}

void useBackendPromotionLookup()
{
    // The flag records only this function's own first call; later calls change nothing, so a
    // lookup set with setPromotionLookup after it stays in place.
    if (promotionLookupInstalled())
        return;
    promotionLookupInstalled() = true;
    setPromotionLookup(getPromotionDiscount);
}
