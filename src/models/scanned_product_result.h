#pragma once

#include "models/product.h"

#include <memory>
#include <optional>

// What a barcode lookup found: the product (null when nothing matched) and, for a price-embedded
// scale label only, the price it carries. Never stored.
struct ScannedProductResult
{
    std::shared_ptr<Product> product;
    std::optional<double> price;
};
