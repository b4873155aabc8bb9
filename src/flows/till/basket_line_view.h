#pragma once

// What one line row of the basket panel shows, and the checks of its editor, without widgets.

#include "models/basket_line.h"
#include "models/discount_mode.h"
#include "models/product.h"

#include <QString>
#include <QStringList>
#include <optional>

struct BasketLineView
{
    QString name;
    QString quantityText; // "Quantity: 2.0"
    QString componentsText; // empty unless the product is a composite
    bool isRefund = false;
    QString priceText; // sell x qty
    QString struckPriceText; // the product's price x qty, when the line was repriced
};

// `product` may be null (a line whose product left the store); `variantName` is the name a
// variant is shown by; `componentNames` the names of the composite's component lines.
BasketLineView describeBasketLine(
    const BasketLine& line, const Product* product, const QString& variantName, const QStringList& componentNames);

// The quantity as the row writes it: a whole number keeps one decimal place (1.0).
QString tillQuantityText(double qty);

// The editor's texts from the line: the unit price and the discount in the given mode.
QString lineSellText(const BasketLine& line);
QString lineDiscountText(const BasketLine& line, DiscountMode mode);

// The line-discount check: a number between 0 and 100 in percentage mode, or between 0 and the
// unit price before the line discount in value mode (compared in cents). `message` gets the
// debug line of a range failure; a text that is no number fails without one.
bool validateLineDiscount(const QString& text, DiscountMode mode, const BasketLine& line, QString* message = nullptr);

// The text form of a mode in debug lines ("DiscountMode.value").
QString discountModeText(DiscountMode mode);
