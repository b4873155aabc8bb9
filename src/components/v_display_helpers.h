#pragma once

#include "blocs/helper_context.h"

#include <QColor>
#include <QIcon>
#include <QString>

class Product;
class VCategory;

// A category's colour, opaque; the mid grey #9E9E9E when its colour text is missing or unreadable.
QColor categoryColorFromCategory(const VCategory& category);
// The colour of the product's category; grey without one.
QColor categoryColor(HelperContext context, const Product& product);

// The line icon of a payment method's icon key (TenderTypeEnumExtension::iconName), drawn in
// `color` at `size` with a 1.5 stroke; a question mark in a rounded square for any other key.
QIcon getIconData(const QString& iconKey, const QColor& color, double size);
