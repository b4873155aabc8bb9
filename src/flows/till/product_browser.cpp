/*
 * Filters, orders and labels the products and categories the till offers for sale. The functions
 * work on lists the caller passes in; only sortOrderFromSettings and liveCategories read the local
 * store. The lists hold shared pointers, so filtering copies no product, and a position written by
 * renumberFavourites shows up wherever the same product is held. The product filters drop null
 * entries, and the sorts that follow dereference their entries unchecked, so a list should be
 * filtered before it is sorted. The sorts are stable: equal entries keep the order they came in.
 */
#include "flows/till/product_browser.h"

#include "blocs/bloc.h"
#include "models/general_setting.h"
#include "rules/initials.h"
#include "store/box.h"
#include "store/store.h"

#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <qcoro/qcorofuture.h>

bool isSellableProduct(const Product& product)
{
    return product.type != 4 && product.live == QStringLiteral("1") && !product.deletedAt.isValid();
}

ProductList sellableProducts(const ProductList& products, const std::optional<QString>& categoryGuid)
{
    ProductList kept;
    kept.reserve(products.size());
    for (const auto& product : products) {
        if (!product || !isSellableProduct(*product))
            continue;
        // With a guid given, a product without a category is dropped even when that guid is empty,
        // because an unset optional never equals a set one.
        if (categoryGuid && product->categoryGuid != categoryGuid)
            continue;
        kept.push_back(product);
    }
    return kept;
}

void sortProducts(ProductList& products, const QString& order)
{
    using namespace ProductSortOrder;
    if (order == priceAscending || order == priceDescending) {
        const bool ascending = order == priceAscending;
        std::stable_sort(products.begin(), products.end(),
            [ascending](const std::shared_ptr<Product>& a, const std::shared_ptr<Product>& b) {
                // Tested before the direction is applied, so products without a price end up last
                // in descending order too.
                if (a->sell.has_value() != b->sell.has_value())
                    return a->sell.has_value();
                // Two missing prices count as equal; this also keeps the dereferences below from
                // reading an unset value.
                if (!a->sell)
                    return false;
                const double left = *a->sell;
                const double right = *b->sell;
                return ascending ? left < right : left > right;
            });
        return;
    }
    const bool descending = order == nameDescending;
    // Lower-cased once per product, not once per comparison.
    std::vector<std::pair<QString, std::shared_ptr<Product>>> keyed;
    keyed.reserve(products.size());
    // The name is lower-cased before the pair takes the pointer over. From here until the last
    // loop writes them back, the entries of the list are null.
    for (auto& product : products)
        keyed.emplace_back(product->name.value_or(QString()).toLower(), std::move(product));
    std::stable_sort(keyed.begin(), keyed.end(), [descending](const auto& a, const auto& b) {
        if (a.first.isEmpty() != b.first.isEmpty())
            return b.first.isEmpty();
        // Descending swaps the operands instead of negating the result, since a comparison that is
        // true for equal names would break the sort.
        return descending ? b.first < a.first : a.first < b.first;
    });
    for (std::size_t i = 0; i < keyed.size(); ++i)
        products[i] = std::move(keyed[i].second);
}

QCoro::Task<ProductList> sortedByNameBehind(NamedProducts named)
{
    // Both lists are shared with the worker, so they stay alive for it even if the coroutine is
    // destroyed while the sort runs.
    auto input = std::make_shared<NamedProducts>(std::move(named));
    auto sorted = std::make_shared<ProductList>();
    const QFuture<void> sorting = QtConcurrent::run([input, sorted] {
        for (auto& [name, product] : *input)
            name = name.toLower();
        std::stable_sort(input->begin(), input->end(), [](const auto& a, const auto& b) {
            if (a.first.isEmpty() != b.first.isEmpty())
                return b.first.isEmpty();
            return a.first < b.first;
        });
        sorted->reserve(input->size());
        for (auto& [name, product] : *input)
            sorted->push_back(std::move(product));
        input->clear();
        input->shrink_to_fit();
    });
    co_await sorting;
    ProductList out = std::move(*sorted);
    co_return out;
}

QString sortOrderFromSettings()
{
    Box* box = localStore().box(QStringLiteral("generalSettingBox"));
    if (!box)
        return ProductSortOrder::nameAscending;
    for (const auto& setting : box->valuesAs<GeneralSetting>()) {
        // The first matching record decides; one without a value gives the default.
        if (setting->setting == ProductSortOrder::settingKey)
            return setting->value.value_or(ProductSortOrder::nameAscending);
    }
    return ProductSortOrder::nameAscending;
}

