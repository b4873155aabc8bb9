/*
 * Narrows a product's variants to one by asking about one attribute at a time. The constructor
 * keeps the joins of the product and derives the attribute order from them; start() resets the
 * state, and each choose() filters the candidates before next() looks for another attribute worth
 * asking. The step asked last stays in m_asked, which choose() and candidatesWith() both read, so
 * start() has to run first. When the attributes run out, finish() turns whatever is left into the
 * closing step.
 */
#include "flows/till/variant_narrowing.h"

#include "rules/initials.h"

#include <QSet>
#include <algorithm>

namespace {

// Scans in list order, so the first record with the guid wins. Null means none has it.
template<class T> std::shared_ptr<T> narrowingFind(const std::vector<std::shared_ptr<T>>& records, const QString& guid)
{
    for (const auto& record : records) {
        if (record->guid == guid)
            return record;
    }
    return nullptr;
}

// A blank guid counts as missing, so it never becomes an attribute, an option or a chosen variant.
bool narrowingHas(const std::optional<QString>& value)
{
    return value && !value->isEmpty();
}

} // namespace

// The product and every join must be non-null, as their guids are read here.
VariantNarrowing::VariantNarrowing(
    std::shared_ptr<Product> product, std::vector<std::shared_ptr<Product>> variants, VariantCatalogue catalogue)
    : m_product(std::move(product))
    , m_variants(std::move(variants))
    , m_catalogue(std::move(catalogue))
{
    for (const auto& join : m_catalogue.joins) {
        // Whatever the join's own state: the candidates decide what is offered.
        if (join->parentProductGuid == m_product->guid)
            m_joins.push_back(join);
    }
    QSet<QString> seen;
    for (const auto& join : m_joins) {
        if (narrowingHas(join->attributeGuid) && !seen.contains(*join->attributeGuid)) {
            seen.insert(*join->attributeGuid);
            m_attributeOrder.push_back(*join->attributeGuid);
        }
    }
    const auto nameOf = [this](const QString& guid) {
        const auto attribute = narrowingFind(m_catalogue.attributes, guid);
        return attribute ? attribute->name.value_or(QString()).toLower() : QString();
    };
    // An attribute without a name or record compares as empty text and comes first; equal names
    // keep their join order.
    std::stable_sort(m_attributeOrder.begin(), m_attributeOrder.end(),
        [&](const QString& a, const QString& b) { return nameOf(a) < nameOf(b); });
}

VariantStep VariantNarrowing::start()
{
    // A lone variant needs no question, even when it has attributes.
    if (m_variants.size() == 1) {
        VariantStep step;
        step.kind = VariantStep::Kind::selected;
        step.variant = m_variants.front();
        return step;
    }
    if (m_attributeOrder.empty()) {
        VariantStep step;
        step.kind = VariantStep::Kind::fallback;
        step.candidates = m_variants;
        return step;
    }
    // Resetting all three lets the same object be started again after a narrowing was left
    // halfway.
    m_candidates = m_variants;
    m_nextAttribute = 0;
    m_asked = {};
    return next();
}

std::vector<std::shared_ptr<ProductVariantAttributeJoin>> VariantNarrowing::joinsOfCandidates(
    const QString& attributeGuid) const
{
    // Variants without a guid cannot be matched to a join, so they contribute no options and drop
    // out at the first choice.
    QSet<QString> candidates;
    for (const auto& candidate : m_candidates) {
        if (candidate->guid)
            candidates.insert(*candidate->guid);
    }
    std::vector<std::shared_ptr<ProductVariantAttributeJoin>> out;
    for (const auto& join : m_joins) {
        if (join->attributeGuid == attributeGuid && join->variantProductGuid
            && candidates.contains(*join->variantProductGuid))
            out.push_back(join);
    }
    return out;
}

