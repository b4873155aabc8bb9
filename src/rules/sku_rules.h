#pragma once

#include <QString>
#include <optional>

class Box;
class Product;

// The characters an SKU may hold and the uniqueness rule of the product editors.
namespace SkuRules {

// A letter A-Z or a-z, a digit, one of / % _ + . - or whitespace (one UTF-16 unit at a time).
bool isAllowed(QChar c);
// The whitespace of the formatter: tab, LF, VT, FF, CR, space, no-break spaces and the Unicode
// space separators, the line and paragraph separators and U+FEFF.
bool isFormatterSpace(QChar c);

struct Edit
{
    QString text;
    int caret = 0;
    friend bool operator==(const Edit&, const Edit&) = default;
};

// One edit of the field: disallowed characters out, runs of spaces to one, no leading
// whitespace; the caret moves back by what was removed, clamped to the text.
Edit format(const QString& text, int caret);
// Leading and trailing Unicode white space and U+FEFF removed (on Enter and on focus loss).
QString trimmed(const QString& text);

// Whether `product` is another than `selfGuid`, not a variant, active and has exactly that SKU.
bool collides(const Product& product, const QString& sku, const std::optional<QString>& selfGuid);
// Another product than `selfGuid` that is not a variant, is active and has exactly that SKU, by
// building and asking every product (ProductBloc::isSkuTaken asks only those stored with the SKU).
bool isTaken(Box* productBox, const QString& sku, const std::optional<QString>& selfGuid);

} // namespace SkuRules
