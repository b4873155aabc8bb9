#pragma once

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// The backend's promotion discount, in percent, for a product at the signed-in site with a coupon
// and a customer ("null" for either when the basket has none): PromotionBloc's lookup of
// "/apply-promotions". 0 when no promotion applies; empty when the lookup failed, so that the
// caller leaves the line's own discount alone.
QCoro::Task<std::optional<double>> getPromotionDiscount(QString coupon, QString customerGuid, QString productGuid);

// Puts getPromotionDiscount behind the product selection's promotion step, unless another lookup
// is already in place.
void useBackendPromotionLookup();
