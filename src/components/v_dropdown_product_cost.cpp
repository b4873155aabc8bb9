#include "components/v_dropdown_product_cost.h"

#include "models/product.h"
#include "resources/payments/payment_money.h"

QString VDropdownProductCost::costText(const Product& product)
{
    return money::text(money::cents(product.cost));
}

VDropdownProductCost::VDropdownProductCost(
    VProductLoader futureRequest, std::function<void(const QString& guid)> onChanged, QWidget* parent)
    : VDropdownProducts(
          Look {QStringLiteral("Search Products..."), [](const Product& p) { return p.name.value_or(QString()); },
              costText},
          std::move(futureRequest), std::move(onChanged), {}, parent)
{
    setObjectName(QStringLiteral("productCostSearch"));
}
