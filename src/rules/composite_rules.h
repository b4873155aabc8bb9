#pragma once

#include <QString>
#include <memory>
#include <vector>

class Box;
class Composite;
class Product;

// What a composite may hold and what its rows add up to.
namespace CompositeRules {

// Whether `candidate` may become a component of `composite`: never the composite itself, nor a
// composite whose tree of live rows holds it (judged by guid).
bool canContain(Box* compositeBox, const QString& compositeGuid, const QString& candidateGuid);

// The products the component picker offers, in box order: live, not deleted, not variants, not
// named like the composite, and not ones that would close a cycle.
std::vector<std::shared_ptr<Product>> candidates(Box* productBox, Box* compositeBox, const Product& composite);

// The live rows of a composite, in box order.
std::vector<std::shared_ptr<Composite>> rowsOf(Box* compositeBox, const QString& compositeGuid);

// The cost of the component product itself, 0 when it is missing or has none.
double referenceCost(Box* productBox, const Composite& row);

// Whether a row names a live product with variants (its prices are then set elsewhere).
bool containsParentVariant(Box* productBox, const std::vector<std::shared_ptr<Composite>>& rows);

struct Totals
{
    double cost = 0;
    double sell = 0;
    double markup = 0;
};
Totals totals(Box* productBox, const std::vector<std::shared_ptr<Composite>>& rows, double vat);

} // namespace CompositeRules
