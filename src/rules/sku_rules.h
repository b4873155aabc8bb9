#pragma once

#include <QHash>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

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

// Another product than `selfGuid` that is not a variant, is active and has exactly that SKU.
bool isTaken(Box* productBox, const QString& sku, const std::optional<QString>& selfGuid);

} // namespace SkuRules

// The SKU rule per keystroke: products by SKU, built once and again only when the box gains or
// loses records. A lookup checks each candidate's current values, so a product whose SKU changed
// in place drops out at once; one that took a new SKU in place joins at the next rebuild (the
// save handler's check scans the whole box).
class SkuIndex
{
public:
    explicit SkuIndex(Box* productBox);

    bool isTaken(const QString& sku, const std::optional<QString>& selfGuid) const;
    // Files a product under its current SKU (the editor calls it for the product it changes).
    void refile(const std::shared_ptr<Product>& product);

private:
    void rebuildIfNeeded() const;

    Box* m_box;
    mutable QHash<QString, std::vector<std::weak_ptr<Product>>> m_bySku;
    mutable int m_builtLength = -1;
};
