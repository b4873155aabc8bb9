#pragma once

#include "components/searchable_dropdown/searchable_dropdown_menu_item.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Composite;
class PriceBlock;
class Product;
class QVBoxLayout;

// One component of a composite: its quantity and its selling price within the composite.
class CompositeRow : public QWidget
{
    Q_OBJECT

public:
    CompositeRow(std::shared_ptr<Product> product, std::shared_ptr<Composite> composite,
        std::function<void()> recalculate, bool containsParentVariant, QWidget* parent = nullptr);

    std::shared_ptr<Composite> composite() const { return m_row; }
    void toggleAccordion();
    // The delete button's question; "Delete" removes the row.
    void askDelete();
    void deleteRow();
    PriceBlock* prices() const { return m_prices; }

private:
    std::shared_ptr<Product> m_product;
    QString m_componentName;
    std::shared_ptr<Composite> m_row;
    std::function<void()> m_recalculate;
    QWidget* m_details = nullptr;
    PriceBlock* m_prices = nullptr;
};

// The form of a composite product: the component picker, one row per component, and the
// composite's prices as the totals of its rows.
class CompositeEditor : public QWidget
{
    Q_OBJECT

public:
    explicit CompositeEditor(std::shared_ptr<Product> product, QWidget* parent = nullptr);

    // The products the picker offers.
    std::vector<std::shared_ptr<Product>> candidates() const;
    // One entry of the component picker: a thumbnail, the name over the SKU, and the price or
    // "Configurable" at the right.
    static SearchableDropdownMenuItem pickerItem(const std::shared_ptr<Product>& product);
    QCoro::Task<void> addComponent(std::shared_ptr<Product> component);
    void recalculateTotals();
    QList<CompositeRow*> rows() const;
    PriceBlock* prices() const { return m_prices; }

private:
    void rebuild();

    std::shared_ptr<Product> m_product;
    QVBoxLayout* m_layout;
    QWidget* m_body = nullptr;
    PriceBlock* m_prices = nullptr;
};
