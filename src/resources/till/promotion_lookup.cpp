#include "resources/till/promotion_lookup.h"

#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "models/site.h"
#include "resources/product_selection.h"
#include "resources/till/stored_sales.h"
#include "resources/utils/http_client.h"
#include "store/box.h"
#include "store/store.h"

#include <boost/json.hpp>

namespace {

bool& promotionLookupInstalled()
{
    static bool installed = false;
    return installed;
}

double promotionNumber(const boost::json::value& value)
{
    if (value.is_double())
        return value.as_double();
    if (value.is_int64())
        return double(value.as_int64());
    if (value.is_uint64())
        return double(value.as_uint64());
    if (value.is_string()) {
        bool ok = false;
        const double number
            = QString::fromUtf8(value.as_string().data(), qsizetype(value.as_string().size())).toDouble(&ok);
        return ok ? number : 0.0;
    }
    return 0.0;
}

} // namespace

QCoro::Task<std::optional<double>> getPromotionDiscount(QString coupon, QString customerGuid, QString productGuid)
{
    try {
        QString sguid = QStringLiteral("0000");
        if (Box* sites = localStore().box(QStringLiteral("siteBox"))) {
            if (const auto site = firstSignedIn<Site>(*sites); site && site->guid && !site->guid->isEmpty())
                sguid = *site->guid;
        }
        FormFields query;
        query.add(QStringLiteral("sguid"), sguid);
        query.add(QStringLiteral("pguid"), productGuid);
        query.add(QStringLiteral("coupon_code"), coupon.isEmpty() ? QStringLiteral("null") : coupon);
        query.add(QStringLiteral("internal_link"), customerGuid);
        const auto client = createPerformanceHttpClient();
        const HttpResponse response = co_await client->get(backendUrl(QStringLiteral("/apply-promotions"), query));
        if (response.statusCode != 200)
            throw std::runtime_error("Failed to load promotion products");
        const boost::json::value body
            = boost::json::parse(std::string_view(response.body.constData(), std::size_t(response.body.size())));
        const auto& answer = body.as_object();
        if (const auto* code = answer.if_contains("code"); code && code->is_string() && code->as_string() == "ok") {
            if (const auto* products = answer.if_contains("products"); products && products->is_array()) {
                for (const auto& entry : products->as_array()) {
                    if (!entry.is_object())
                        continue;
                    const auto& product = entry.as_object();
                    const auto* id = product.if_contains("product_id");
                    const auto* promotions = product.if_contains("promotions");
                    if (!id || !id->is_string() || QString::fromUtf8(id->as_string().c_str()) != productGuid
                        || !promotions || !promotions->is_array() || promotions->as_array().empty())
                        continue;
                    const auto& first = promotions->as_array().front();
                    if (first.is_object()) {
                        if (const auto* discount = first.as_object().if_contains("discount_value"))
                            co_return promotionNumber(*discount);
                    }
                    co_return 0.0;
                }
            }
        }
        qCDebug(lcTill).noquote() << QStringLiteral("No promotions found for product ") + productGuid
                + QStringLiteral(", returning discount: 0.00");
        co_return 0.0;
    } catch (const std::exception& error) {
        qCDebug(lcTill).noquote() << QStringLiteral("Error applying promotion: ") + QString::fromUtf8(error.what());
    }
    co_return std::nullopt;
}

void useBackendPromotionLookup()
{
    if (promotionLookupInstalled())
        return;
    promotionLookupInstalled() = true;
    setPromotionLookup(getPromotionDiscount);
}
