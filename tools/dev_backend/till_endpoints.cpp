/*
 * Answers one GET route with a status and a JSON body built from the query alone, so the same
 * request gets the same reply.
 */
#include "till_endpoints.h"

#include <boost/json.hpp>

std::optional<std::pair<int, QByteArray>> routeTillEndpoint(const HttpRequest& request)
{
    if (request.path != QLatin1String("/apply-promotions") || request.method != "GET")
        return std::nullopt;
    namespace json = boost::json;
    const QString product = request.queryValue(QStringLiteral("pguid"));
    // sguid only has to be present and its value goes nowhere, while pguid comes back as
    // product_id.
    if (request.queryValue(QStringLiteral("sguid")).isEmpty() || product.isEmpty()) {
        json::object error;
        error["code"] = "error";
        error["message"] = "sguid and pguid are required";
        const std::string text = json::serialize(error);
        return std::make_pair(400, QByteArray(text.data(), qsizetype(text.size())));
    }
    json::object entry;
    entry["product_id"] = product.toStdString();
    // Assigned explicitly, since an unset JSON value would serialise as null instead of [].
    entry["promotions"] = json::array();
    json::array products;
    products.push_back(std::move(entry));
    json::object body;
    body["code"] = "ok";
    body["products"] = std::move(products);
    const std::string text = json::serialize(body);
    return std::make_pair(200, QByteArray(text.data(), qsizetype(text.size())));
}
