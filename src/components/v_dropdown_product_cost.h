#pragma once

#include "components/v_dropdown_products.h"

// The supplier documents' product search: each product with its tile, name, SKU and cost
// ("0.00" without one), hint "Search Products...". Choosing one hands its guid over.
class VDropdownProductCost : public VDropdownProducts
{
    Q_OBJECT

public:
    VDropdownProductCost(
        VProductLoader futureRequest, std::function<void(const QString& guid)> onChanged, QWidget* parent = nullptr);

    static QString costText(const Product& product);
};
