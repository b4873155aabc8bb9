#pragma once

// The rules of the till's product browser, without widgets: which products are offered, their
// orders, the chip row's shape, the favourites' positions and the texts a tile shows.

#include "models/product.h"
#include "models/v_category.h"

#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <utility>
#include <vector>

using ProductList = std::vector<std::shared_ptr<Product>>;

namespace ProductSortOrder {
inline const QString nameAscending = QStringLiteral("asc");
inline const QString nameDescending = QStringLiteral("desc");
inline const QString priceAscending = QStringLiteral("price asc");
inline const QString priceDescending = QStringLiteral("price desc");
inline const QString settingKey = QStringLiteral("till_sort_order");
} // namespace ProductSortOrder

namespace ProductBrowserLimits {
constexpr int pageSize = 50;
constexpr int maxFavourites = 50;
// Up to this many live categories get a chip each; more share one dropdown chip.
constexpr int maxCategoryChips = 5;
} // namespace ProductBrowserLimits

// Live, not deleted, not a variant.
bool isSellableProduct(const Product& product);
// The sellable products, of one category when a guid is given, in the list's order.
ProductList sellableProducts(const ProductList& products, const std::optional<QString>& categoryGuid = {});
// Sorts in place by the order's text; an unknown text sorts by name A to Z. Names compare in
// lower case; a product without a name, or without a price under the price orders, goes last.
void sortProducts(ProductList& products, const QString& order);
// Products with their names, taken on the event loop for a sort behind it.
using NamedProducts = std::vector<std::pair<QString, std::shared_ptr<Product>>>;
// The same sort by name A to Z on a worker thread, for a list too long to sort between two frames:
// the worker never touches a product, and lets go of the names itself; the sorted list is handed
// over, not copied.
QCoro::Task<ProductList> sortedByNameBehind(NamedProducts named);
// The stored order, "asc" when none is stored (an empty stored value is kept as it is).
QString sortOrderFromSettings();

// Live, undeleted categories in box order.
std::vector<std::shared_ptr<VCategory>> liveCategories();
enum class CategoryChipLayout { favouritesOnly, oneChipEach, dropdown };
CategoryChipLayout categoryChipLayout(int liveCategoryCount);
// A category's name on a chip, with the fallback the place uses for an empty name.
QString categoryChipName(const VCategory& category, const QString& fallback);
// The dropdown chip's list: by name, exact comparison, an empty name first.
void sortCategoriesByName(std::vector<std::shared_ptr<VCategory>>& categories);

// The favourite position, 0 for none.
qint64 favouritePosition(const Product& product);
// The sellable favourites ordered by position (equal positions keep the list's order).
ProductList favouritesInOrder(const ProductList& products);
// Moves the entry at `from` to `to` and renumbers every entry 1..n.
void moveFavourite(ProductList& favourites, int from, int to);
void renumberFavourites(ProductList& favourites);
// The products a favourite can be made of: sellable and not yet a favourite, by name (exact).
ProductList favouriteCandidates(const ProductList& products);

// The price line of a card: the price with 2 decimals, or "Select Option" for a product with
// variants and for a composite priced 0.
QString productCardPriceText(const Product& product);
// The search list's price: the same rule, a missing price as "0.0".
QString productSearchPriceText(const Product& product);
// A thumbnail's letters: the name upper-cased when shorter than `shortBelow`, else its initials.
QString productTileText(const std::optional<QString>& name, int shortBelow = 2);
