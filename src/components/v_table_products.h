#pragma once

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

private:
    ProductTableModel* m_model;
    OnTap m_onTap;
};
