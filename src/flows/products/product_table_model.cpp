/*
 * Feeds a Qt table view one page of a product list at a time, mapping a view row to a list
 * position through the current page number. The list arrives either complete or as a first page
 * plus a stored call that fetches the whole; a zero-delay timer or a step forward runs that call
 * once. Page limits come from the stored count, which can exceed the rows held until then. Each
 * change of list or page resets the model first and emits pageChanged afterwards, so listeners
 * read settled values.
 */
#include "flows/products/product_table_model.h"

#include "blocs/onhand_bloc.h"
#include "flows/display_helpers.h"
#include "flows/till/product_search_index.h"
#include "models/product.h"
#include "rules/price_math.h"
#include "store/box.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <utility>

ProductTableModel::ProductTableModel(QObject* parent)
    : QAbstractTableModel(parent)
{ }

void ProductTableModel::setProducts(std::vector<std::shared_ptr<Product>> products)
{
    beginResetModel();
    m_products = std::move(products);
    m_count = int(m_products.size());
    // Dropping the pending fetch matters when a new list replaces a partial one: the timer may
    // still fire, and takeRest then finds nothing to do.
    m_rest = nullptr;
    m_page = 0;
    endResetModel();
    emit pageChanged();
}

void ProductTableModel::setAllProducts(ProductSearchIndex& index)
{
    if (index.isBuilt()) {
        setProducts(index.matching(QString()));
        return;
    }
    ProductSearchIndex::FirstProducts first = index.firstProducts(pageSize);
    beginResetModel();
    m_products = std::move(first.products);
    // The count is the full total, so 120 products with only 50 held already make 3 pages.
    m_count = first.total;
    m_page = 0;
    m_rest = nullptr;
    if (int(m_products.size()) < m_count) {
        // The QPointer turns null if the index is destroyed before the fetch runs, which then
        // yields an empty list.
        QPointer<ProductSearchIndex> from(&index);
        m_rest = [from] { return from ? from->matching(QString()) : std::vector<std::shared_ptr<Product>>(); };
    }
    endResetModel();
    emit pageChanged();
    // A slot on pageChanged may already have taken the rest through goForward. With the model as
    // the timer's context, destroying the model cancels the call.
    if (m_rest)
        QTimer::singleShot(0, this, [this] { takeRest(); });
}

void ProductTableModel::takeRest()
{
    if (!m_rest)
        return;
    // The first page stays as it is shown; the rows after it arrive under it.
    std::vector<std::shared_ptr<Product>> all = std::exchange(m_rest, nullptr)();
    beginResetModel();
    m_products = std::move(all);
    m_count = int(m_products.size());
    m_page = std::clamp(m_page, 0, std::max(0, (m_count - 1) / pageSize));
    endResetModel();
    emit pageChanged();
}

void ProductTableModel::setPage(int page)
{
    beginResetModel();
    m_page = page;
    endResetModel();
    emit pageChanged();
}

void ProductTableModel::goBack()
{
    if (canGoBack())
        setPage(m_page - 1);
}

void ProductTableModel::goForward()
{
    // The later rows must be in place before the page moves, or productAt would return null for
    // them.
    takeRest();
    if (canGoForward())
        setPage(m_page + 1);
}

QString ProductTableModel::pageText() const
{
    // Rounds up: 101 products give (101 + 49) / 50 = 3 pages.
    const int pages = (count() + pageSize - 1) / pageSize;
    return QStringLiteral("Page %1 of %2").arg(m_page + 1).arg(pages);
}

std::shared_ptr<Product> ProductTableModel::productAt(int row) const
{
    const int index = m_page * pageSize + row;
    return row >= 0 && index < int(m_products.size()) ? m_products[std::size_t(index)] : nullptr;
}

QString ProductTableModel::priceText(const Product& p)
{
    // An absent price reads as -1 here, so a type 2 product is configurable only when its price is
    // explicitly 0; type 3 is whatever its price.
    if (p.type == 3 || (p.type == 2 && p.sell.value_or(-1.0) == 0.0))
        return QStringLiteral("Configurable");
    return PriceMath::twoDecimals(p.sell.value_or(0.0));
}

QString ProductTableModel::initialsOf(const Product& p)
{
    const QString name = p.name.value_or(QString());
    // Names under four characters are used whole, longer ones give the first letters of up to two
    // words: "Tea" gives TEA, "Blue Cotton Shirt" gives BC.
    if (name.size() < 4)
        return name.toUpper();
    QString out;
    for (const QString& word : name.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        out += word.at(0).toUpper();
        if (out.size() == 2)
            break;
    }
    return out;
}

QString ProductTableModel::inventoryText(const Product& p) const
{
    if (p.isPhysical != 1 || p.type == 2 || p.type == 3)
        return {};
    return PriceMath::plainNumber(m_stock ? m_stock->quantityShown(p) : 0.0);
}

int ProductTableModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid())
        return 0;
    // The last page may be short: 120 products at page index 2 leave 120 - 100 = 20 rows.
    return std::max(0, std::min(pageSize, count() - m_page * pageSize));
}

int ProductTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant ProductTableModel::data(const QModelIndex& index, int role) const
{
    const auto product = productAt(index.row());
    if (!product)
        return {};
    const Product& p = *product;
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case productColumn:
            return p.name.value_or(QStringLiteral("Unknown Product"));
        case skuColumn:
            return p.sku.value_or(QStringLiteral("Unknown SKU"));
        case statusColumn:
            return p.live == QLatin1String("1") ? QStringLiteral("Active") : QStringLiteral("Inactive");
        case inventoryColumn:
            return inventoryText(p);
        case priceColumn:
            return priceText(p);
        }
        return {};
    case Qt::TextAlignmentRole:
        return index.column() >= inventoryColumn ? int(Qt::AlignRight | Qt::AlignVCenter)
                                                 : int(Qt::AlignLeft | Qt::AlignVCenter);
    case initialsRole:
        return initialsOf(p);
    case activeRole:
        return p.live == QLatin1String("1");
    case guidRole:
        return p.guid.value_or(QString());
    case imagePathRole:
        return p.imagePath.value_or(QString());
    case categoryColorRole:
        return QVariant::fromValue(categoryRgbOfProduct(HelperContext(), p));
    }
    return {};
}

QVariant ProductTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return section >= inventoryColumn ? int(Qt::AlignRight | Qt::AlignVCenter)
                                          : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    // The titles must stay in the order of the Column enum, which indexes them.
    static const char* titles[] {"Product", "SKU", "Status", "Inventory", "Price"};
    return section >= 0 && section < columnCount_ ? QString::fromLatin1(titles[section]) : QVariant();
}
