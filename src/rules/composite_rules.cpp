/*
 * Decides what may go into a composite product and adds up what its rows cost and sell for. The
 * functions keep no state: they scan the product and composite boxes they are given, join records
 * by guid and leave the boxes unchanged. candidates relies on canContain to keep cycles out, while
 * totals and containsParentVariant work on rows the caller has already gathered, for instance with
 * rowsOf.
 */
#include "rules/composite_rules.h"

#include "models/composite.h"
#include "models/product.h"
#include "rules/price_math.h"
#include "store/box.h"

#include <QHash>
#include <QSet>

namespace CompositeRules {

namespace {

bool isLiveRow(const Composite& row)
{
    // A row without a live value counts as live; the text "0" switches it off.
    return !row.deletedAt.isValid() && row.live.value_or(QStringLiteral("1")) != QLatin1String("0");
}

} // namespace

bool canContain(Box* compositeBox, const QString& compositeGuid, const QString& candidateGuid)
{
    if (candidateGuid.isEmpty() || candidateGuid == compositeGuid)
        return false;
    // One scan builds the parent-to-children map, so the walk below needs no further look at the
    // box.
    QHash<QString, QStringList> children;
    compositeBox->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto* row = dynamic_cast<const Composite*>(record.get());
        if (row && row->parentGuid && row->productGuid && isLiveRow(*row))
            children[*row->parentGuid].append(*row->productGuid);
    });
    // Walks down from the candidate. If B holds C and C holds A, offering B to A reaches A and is
    // refused. The seen set ends the walk even when the stored rows already form a loop.
    QSet<QString> seen {candidateGuid};
    QStringList pending {candidateGuid};
    while (!pending.isEmpty()) {
        const QString next = pending.takeLast();
        for (const QString& child : children.value(next)) {
            if (child == compositeGuid)
                return false;
            if (!seen.contains(child)) {
                seen.insert(child);
                pending.append(child);
            }
        }
    }
    return true;
}

std::vector<std::shared_ptr<Product>> candidates(Box* productBox, Box* compositeBox, const Product& composite)
{
    const QString guid = composite.guid.value_or(QString());
    std::vector<std::shared_ptr<Product>> out;
    for (auto& product : productBox->valuesAs<Product>()) {
        // The cheap tests come first because canContain scans the whole composite box for each
        // product of type 2 that gets that far.
        if (product->name == composite.name || product->type == 4 || product->live != QLatin1String("1")
            || product->deletedAt.isValid())
            continue;
        if (product->type == 2 && !canContain(compositeBox, guid, product->guid.value_or(QString())))
            continue;
        if (product->guid == composite.guid)
            continue;
        out.push_back(std::move(product));
    }
    return out;
}

std::vector<std::shared_ptr<Composite>> rowsOf(Box* compositeBox, const QString& compositeGuid)
{
    std::vector<std::shared_ptr<Composite>> rows;
    compositeBox->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto row = std::dynamic_pointer_cast<Composite>(record);
        // Parent guid and deletedAt decide alone; the row's live value plays no part.
        if (row && row->parentGuid == compositeGuid && !row->deletedAt.isValid())
            rows.push_back(std::move(row));
    });
    return rows;
}

double referenceCost(Box* productBox, const Composite& row)
{
    double cost = 0;
    bool found = false;
    productBox->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        // The callback cannot end forEach, so after the first match the remaining records are
        // passed over.
        if (found)
            return;
        auto* product = dynamic_cast<const Product*>(record.get());
        if (product && row.productGuid && product->guid == row.productGuid) {
            found = true;
            cost = product->cost.value_or(0.0);
        }
    });
    return cost;
}

bool containsParentVariant(Box* productBox, const std::vector<std::shared_ptr<Composite>>& rows)
{
    if (rows.empty())
        return false;
    // Collected up front so that the product box is scanned once, however many rows there are.
    QSet<QString> parents;
    productBox->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto* product = dynamic_cast<const Product*>(record.get());
        if (product && product->type == 3 && product->live == QLatin1String("1") && product->guid)
            parents.insert(*product->guid);
    });
    for (const auto& row : rows) {
        if (row->productGuid && parents.contains(*row->productGuid))
            return true;
    }
    return false;
}

Totals totals(Box* productBox, const std::vector<std::shared_ptr<Composite>>& rows, double vat)
{
    QHash<QString, double> costs;
    productBox->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto* product = dynamic_cast<const Product*>(record.get());
        // The first product with a guid wins, as in referenceCost.
        if (product && product->guid && !costs.contains(*product->guid))
            costs.insert(*product->guid, product->cost.value_or(0.0));
    });
    Totals t;
    for (const auto& row : rows) {
        const double qty = row->qty.value_or(0.0);
        // Cost and sell are per unit: a quantity of 2 at cost 1.50 and sell 4 adds 3 and 8. A
        // missing product costs 0, and a missing quantity makes the row add nothing.
        t.cost += costs.value(row->productGuid.value_or(QString()), 0.0) * qty;
        t.sell += row->sell.value_or(0.0) * qty;
    }
    // Taken from the sums, not averaged over the rows.
    t.markup = PriceMath::markupFor(t.cost, t.sell, vat);
    return t;
}

} // namespace CompositeRules
