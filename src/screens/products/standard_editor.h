#pragma once

#include <QWidget>
#include <memory>

class PriceBlock;
class Product;
class QLineEdit;

// The stock, barcode, pricing and switch block of a product form. A standard product uses it
// as it is; a variant row adds its name and SKU and marks the parent changed with it.
class StandardEditor : public QWidget
{
    Q_OBJECT

public:
    struct Options
    {
        bool variantFields = false; // name and SKU, and flags cleared on the parent too
        std::shared_ptr<Product> parent;
    };

    explicit StandardEditor(std::shared_ptr<Product> product, QWidget* parent = nullptr);
    StandardEditor(std::shared_ptr<Product> product, Options options, QWidget* parent = nullptr);

    PriceBlock* prices() const { return m_prices; }
    QLineEdit* field(const QString& name) const;

private:
    void changed(bool parentToo);
    void build();

    std::shared_ptr<Product> m_product;
    Options m_options;
    PriceBlock* m_prices = nullptr;
};
