#include "flows/display_helpers.h"

#include "blocs/bloc.h"
#include "models/attribute_line.h"
#include "models/community.h"
#include "models/product.h"
#include "models/product_variant_attribute.h"
#include "models/v_category.h"
#include "store/box.h"
#include "store/store.h"

namespace {

template<class T, class Match> std::shared_ptr<T> firstIn(const char* boxName, Match match)
{
    std::shared_ptr<T> found;
    localStore().box(QString::fromLatin1(boxName))->forEach([&](const BoxKey&, const std::shared_ptr<Record>& r) {
        // The walk still visits the remaining records after a hit, so this check is what keeps the
        // first match.
        if (found)
            return;
        auto typed = std::dynamic_pointer_cast<T>(r);
        if (typed && match(*typed))
            found = std::move(typed);
    });
    return found;
}

QString nameOrUnnamed(const std::optional<QString>& name)
{
    return name && !name->isEmpty() ? *name : QStringLiteral("Unnamed");
}

} // namespace

quint32 categoryRgbFromColorText(const std::optional<QString>& color)
{
    if (!color || color->isEmpty())
        return fallbackCategoryRgb;
    // Every character is checked first because toUInt with base 16 would also accept a "0x"
    // prefix.
    for (QChar c : *color) {
        if (!((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return fallbackCategoryRgb;
    }
    // Only the lowest 24 bits count, so the last six digits are all that is read.
    bool ok = false;
    const quint32 rgb = color->right(6).toUInt(&ok, 16);
    // "80FF8800" is cut to "FF8800" and gives 0xFFFF8800; a short "F80" is read as a plain number
    // and gives 0xFF000F80.
    return ok ? (0xFF000000u | rgb) : fallbackCategoryRgb;
}

quint32 categoryRgbOfProduct(HelperContext, const Product& product)
{
    if (!product.categoryGuid)
        return fallbackCategoryRgb;
    const auto category = firstIn<VCategory>(
        "categoryBox", [&](const VCategory& c) { return c.guid && *c.guid == *product.categoryGuid; });
    return category ? categoryRgbFromColorText(category->color) : fallbackCategoryRgb;
}

QString getVariantProductName(HelperContext, const Product& product)
{
    QStringList options;
    bool complete = product.guid.has_value();
    if (complete) {
        localStore()
            .box(QStringLiteral("productVariantAttributeJoinBox"))
            ->forEach([&](const BoxKey&, const std::shared_ptr<Record>& r) {
                auto join = std::dynamic_pointer_cast<ProductVariantAttributeJoin>(r);
                if (!complete || !join || join->variantProductGuid != product.guid)
                    return;
                const auto option = firstIn<AttributeLine>("attributeLineBox",
                    [&](const AttributeLine& line) { return line.guid && line.guid == join->attributeLineGuid; });
                // One option that is missing or unnamed gives up the whole composed name, and the
                // product's own name is used instead.
                if (!option || !option->name || option->name->isEmpty())
                    complete = false;
                else
                    options.append(*option->name);
            });
    }
    if (!complete || options.isEmpty())
        return nameOrUnnamed(product.name);
    const auto parent = product.parent
        ? firstIn<Product>("productBox", [&](const Product& p) { return p.guid && *p.guid == *product.parent; })
        : nullptr;
    // A variant whose parent cannot be found still lists its options, as in "Unnamed / Red /
    // Large".
    options.prepend(nameOrUnnamed(parent ? parent->name : std::nullopt));
    return options.join(QStringLiteral(" / "));
}

QString capitalizeFirst(const QString& text)
{
    if (text.isEmpty())
        return text;
    // A character stored as a surrogate pair takes two QChars, which must stay together to be
    // upper-cased.
    const qsizetype first = text.at(0).isHighSurrogate() && text.size() > 1 ? 2 : 1;
    return text.left(first).toUpper() + text.mid(first);
}

namespace {

QString personOf(const Community& customer)
{
    // The outer trim removes the joining space when one half is missing, so a lone surname comes
    // out without a leading blank.
    return QStringList {customer.fname.value_or(QString()).trimmed(), customer.sname.value_or(QString()).trimmed()}
        .join(QLatin1Char(' '))
        .trimmed();
}

bool hasName(const std::optional<QString>& name)
{
    // The literal text "null", in small letters only, counts as no name.
    return name && !name->trimmed().isEmpty() && name->trimmed() != QLatin1String("null");
}

} // namespace

QString customerDisplayName(const Community& customer)
{
    if (hasName(customer.name))
        return customer.name->trimmed();
    const QString person = personOf(customer);
    return person.isEmpty() ? QStringLiteral("Unknown Customer") : person;
}

QString customerContactPerson(const Community& customer)
{
    const QString person = personOf(customer);
    // When the record has no name of its own, the display name is already the person, so this
    // comparison yields an empty result.
    if (person.isEmpty() || person.compare(customerDisplayName(customer), Qt::CaseInsensitive) == 0)
        return {};
    return person;
}
