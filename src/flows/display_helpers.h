#pragma once

#include "blocs/helper_context.h"

#include <QString>
#include <optional>

class Community;
class Product;

// A category's colour text (hexadecimal, "FF8800", no "#" or "0x") as opaque 0xFFRRGGBB; bits
// above the lowest 24 are ignored. Missing or unreadable text gives the mid grey 0xFF9E9E9E.
quint32 categoryRgbFromColorText(const std::optional<QString>& color);
inline constexpr quint32 fallbackCategoryRgb = 0xFF9E9E9Eu;
// The colour of the product's category, by the rule above; grey when it has no category.
quint32 categoryRgbOfProduct(HelperContext context, const Product& product);

// The name to show: a variant reads "<parent> / <option> / <option>" when every option is found and
// named; otherwise, and for every other product, its own name. "Unnamed" stands in for a missing name.
QString getVariantProductName(HelperContext context, const Product& product);

// The first character upper-cased, the rest unchanged: "network" gives "Network", "uSB" "USB".
QString capitalizeFirst(const QString& text);

// A customer as the till names it: the record's own name (a company's or a person's, as the shop
// typed it), else the person's first name and surname, else "Unknown Customer".
QString customerDisplayName(const Community& customer);
// The person to ask for at a customer whose name is not the person's own ("Sam Harbour" at
// "Harbour Cafe"); empty when the name already says it or no person is named.
QString customerContactPerson(const Community& customer);
