#pragma once

#include "components/searchable_dropdown/searchable_dropdown_product.h"

#include <memory>
#include <vector>

class Product;

using VProductSelectLoader = std::function<QCoro::Task<std::vector<std::shared_ptr<Product>>>()>;

// The reports' product filter: a searchable list of the loader's products (a variant by its full
// name, a product without a name as "Unknown Product"), valued by guid. Its field always reads
// "All Products" until a product is chosen.
class VDropdownProductSelect : public SearchableDropdownProduct
{
    Q_OBJECT

public:
    VDropdownProductSelect(VProductSelectLoader loader, std::function<void(const std::optional<QString>&)> onChanged,
        QWidget* parent = nullptr);

    // The entries made of the products, in their order.
    static SearchableDropdownItems entriesOf(const std::vector<std::shared_ptr<Product>>& products);
};
