/*
 * Cleans SKU text while it is edited and finds out whether another product already holds the SKU.
 * format filters characters through isAllowed and corrects the caret, while trimmed strips both
 * ends. isTaken visits the records of a box and applies collides to the products among them.
 */
#include "rules/sku_rules.h"

#include "models/product.h"
#include "store/box.h"

namespace SkuRules {

namespace {

// Unlike isFormatterSpace, this includes U+0085, which format drops as a disallowed character.
bool isUnicodeWhiteSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x1680
        || (u >= 0x2000 && u <= 0x200A) || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000
        || u == 0xFEFF;
}

} // namespace

bool collides(const Product& product, const QString& sku, const std::optional<QString>& selfGuid)
{
    // Checked first, so a product being edited can keep its own SKU; without a selfGuid no product
    // is exempt.
    if (selfGuid && product.guid == selfGuid)
        return false;
    // The SKU comparison is case-sensitive: "ab1" and "AB1" can coexist.
    return product.type != 4 && product.live == QLatin1String("1") && product.sku == sku;
}

bool isFormatterSpace(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0xA0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200A)
        || u == 0x2028 || u == 0x2029 || u == 0x202F || u == 0x205F || u == 0x3000 || u == 0xFEFF;
}

bool isAllowed(QChar c)
{
    const char16_t u = c.unicode();
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9'))
        return true;
    switch (u) {
    case '/':
    case '%':
    case '_':
    case '+':
    case '.':
    case '-':
        return true;
    default:
        return isFormatterSpace(c);
    }
}

Edit format(const QString& text, int caret)
{
    QString result;
    result.reserve(text.size());
    for (const QChar c : text) {
        if (!isAllowed(c))
            continue;
        // Only the plain space is collapsed; repeated tabs or no-break spaces stay unless they
        // lead the text.
        if (c == QLatin1Char(' ') && result.endsWith(QLatin1Char(' ')))
            continue;
        result.append(c);
    }
    qsizetype lead = 0;
    while (lead < result.size() && isFormatterSpace(result.at(lead)))
        ++lead;
    result.remove(0, lead);
    const int removed = int(text.size() - result.size());
    // For "  A#B" with the caret at 5, three characters go, leaving "AB" and the caret at 2.
    return {result, std::clamp(caret - removed, 0, int(result.size()))};
}

QString trimmed(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    // The start < end test makes a text of white space alone end up empty.
    while (start < end && isUnicodeWhiteSpace(text.at(start)))
        ++start;
    while (end > start && isUnicodeWhiteSpace(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

bool isTaken(Box* productBox, const QString& sku, const std::optional<QString>& selfGuid)
{
    bool taken = false;
    productBox->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        // Later visits return at once, so a product after the match cannot reset the result.
        if (taken)
            return;
        if (auto* product = dynamic_cast<const Product*>(record.get()))
            taken = collides(*product, sku, selfGuid);
    });
    return taken;
}

} // namespace SkuRules