VariantStep VariantNarrowing::next()
{
    // The index moves on before any skip, so each attribute is asked at most once and the loop
    // ends.
    while (m_nextAttribute < m_attributeOrder.size()) {
        const QString attributeGuid = m_attributeOrder[m_nextAttribute++];
        QSet<QString> seen;
        std::vector<std::shared_ptr<AttributeLine>> options;
        for (const auto& join : joinsOfCandidates(attributeGuid)) {
            if (!narrowingHas(join->attributeLineGuid) || seen.contains(*join->attributeLineGuid))
                continue;
            seen.insert(*join->attributeLineGuid);
            if (auto option = narrowingFind(m_catalogue.attributeLines, *join->attributeLineGuid))
                options.push_back(option);
        }
        // No remaining candidate has a known option here. An attribute with a single option is
        // still asked.
        if (options.empty())
            continue;
        std::stable_sort(options.begin(), options.end(), [](const auto& a, const auto& b) {
            return a->name.value_or(QString()).toLower() < b->name.value_or(QString()).toLower();
        });
        VariantStep step;
        step.kind = VariantStep::Kind::askAttribute;
        step.attributeGuid = attributeGuid;
        step.attribute = narrowingFind(m_catalogue.attributes, attributeGuid);
        step.options = std::move(options);
        // The new step replaces m_asked, so the choices made so far must be carried over first.
        step.selection = m_asked.selection;
        m_asked = step;
        return step;
    }
    return finish();
}

VariantStep VariantNarrowing::choose(const std::shared_ptr<AttributeLine>& option)
{
    // The default step has kind closed, which is how "Back" ends the picker.
    if (!option || m_asked.kind != VariantStep::Kind::askAttribute)
        return {};
    m_candidates = candidatesWith(option);
    m_asked.selection.emplace_back(m_asked.attribute, option);
    // With red/S, red/M and blue/S, choosing blue leaves one variant and skips the size; choosing
    // red leaves two, so next() asks for S or M.
    if (m_candidates.size() == 1) {
        VariantStep step;
        step.kind = VariantStep::Kind::selected;
        step.variant = m_candidates.front();
        step.selection = m_asked.selection;
        return step;
    }
    return next();
}

std::vector<std::shared_ptr<Product>> VariantNarrowing::candidatesWith(
    const std::shared_ptr<AttributeLine>& option) const
{
    if (!option || m_asked.kind != VariantStep::Kind::askAttribute)
        return {};
    // Works on the current candidates without changing them, so a dialog can preview an option
    // before choosing it.
    QSet<QString> chosen;
    for (const auto& join : joinsOfCandidates(m_asked.attributeGuid)) {
        if (join->attributeLineGuid == option->guid && narrowingHas(join->variantProductGuid))
            chosen.insert(*join->variantProductGuid);
    }
    std::vector<std::shared_ptr<Product>> left;
    for (const auto& candidate : m_candidates) {
        if (candidate->guid && chosen.contains(*candidate->guid))
            left.push_back(candidate);
    }
    return left;
}

QString variantPriceText(const std::vector<std::shared_ptr<Product>>& variants)
{
    if (variants.empty())
        return {};
    // A variant without a price counts as 0.00, so it can pull the lowest price down to zero.
    double lowest = variants.front()->sell.value_or(0.0);
    double highest = lowest;
    for (const auto& variant : variants) {
        lowest = std::min(lowest, variant->sell.value_or(0.0));
        highest = std::max(highest, variant->sell.value_or(0.0));
    }
    const QString low = QString::number(lowest, 'f', 2);
    // qFuzzyCompare is relative and unreliable around zero, hence the 1.0 added to both sides.
    // Prices 20 and 22 give "20.00 - 22.00"; 20 and 20 give "20.00".
    return qFuzzyCompare(lowest + 1.0, highest + 1.0) ? low
                                                      : low + QStringLiteral(" - ") + QString::number(highest, 'f', 2);
}

VariantStep VariantNarrowing::finish() const
{
    VariantStep step;
    step.selection = m_asked.selection;
    // Choices that match no variant end here too, and offer the full list again instead of an
    // empty one.
    if (m_candidates.empty()) {
        step.kind = VariantStep::Kind::fallback;
        step.candidates = m_variants;
    } else if (m_candidates.size() == 1) {
        step.kind = VariantStep::Kind::selected;
        step.variant = m_candidates.front();
    } else {
        step.kind = VariantStep::Kind::confirmCandidates;
        step.candidates = m_candidates;
    }
    return step;
}

QString variantInitials(const std::optional<QString>& name)
{
    if (!name || name->isEmpty())
        return {};
    // A single character is its own initial, so getInitials() only sees names of two or more.
    if (name->size() < 2)
        return name->toUpper();
    return getInitials(name);
}
