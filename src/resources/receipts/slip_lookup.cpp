/*
 * Collects the site, cashier, products and categories that a basket's slips refer to, then answers
 * look-ups from those hashes alone. The short forSale fetches the registered services and hands
 * them to the long one, which does the collecting. What it fails to find is simply not stored, so
 * the look-up methods return null for it and callers must check.
 */
#include "resources/receipts/slip_lookup.h"

#include "blocs/category_bloc.h"
#include "blocs/current_records.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/user_bloc.h"
#include "resources/receipts/receipts_log.h"
#include "store/box.h"

namespace {

// A till run without one of the services still prints; the slip shows the fallbacks.
template<class T> const T* registeredSlipService(const char* name)
{
    auto& registry = ServiceRegistry::current();
    if (registry.has<T>())
        return &registry.get<T>();
    qCWarning(lcReceipts) << "Slip lookup: no service" << name;
    return nullptr;
}

} // namespace

std::shared_ptr<Product> SlipLookup::product(const std::optional<QString>& guid) const
{
    return guid ? products.value(*guid) : nullptr;
}

std::shared_ptr<VCategory> SlipLookup::category(const std::optional<QString>& guid) const
{
    return guid ? categories.value(*guid) : nullptr;
}

std::shared_ptr<VCategory> SlipLookup::categoryOf(const Product& item) const
{
    // The parent decides as soon as it is found: if it has no category, the result is null and the
    // item's own category is not tried.
    const auto parent = product(item.parent);
    return category(parent ? parent->categoryGuid : item.categoryGuid);
}

SlipLookup SlipLookup::forSale(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ProductBloc* products, const CategoryBloc* categories, const SiteBloc* sites, const UserBloc* users)
{
    SlipLookup lookup;
    if (sites && sites->siteBox())
        lookup.site = firstSignedIn<Site>(*sites->siteBox());
    if (basket.cashierGuid && users && users->userBox()) {
        users->userBox()->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
            auto user = std::dynamic_pointer_cast<User>(record);
            // The first user with the guid is kept; the test on lookup.cashier makes later matches
            // pass unused.
            if (!lookup.cashier && user && user->guid == basket.cashierGuid)
                lookup.cashier = std::move(user);
        });
    }
    // Returns the product from the hash if an earlier line brought it in, else asks the bloc and
    // stores a hit. A miss is not stored, so the next line with that guid asks again.
    const auto remember = [&](const std::optional<QString>& guid) -> std::shared_ptr<Product> {
        if (!products || !guid || guid->isEmpty())
            return nullptr;
        if (auto known = lookup.products.value(*guid))
            return known;
        auto found = products->productByGuid(guid);
        if (found)
            lookup.products.insert(*guid, found);
        return found;
    };
    const auto rememberCategory = [&](const std::optional<QString>& guid) {
        if (!categories || !guid || guid->isEmpty() || lookup.categories.contains(*guid))
            return;
        if (auto found = categories->categoryByGuid(guid))
            lookup.categories.insert(*guid, std::move(found));
    };
    for (const auto& line : lines) {
        if (!line)
            continue;
        const auto item = remember(line->productGuid);
        if (!item)
            continue;
        // Both the product's own category and its parent's are stored, since categoryOf uses the
        // own one when the parent is not found. Only one level of parents is followed.
        rememberCategory(item->categoryGuid);
        if (const auto parent = remember(item->parent))
            rememberCategory(parent->categoryGuid);
    }
    return lookup;
}

SlipLookup SlipLookup::forSale(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines)
{
    return forSale(basket, lines, registeredSlipService<ProductBloc>("ProductBloc"),
        registeredSlipService<CategoryBloc>("CategoryBloc"), registeredSlipService<SiteBloc>("SiteBloc"),
        registeredSlipService<UserBloc>("UserBloc"));
}
