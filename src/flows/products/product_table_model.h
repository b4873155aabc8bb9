#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <functional>
#include <memory>
#include <vector>

class OnhandBloc;

class Box;
class Product;
class ProductSearchIndex;

// The product list: the whole filtered result, shown one page of 50 at a time.
class ProductTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int pageSize = 50;
    enum Column { productColumn, skuColumn, statusColumn, inventoryColumn, priceColumn, columnCount_ };
    // categoryColorRole: the category's colour as an ARGB number (categoryRgbOfProduct).
    enum Role { initialsRole = Qt::UserRole + 1, activeRole, guidRole, imagePathRole, categoryColorRole };

    explicit ProductTableModel(QObject* parent = nullptr);

    // Replaces the list and goes back to page 1.
    void setProducts(std::vector<std::shared_ptr<Product>> products);
    // Every product, no term: at once from a built index; else the first page now, read without
    // the index, and the whole list once the index is built (on the next event-loop turn, or
    // sooner when another page is asked for).
    void setAllProducts(ProductSearchIndex& index);
    // Whether the rows past the first page are still to come from the index.
    bool isPartial() const { return bool(m_rest); }
    int count() const { return m_count; }
    int pageIndex() const { return m_page; }
    bool canGoBack() const { return m_page >= 1; }
    bool canGoForward() const { return (m_page + 1) * pageSize < count(); }
    void goBack();
    void goForward();
    QString pageText() const;
    std::shared_ptr<Product> productAt(int row) const;
    // Where the rows' stock on hand comes from: the one figure the editor and the till show too.
    void setOnhand(const OnhandBloc& stock) { m_stock = &stock; }

    static QString priceText(const Product& product);
    static QString initialsOf(const Product& product);
    QString inventoryText(const Product& product) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    void pageChanged();

private:
    void setPage(int page);
    void takeRest();

    std::vector<std::shared_ptr<Product>> m_products;
    int m_count = 0;
    std::function<std::vector<std::shared_ptr<Product>>()> m_rest;
    const OnhandBloc* m_stock = nullptr;
    int m_page = 0;
};
