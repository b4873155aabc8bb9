#pragma once

#include <QStringList>
#include <QTableView>
#include <functional>
#include <memory>

class Product;
class ProductTableModel;

// The product list's table: one page of the model; columns give way on narrow windows. A tap
// opens the product when the user may edit products.
class VTableProducts : public QTableView
{
    Q_OBJECT

public:
    using OnTap = std::function<void(std::shared_ptr<Product>)>;

    VTableProducts(ProductTableModel* model, OnTap onProductTap, QWidget* parent = nullptr);

    void tapRow(int row);
    // Shows the columns the window width allows.
    void fitColumns(int windowWidth);
    int windowWidth() const { return m_windowWidth; }
    // What the product cell adds under the name at that width for the columns it hides:
    // "SKU: ...", "Inventory: ...", "Price: ..." and, last, the status text of the pill.
    static QStringList compactFacts(const QModelIndex& productCell, int windowWidth);

private:
    ProductTableModel* m_model;
    int m_windowWidth = 1200;
    OnTap m_onTap;
};
