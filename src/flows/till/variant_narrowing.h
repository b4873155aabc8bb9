#pragma once

// The narrowing of a product with variants down to the one variant a cashier wants, one attribute
// at a time. Pure: it reads only the records it is given, so the picker dialogs stay thin.

#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/product.h"
#include "models/product_variant_attribute.h"

#include <QString>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct VariantCatalogue
{
    std::vector<std::shared_ptr<ProductVariantAttributeJoin>> joins; // every join, in box order
    std::vector<std::shared_ptr<Attribute>> attributes;
    std::vector<std::shared_ptr<AttributeLine>> attributeLines;
};

// What the picker shows next.
struct VariantStep
{
    enum class Kind {
        selected, // `variant` is the choice; the picker closes
        askAttribute, // pick one of `options` for `attribute`
        confirmCandidates, // several variants share every option: `candidates` to confirm
        fallback, // nothing to narrow by: every offered variant
        closed, // the cashier went back: nothing chosen
    };
    Kind kind = Kind::closed;
    std::shared_ptr<Product> variant;
    QString attributeGuid;
    std::shared_ptr<Attribute> attribute; // null when it is not in the store
    std::vector<std::shared_ptr<AttributeLine>> options;
    std::vector<std::shared_ptr<Product>> candidates;
    // Chosen so far, in the order of choosing: (attribute, option); either may be null.
    std::vector<std::pair<std::shared_ptr<Attribute>, std::shared_ptr<AttributeLine>>> selection;
};

class VariantNarrowing
{
public:
    VariantNarrowing(
        std::shared_ptr<Product> product, std::vector<std::shared_ptr<Product>> variants, VariantCatalogue catalogue);

    VariantStep start();
    // The option chosen for the attribute asked last, or none for "Back".
    VariantStep choose(const std::shared_ptr<AttributeLine>& option);

    const std::vector<std::shared_ptr<Product>>& variants() const { return m_variants; }
    // The variants still in play that have `option` for the attribute asked last.
    std::vector<std::shared_ptr<Product>> candidatesWith(const std::shared_ptr<AttributeLine>& option) const;

private:
    VariantStep next();
    VariantStep finish() const;
    std::vector<std::shared_ptr<ProductVariantAttributeJoin>> joinsOfCandidates(const QString& attributeGuid) const;

    std::shared_ptr<Product> m_product;
    std::vector<std::shared_ptr<Product>> m_variants;
    VariantCatalogue m_catalogue;
    std::vector<std::shared_ptr<ProductVariantAttributeJoin>> m_joins; // of this product
    std::vector<QString> m_attributeOrder;
    std::size_t m_nextAttribute = 0;
    std::vector<std::shared_ptr<Product>> m_candidates;
    VariantStep m_asked;
};

// What the variants sell for: one price, or the lowest and the highest ("20.00 - 22.00").
QString variantPriceText(const std::vector<std::shared_ptr<Product>>& variants);

// The letters shown for a variant without a picture.
QString variantInitials(const std::optional<QString>& name);
