/*
 * Turns one basket line and its product into the texts of a row, and formats and checks what the
 * line editor takes. The functions keep no state and change neither line nor product. Amounts are
 * compared in whole cents, so that rounding noise in the doubles does not show up as a price
 * change or a refused discount.
 */
#include "flows/till/basket_line_view.h"

#include "flows/till/basket_panel_model.h"
#include "rules/payment_money.h"
#include "rules/sale_figures.h"

#include <cmath>

QString tillQuantityText(double qty)
{
    // So 2 reads "2.0" and 0.125 stays "0.125". Infinite, not-a-number and very large quantities
    // take the general format below.
    if (std::isfinite(qty) && qty == std::floor(qty) && std::abs(qty) < 1e15)
        return QString::number(qty, 'f', 1);
    return QString::number(qty, 'g', 15);
}

BasketLineView describeBasketLine(
    const BasketLine& line, const Product* product, const QString& variantName, const QStringList& componentNames)
{
    BasketLineView view;
    if (product && product->type == 4 && !variantName.isEmpty())
        view.name = variantName;
    else if (product && product->name && !product->name->isEmpty())
        view.name = *product->name;
    else
        view.name = QStringLiteral("Unknown Product");
    const double qty = line.qty.value_or(1.0);
    const double sell = line.sell.value_or(0.0);
    view.quantityText = QStringLiteral("Quantity: ") + tillQuantityText(line.qty.value_or(0.0));
    const bool composite = product && product->type == 2;
    if (composite) {
        QString joined = componentNames.join(QStringLiteral(", "));
        joined.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        view.componentsText = QStringLiteral("Components: ") + joined;
    }
    // The sign is taken after rounding to cents: 5.00 x -1 is a refund, while -0.004 rounds to 0
    // and is not.
    view.isRefund = tillCents(sell * qty) < 0;
    view.priceText = money::text(money::lineInclCents(line));
    // A product at 12.50 sold at 10.00 with quantity 2 shows "25.00" struck out. A difference that
    // vanishes in cents, such as 9.999 against 10.00, shows nothing, and composites are left out.
    if (product && !composite && product->sell && tillCents(sell) != tillCents(*product->sell))
        view.struckPriceText = QString::number(*product->sell * line.qty.value_or(0.0), 'f', 2);
    return view;
}

QString lineSellText(const BasketLine& line)
{
    return QString::number(line.sell.value_or(0.0), 'f', 2);
}

QString lineDiscountText(const BasketLine& line, DiscountMode mode)
{
    if (mode == DiscountMode::percentage)
        return QString::number(line.discountPercentage.value_or(0.0), 'f', 3);
    return QString::number(line.discount.value_or(0.0), 'f', 2);
}

bool validateLineDiscount(const QString& text, DiscountMode mode, const BasketLine& line, QString* message)
{
    const auto t = parseTillNumber(text);
    if (!t)
        return false;
    if (mode == DiscountMode::percentage) {
        if (*t >= 0 && *t <= 100)
            return true;
        if (message)
            *message = QStringLiteral("Discount can only be between 0 - 100");
        return false;
    }
    // The line's price already has its discount taken off, so it is added back: a price of 8.00
    // with a discount of 2.00 allows up to 10.00.
    const double cap = line.sell.value_or(0.0) + line.discount.value_or(0.0);
    if (*t >= 0 && tillCents(*t) <= tillCents(cap))
        return true;
    if (message)
        *message = QStringLiteral("Discount can only be between 0 - ") + tillPlainNumber(cap);
    return false;
}

QString discountModeText(DiscountMode mode)
{
    return mode == DiscountMode::percentage ? QStringLiteral("DiscountMode.percentage")
                                            : QStringLiteral("DiscountMode.value");
}
