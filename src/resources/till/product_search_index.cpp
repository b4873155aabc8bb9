/*
 * Keeps a name-sorted table of products with one searchable text each, and maps from barcodes and
 * categories to row numbers in it. Changes in the watched boxes mark the table stale and start a
 * timer that rebuilds it from the event loop; a query arriving earlier rebuilds it at once through
 * ensureBuilt. The queries first obtain rows and then read products from m_entries. Row numbers
 * hold only until the next build, so they must not be kept across one.
 */
#include "resources/till/product_search_index.h"

#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "models/barcode.h"
#include "models/brand.h"
#include "models/product_tag.h"
#include "models/product_tag_join.h"
#include "models/v_category.h"
#include "blocs/bloc.h"
#include "store/box.h"
#include "store/store.h"

#include <algorithm>

namespace {

// Stands between the fields of a row's text, so that a search cannot match across the end of one
// field and the start of the next.
const QChar kIndexSeparator(0x1f);

QString indexLowered(const std::optional<QString>& text)
{
    return text ? text->toLower() : QString();
}

const char* const kIndexWatchedBoxes[]
    = {"productBox", "categoryBox", "brandBox", "productTagBox", "productTagJoinBox", "barcodeBox"};

} // namespace

ProductSearchIndex::ProductSearchIndex(QObject* parent)
    : QObject(parent)
{
    // Single shot with no delay: a burst of changes handled in one go restarts the same timer and
    // leads to one rebuild, once control is back in the event loop.
    m_rebuild.setSingleShot(true);
    m_rebuild.setInterval(0);
    connect(&m_rebuild, &QTimer::timeout, this, &ProductSearchIndex::ensureBuilt);
    for (const char* name : kIndexWatchedBoxes)
        watch(localStore().box(QString::fromLatin1(name)));
}

ProductSearchIndex& ProductSearchIndex::of(ProductBloc& products)
{
    // The index lives as a direct child of the bloc, so each bloc has its own, made on first use
    // and deleted along with it.
    if (auto* index = products.findChild<ProductSearchIndex*>(QString(), Qt::FindDirectChildrenOnly))
        return *index;
    return *new ProductSearchIndex(&products);
}

ProductSearchIndex& ProductSearchIndex::current()
{
    return of(service<ProductBloc>());
}

void ProductSearchIndex::watch(Box* box)
{
    if (box)
        connect(box, &Box::changed, this, &ProductSearchIndex::markDirty);
}

void ProductSearchIndex::markDirty()
{
    m_dirty = true;
    m_rebuild.start();
}

void ProductSearchIndex::ensureBuilt()
{
    // A query may get here before the timer fires; stopping it saves a needless second call.
    m_rebuild.stop();
    if (m_dirty)
        build();
}

