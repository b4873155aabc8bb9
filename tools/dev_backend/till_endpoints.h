#pragma once

#include "http_message.h"

#include <QByteArray>
#include <optional>
#include <utility>

// The till's promotion lookup: GET "/apply-promotions" answers that the product has no promotion,
// in the backend's shape. Nothing when the request is not for it.
std::optional<std::pair<int, QByteArray>> routeTillEndpoint(const HttpRequest& request);
