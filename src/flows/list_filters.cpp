/*
 * Searches the locally stored products, customers, suppliers, stock take lines and supplier orders
 * for a typed text. Each filter lower-cases the text, drops the records its list excludes, keeps
 * those with a matching field, sorts them and hands the result to the callback. Product searches
 * first load categories, brands, tags and barcodes into hash tables, so a product can also be
 * found through the records linked to it. Supplier orders and stock take lines come from the
 * caller, and the store only supplies the records they refer to.
 */
#include "flows/list_filters.h"

#include "blocs/bloc.h"
#include "models/barcode.h"
#include "models/brand.h"
#include "models/community.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/product_tag_join.h"
#include "models/stock_take_line.h"
#include "models/supplier_order.h"
#include "models/v_category.h"
#include "store/box.h"
#include "store/store.h"

#include <QHash>
#include <algorithm>
#include <limits>

namespace {

template<class T> std::vector<std::shared_ptr<T>> recordsOf(const char* boxName)
{
    return localStore().box(QString::fromLatin1(boxName))->valuesAs<T>();
}

// A missing text becomes an empty one, which still contains an empty search; that is how an empty
// search keeps records whose fields are unset.
QString lowered(const std::optional<QString>& text)
{
    return text ? text->toLower() : QString();
}

// Built once per call, so that each product is matched against memory only.
struct CatalogueTables
{
    QHash<QString, QString> categoryNames;
    QHash<QString, QString> brandNames;
    QHash<QString, QString> tagNames;
    QHash<QString, QStringList> tagsOfProduct;
    QHash<QString, QStringList> barcodesOfProduct;

    static CatalogueTables build()
    {
        CatalogueTables t;
        for (const auto& category : recordsOf<VCategory>("categoryBox"))
            t.categoryNames.insert(category->guid.value_or(QString()), lowered(category->name));
        for (const auto& brand : recordsOf<Brand>("brandBox"))
            t.brandNames.insert(brand->guid.value_or(QString()), lowered(brand->name));
        for (const auto& tag : recordsOf<ProductTag>("productTagBox"))
            t.tagNames.insert(tag->guid.value_or(QString()), lowered(tag->name));
        // A product can have several joins, so its tag guids are collected in a list; their names
        // are looked up in tagNames during matching.
        for (const auto& join : recordsOf<ProductTagJoin>("productTagJoinBox"))
            t.tagsOfProduct[join->productGuid.value_or(QString())].append(join->tagGuid.value_or(QString()));
        for (const auto& barcode : recordsOf<Barcode>("barcodeBox")) {
            if (barcode->barcode)
                t.barcodesOfProduct[barcode->productGuid.value_or(QString())].append(barcode->barcode->toLower());
        }
        return t;
    }

    // The search must already be lower-cased, since the tables hold lower-cased texts and nothing
    // is converted here. Tests run from the product's own name and sku to its category, brand,
    // tags and barcodes, stopping at the first hit.
    bool matches(const Product& product, const QString& search) const
    {
        const QString guid = product.guid.value_or(QString());
        if (lowered(product.name).contains(search) || lowered(product.sku).contains(search))
            return true;
        if (categoryNames.value(product.categoryGuid.value_or(QString())).contains(search)
            || brandNames.value(product.brandGuid.value_or(QString())).contains(search))
            return true;
        for (const QString& tagGuid : tagsOfProduct.value(guid)) {
            if (tagNames.value(tagGuid).contains(search))
                return true;
        }
        // This is a list lookup, not a substring test: "5012" does not find the barcode "5012345",
        // but the full code does.
        return barcodesOfProduct.value(guid).contains(search);
    }
};

// Plain comparison of character codes: capitals before small letters.
template<class T, class Key> void sortBy(std::vector<std::shared_ptr<T>>& list, Key key)
{
    // The sort is stable, so records with equal keys stay in the order the box gave them.
    std::stable_sort(list.begin(), list.end(), [&](const auto& a, const auto& b) { return key(*a) < key(*b); });
}

enum class ProductSelection { withoutVariants, withoutVariantParents };

std::vector<std::shared_ptr<Product>> filteredProducts(const QString& text, ProductSelection selection)
{
    const QString search = text.toLower();
    const CatalogueTables tables = CatalogueTables::build();
    // Just one type is left out per selection: 4 when variants are unwanted, 3 when their parents
    // are. A product without a type passes both.
    const qint64 leftOutType = selection == ProductSelection::withoutVariants ? 4 : 3;
    std::vector<std::shared_ptr<Product>> kept;
    for (auto& product : recordsOf<Product>("productBox")) {
        if (product->deletedAt.isValid() || product->type == leftOutType)
            continue;
        // Moving takes the pointer out of the temporary list, which is not read again, so the
        // record itself is not copied.
        if (tables.matches(*product, search))
            kept.push_back(std::move(product));
    }
    sortBy(kept, [](const Product& p) { return p.name.value_or(QString()); });
    return kept;
}

std::vector<std::shared_ptr<Community>> filteredCommunities(const QString& text, const QStringList& types)
{
    const QString search = text.toLower();
    std::vector<std::shared_ptr<Community>> kept;
    for (auto& community : recordsOf<Community>("communityBox")) {
        // A record without a type is looked up as an empty text, which is in neither caller's
        // list, so it is left out.
        if (community->deletedAt.isValid() || !types.contains(community->type.value_or(QString())))
            continue;
        if (lowered(community->name).contains(search) || lowered(community->fname).contains(search)
            || lowered(community->sname).contains(search) || lowered(community->email).contains(search)
            || lowered(community->number).contains(search))
            kept.push_back(std::move(community));
    }
    sortBy(kept, [](const Community& c) { return c.name.value_or(QString()); });
    return kept;
}

} // namespace

