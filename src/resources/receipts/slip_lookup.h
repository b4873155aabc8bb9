#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/product.h"
#include "models/site.h"
#include "models/user.h"
#include "models/v_category.h"

#include <QHash>
#include <memory>
#include <vector>

class CategoryBloc;
class ProductBloc;
class SiteBloc;
class UserBloc;

// The records one slip prints, gathered once per sale: printing a line is a hash look-up, never a
// walk through a box. Read-only; absent records stay absent and the slip prints its fallback.
struct SlipLookup
{
    std::shared_ptr<Site> site;
    std::shared_ptr<User> cashier;
    QHash<QString, std::shared_ptr<Product>> products; // by guid: the lines' products and their parents
    QHash<QString, std::shared_ptr<VCategory>> categories; // by guid

    std::shared_ptr<Product> product(const std::optional<QString>& guid) const;
    std::shared_ptr<VCategory> category(const std::optional<QString>& guid) const;
    // A variant goes by its parent's category; a product whose parent is not stored, by its own.
    std::shared_ptr<VCategory> categoryOf(const Product& product) const;

    // A service that is null leaves its records absent.
    static SlipLookup forSale(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
        const ProductBloc* products, const CategoryBloc* categories, const SiteBloc* sites, const UserBloc* users);
    // The same, from the services of the running application.
    static SlipLookup forSale(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines);
};
