#pragma once

#include "models/product.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class SearchableDropdown;

using VProductLoader = std::function<QCoro::Task<std::vector<std::shared_ptr<Product>>>()>;

// The till's product search field: each product with its tile, name, SKU and price; typing
// narrows through the product search after a pause. Choosing one hands its guid over and clears
// the field. Without `onAdd` an empty result offers no add entry.
class VDropdownProducts : public QWidget
{
    Q_OBJECT

public:
    VDropdownProducts(VProductLoader futureRequest, std::function<void(const QString& guid)> onSelect,
        std::function<void(const QString& text)> onAdd = {}, QWidget* parent = nullptr);

    // What a row shows beside the tile, and the field's hint: the till's by default.
    struct Look
    {
        QString hint;
        std::function<QString(const Product&)> name;
        std::function<QString(const Product&)> amount;
    };
    VDropdownProducts(Look look, VProductLoader futureRequest, std::function<void(const QString& guid)> onSelect,
        std::function<void(const QString& text)> onAdd = {}, QWidget* parent = nullptr);

    SearchableDropdown* dropdown() const { return m_dropdown; }
    static constexpr int fieldHeight = 40;

private:
    std::shared_ptr<const Look> m_look;
    SearchableDropdown* m_dropdown = nullptr;
    // Every list loaded so far: the entries made from it point into it.
    std::vector<std::shared_ptr<const std::vector<std::shared_ptr<Product>>>> m_loaded;
};