void filterProducts(HelperContext, const ProductsCallback& callback, const QString& text)
{
    callback(filteredProducts(text, ProductSelection::withoutVariants));
}

void filterProductsWithVariants(HelperContext, const ProductsCallback& callback, const QString& text)
{
    callback(filteredProducts(text, ProductSelection::withoutVariantParents));
}

void filterStockTakeLines(HelperContext, const StockTakeLinesCallback& callback, const QString& text,
    const std::vector<std::shared_ptr<StockTakeLine>>& lines)
{
    const QString search = text.toLower();
    const CatalogueTables tables = CatalogueTables::build();
    // Products are indexed by guid once, so each line needs a single lookup instead of a walk
    // through the box.
    QHash<QString, std::shared_ptr<Product>> products;
    for (auto& product : recordsOf<Product>("productBox")) {
        if (product->guid)
            products.insert(*product->guid, std::move(product));
    }
    // The line refers to its product only by guid, so the lower-cased product name is stored
    // beside it for the sort.
    struct Kept
    {
        std::shared_ptr<StockTakeLine> line;
        QString sortName;
    };
    std::vector<Kept> kept;
    for (const auto& line : lines) {
        if (!line)
            continue;
        const std::shared_ptr<Product> product = products.value(line->productGuid.value_or(QString()));
        // Only a `live` value of "0" excludes a product; one with no value at all stays in.
        if (!product || product->deletedAt.isValid() || product->live.value_or(QString()) == QLatin1String("0"))
            continue;
        if (tables.matches(*product, search))
            kept.push_back({line, lowered(product->name)});
    }
    // Sorting on lower-cased names puts "apple" before "Banana", whereas the product lists, which
    // compare the original case, put "Banana" first.
    std::stable_sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.sortName < b.sortName; });
    std::vector<std::shared_ptr<StockTakeLine>> result;
    result.reserve(kept.size());
    for (Kept& entry : kept)
        result.push_back(std::move(entry.line));
    callback(std::move(result));
}

void filterCustomers(HelperContext, const CommunitiesCallback& callback, const QString& text)
{
    // Both customer types are listed together; the customers table shows a balance for type "0"
    // only.
    callback(filteredCommunities(text, {QStringLiteral("0"), QStringLiteral("2")}));
}

void filterSuppliers(HelperContext, const CommunitiesCallback& callback, const QString& text)
{
    callback(filteredCommunities(text, {QStringLiteral("1")}));
}

void filterSupplierOrders(HelperContext, const SupplierOrdersCallback& callback,
    const std::vector<std::shared_ptr<SupplierOrder>>& documents, const QString& text)
{
    const QString search = text.toLower();
    // Loaded once for all documents and without a deletion check, so an order can still be found
    // by the name of a deleted supplier.
    const auto communities = recordsOf<Community>("communityBox");
    std::vector<std::shared_ptr<SupplierOrder>> kept;
    for (const auto& document : documents) {
        if (!document)
            continue;
        // The date is matched as text in the form "2024-05-06 at 14:03:22", so both "2024-05" and
        // "at 14" find that document. Without a valid time the text is empty.
        const QString date = document->updatedAt.isValid()
            ? document->updatedAt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                  .replace(QLatin1Char(' '), QStringLiteral(" at "))
            : QString();
        // The guid is tested for presence first, because two missing guids would compare as equal
        // and link the document to an unrelated record.
        const auto supplier = std::find_if(communities.begin(), communities.end(),
            [&](const auto& community) { return document->supplierGuid && community->guid == document->supplierGuid; });
        const bool bySupplier = supplier != communities.end() && lowered((*supplier)->name).contains(search);
        if (lowered(document->name).contains(search) || lowered(document->docNumber).contains(search)
            || lowered(document->note).contains(search) || date.toLower().contains(search) || bySupplier)
            kept.push_back(document);
    }
    // A document without an update time counts as the oldest.
    const auto stamp = [](const SupplierOrder& d) {
        // The smallest possible number sorts behind every real time in the descending order below.
        return d.updatedAt.isValid() ? d.updatedAt.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    // Documents with the same time keep the order in which the caller passed them.
    std::stable_sort(kept.begin(), kept.end(), [&](const auto& a, const auto& b) { return stamp(*a) > stamp(*b); });
    callback(std::move(kept));
}