std::vector<std::shared_ptr<VCategory>> liveCategories()
{
    std::vector<std::shared_ptr<VCategory>> live;
    if (Box* box = localStore().box(QStringLiteral("categoryBox"))) {
        for (auto& category : box->valuesAs<VCategory>()) {
            if (category->live == QStringLiteral("1") && !category->deletedAt.isValid())
                live.push_back(std::move(category));
        }
    }
    return live;
}

CategoryChipLayout categoryChipLayout(int liveCategoryCount)
{
    if (liveCategoryCount <= 0)
        return CategoryChipLayout::favouritesOnly;
    // With the limit of 5, five categories get a chip each and a sixth switches to the dropdown.
    return liveCategoryCount <= ProductBrowserLimits::maxCategoryChips ? CategoryChipLayout::oneChipEach
                                                                       : CategoryChipLayout::dropdown;
}

QString categoryChipName(const VCategory& category, const QString& fallback)
{
    return category.name && !category.name->isEmpty() ? *category.name : fallback;
}

void sortCategoriesByName(std::vector<std::shared_ptr<VCategory>>& categories)
{
    // Upper case sorts before lower case here, so "Zebra" comes before "apple", unlike in
    // sortProducts.
    std::stable_sort(categories.begin(), categories.end(),
        [](const auto& a, const auto& b) { return a->name.value_or(QString()) < b->name.value_or(QString()); });
}

qint64 favouritePosition(const Product& product)
{
    return product.favourite.value_or(0);
}

ProductList favouritesInOrder(const ProductList& products)
{
    ProductList favourites;
    for (const auto& product : products) {
        if (product && isSellableProduct(*product) && favouritePosition(*product) != 0)
            favourites.push_back(product);
    }
    std::stable_sort(favourites.begin(), favourites.end(),
        [](const auto& a, const auto& b) { return favouritePosition(*a) < favouritePosition(*b); });
    return favourites;
}

void renumberFavourites(ProductList& favourites)
{
    // Counting starts at 1 because position 0 means the product is no favourite. Only the objects
    // in memory change; nothing is stored here.
    for (std::size_t i = 0; i < favourites.size(); ++i)
        favourites[i]->favourite = qint64(i + 1);
}

void moveFavourite(ProductList& favourites, int from, int to)
{
    const int size = int(favourites.size());
    if (from < 0 || from >= size)
        return;
    // The list has at least one entry at this point, so the clamp's bounds are valid.
    to = std::clamp(to, 0, size - 1);
    auto moved = favourites[std::size_t(from)];
    favourites.erase(favourites.begin() + from);
    // The target is the index after removal: moving entry 0 of A, B, C, D to 2 leaves B, C, D,
    // then gives B, C, A, D. The last index becomes an insert at the end.
    favourites.insert(favourites.begin() + to, std::move(moved));
    renumberFavourites(favourites);
}

ProductList favouriteCandidates(const ProductList& products)
{
    ProductList candidates;
    for (const auto& product : products) {
        if (product && isSellableProduct(*product) && favouritePosition(*product) == 0)
            candidates.push_back(product);
    }
    std::stable_sort(candidates.begin(), candidates.end(),
        [](const auto& a, const auto& b) { return a->name.value_or(QString()) < b->name.value_or(QString()); });
    return candidates;
}

QString productCardPriceText(const Product& product)
{
    const double sell = product.sell.value_or(0.0);
    // Type 2 is compared in whole cents, so 0.004 counts as zero while 0.01 is shown as a price.
    // Other types priced 0 show "0.00".
    if (product.type == 3 || (product.type == 2 && std::llround(sell * 100) == 0))
        return QStringLiteral("Select Option");
    return QString::number(sell, 'f', 2);
}

QString productSearchPriceText(const Product& product)
{
    // Only a missing price gives "0.0"; a stored price of 0 still reads "0.00". Types 2 and 3
    // without a price fall through to "Select Option".
    if (!product.sell && product.type != 3 && product.type != 2)
        return QStringLiteral("0.0");
    return productCardPriceText(product);
}

QString productTileText(const std::optional<QString>& name, int shortBelow)
{
    if (!name || name->isEmpty())
        return {};
    // With the default limit of 2, only a one-character name is shown whole.
    if (name->size() < shortBelow)
        return name->toUpper();
    return getInitials(name);
}