void ProductSearchIndex::build()
{
    // Cleared before the early return below: without a product box the index is empty but counts
    // as built until the next change marks it.
    m_dirty = false;
    m_entries.clear();
    m_barcodes.clear();
    m_sellableByCategory.clear();
    Store& store = localStore();
    auto boxOf = [&](const char* name) { return store.box(QString::fromLatin1(name)); };
    Box* productBox = boxOf("productBox");
    if (!productBox)
        return;
    QHash<QString, QString> categoryNames;
    if (Box* box = boxOf("categoryBox")) {
        for (const auto& c : box->valuesAs<VCategory>())
            categoryNames.insert(c->guid.value_or(QString()), indexLowered(c->name));
    }
    QHash<QString, QString> brandNames;
    if (Box* box = boxOf("brandBox")) {
        for (const auto& b : box->valuesAs<Brand>())
            brandNames.insert(b->guid.value_or(QString()), indexLowered(b->name));
    }
    QHash<QString, QString> tagNames;
    if (Box* box = boxOf("productTagBox")) {
        for (const auto& t : box->valuesAs<ProductTag>())
            tagNames.insert(t->guid.value_or(QString()), indexLowered(t->name));
    }
    QHash<QString, QString> tagTextOfProduct;
    if (Box* box = boxOf("productTagJoinBox")) {
        for (const auto& join : box->valuesAs<ProductTagJoin>()) {
            QString& text = tagTextOfProduct[join->productGuid.value_or(QString())];
            // The separator leads each tag, so the finished text can be appended straight after
            // the brand name.
            text += kIndexSeparator;
            text += tagNames.value(join->tagGuid.value_or(QString()));
        }
    }

    // Plain comparison of character codes, as the shared filter sorts; each name is taken once.
    std::vector<std::pair<QString, std::shared_ptr<Product>>> named;
    named.reserve(std::size_t(productBox->length()));
    for (auto& product : productBox->valuesAs<Product>()) {
        if (!product->deletedAt.isValid() && product->type != 4) {
            // The name is read before the product is moved into the pair, and the sort then
            // compares these ready names.
            QString name = product->name.value_or(QString());
            named.emplace_back(std::move(name), std::move(product));
        }
    }
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::shared_ptr<Product>> products;
    products.reserve(named.size());
    for (auto& entry : named)
        products.push_back(std::move(entry.second));

    QHash<QString, int> rowOfGuid;
    rowOfGuid.reserve(qsizetype(products.size()));
    m_entries.reserve(products.size());
    for (auto& product : products) {
        const QString guid = product->guid.value_or(QString());
        QString text = indexLowered(product->name);
        text += kIndexSeparator;
        text += indexLowered(product->sku);
        text += kIndexSeparator;
        text += categoryNames.value(product->categoryGuid.value_or(QString()));
        text += kIndexSeparator;
        text += brandNames.value(product->brandGuid.value_or(QString()));
        text += tagTextOfProduct.value(guid);
        // The current size is the row this product is about to take, so both maps must be filled
        // before the push_back. If two products share a guid, the later row replaces the earlier
        // one here.
        rowOfGuid.insert(guid, int(m_entries.size()));
        // Rows are added in name order, so each category's list needs no sorting. Products without
        // a category are gathered under the empty string.
        if (product->live == QStringLiteral("1"))
            m_sellableByCategory[product->categoryGuid.value_or(QString())].push_back(int(m_entries.size()));
        m_entries.push_back({std::move(product), std::move(text)});
    }
    if (Box* box = boxOf("barcodeBox")) {
        for (const auto& barcode : box->valuesAs<Barcode>()) {
            if (!barcode->barcode)
                continue;
            const auto row = rowOfGuid.constFind(barcode->productGuid.value_or(QString()));
            // Barcodes of products left out above, such as deleted ones, have no row and are
            // dropped.
            if (row != rowOfGuid.cend())
                m_barcodes[barcode->barcode->toLower()].push_back(*row);
        }
    }
}

// Returns ascending row numbers, which is name order. An empty text is contained in every row's
// text and so returns all rows.
std::vector<int> ProductSearchIndex::matchingRows(const QString& text)
{
    ensureBuilt();
    const QString search = text.toLower();
    std::vector<int> rows;
    if (search.contains(kIndexSeparator))
        return rows;
    // Marks rows already found by text, so that a product matching by both name and barcode is
    // returned once.
    std::vector<char> taken(m_entries.size(), 0);
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].text.contains(search)) {
            taken[i] = 1;
            rows.push_back(int(i));
        }
    }
    // The barcode must equal the whole search text, in lower case; part of a barcode finds nothing
    // here.
    const auto barcodeRows = m_barcodes.constFind(search);
    if (barcodeRows != m_barcodes.cend()) {
        for (int row : *barcodeRows) {
            if (!taken[std::size_t(row)]) {
                taken[std::size_t(row)] = 1;
                rows.push_back(row);
            }
        }
        // Barcode hits were added at the end. With text rows 1 and 4 and barcode rows 2 and 4, the
        // list is 1, 4, 2 and sorting makes it 1, 2, 4.
        std::sort(rows.begin(), rows.end());
    }
    return rows;
}

std::vector<std::shared_ptr<Product>> ProductSearchIndex::sellableInCategory(const QString& categoryGuid)
{
    // Must come before the look-up, as a rebuild clears the map and would leave the iterator
    // invalid.
    ensureBuilt();
    std::vector<std::shared_ptr<Product>> products;
    const auto rows = m_sellableByCategory.constFind(categoryGuid);
    if (rows == m_sellableByCategory.cend())
        return products;
    products.reserve(rows->size());
    for (int row : *rows)
        products.push_back(m_entries[std::size_t(row)].product);
    return products;
}

std::vector<std::shared_ptr<Product>> ProductSearchIndex::matching(const QString& text)
{
    std::vector<std::shared_ptr<Product>> found;
    for (int row : matchingRows(text))
        found.push_back(m_entries[std::size_t(row)].product);
    return found;
}

QStringList ProductSearchIndex::matchingGuids(const QString& text)
{
    QStringList guids;
    // The rows are fetched before m_entries is read, because this call may rebuild the table.
    const std::vector<int> rows = matchingRows(text);
    guids.reserve(qsizetype(rows.size()));
    for (int row : rows)
        guids.append(m_entries[std::size_t(row)].product->guid.value_or(QString()));
    return guids;
}

