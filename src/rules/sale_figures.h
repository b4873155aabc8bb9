#pragma once

// The figures of a sale, in whole cents: the sale discount is spread over the lines' VAT rates pro
// rata to each line's incl, and each rate's VAT is worked out of what was charged at that rate, so
// that excl + VAT = incl to the cent. The basket stores these figures; the panel, the pay screen,
// the sale page, slips, documents, refunds and the backend all read them from there.

#include "models/basket.h"
#include "models/basket_line.h"

#include <QtGlobal>
#include <memory>
#include <vector>

namespace money {

// One line as the figures see it: its incl (sell × qty, in cents) and its VAT rate in percent.
struct FigureLine
{
    qint64 inclCents = 0;
    double rate = 0;
};

struct RateFigures
{
    double rate = 0;
    // Before the sale discount, the share of the discount, and what was charged.
    qint64 grossCents = 0;
    qint64 discountCents = 0;
    qint64 exclCents = 0;
    qint64 vatCents = 0;
};

struct SaleFigures
{
    // Ascending by rate.
    std::vector<RateFigures> rates;
    // The lines' incl before the sale discount.
    qint64 linesCents = 0;
    qint64 saleDiscountCents = 0;
    qint64 tipCents = 0;
    // A tip carries no VAT: it is part of excl.
    qint64 exclCents = 0;
    qint64 vatCents = 0;
    qint64 inclCents = 0;
};

// `total` split over `weights` pro rata, in whole cents that add up to `total` exactly (largest
// remainders). All zero when the weights add up to 0. Negating every input negates every share.
std::vector<qint64> spreadCents(qint64 total, const std::vector<qint64>& weights);

// The VAT carried by an incl amount at `rate` percent, rounded half away from zero.
qint64 vatInCents(qint64 inclCents, double rate);

SaleFigures saleFigures(const std::vector<FigureLine>& lines, qint64 saleDiscountCents, qint64 tipCents);

struct LineFigures
{
    qint64 exclCents = 0;
    qint64 vatCents = 0;
    qint64 inclCents = 0;
};

// Each line's part of saleFigures(lines, saleDiscountCents, …), in the order given: its rate's
// discount spread over the rate's lines pro rata to their incl, and the rate's VAT over what each
// was charged, so that the lines of a rate add up to that rate's figures to the cent.
std::vector<LineFigures> lineFigures(const std::vector<FigureLine>& lines, qint64 saleDiscountCents);

// The "Subtotal" row above "Discount", "Tip", "VAT" and "Total": the lines before their
// discounts, without the VAT of what was charged, so that the rows add up as they stand.
inline qint64 subtotalRowCents(qint64 inclCents, qint64 vatCents, qint64 tipCents, qint64 discountTotalCents)
{
    return inclCents - vatCents - tipCents + discountTotalCents;
}

// The "Discount" row under that subtotal: taken off a sale, given back (so added) on a refund,
// whose discount is negative.
inline qint64 discountRowCents(qint64 discountTotalCents)
{
    return -discountTotalCents;
}

// `percent` of an amount, rounded half away from zero to whole cents: a discount or a tip is whole
// cents from the moment it is set.
qint64 percentOfCents(qint64 cents, double percent);

// A unit amount in cents times a quantity (a weighed one too), rounded half away from zero.
qint64 timesQtyCents(qint64 unitCents, double qty);

// The sale discount of a basket: what it took off its lines beyond their own discounts. Once a sale
// is complete (or voided after it), its `discount` holds the lines' discounts as well, each line's
// lineDiscountCents, components included; before that it is the sale discount alone.
qint64 saleDiscountCents(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines);
// The sale discount and every line's discount of a basket that is not yet complete (the figure a
// completed sale stores in `discount`).
qint64 discountTotalCents(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines);

// The top-level lines of a basket (components of a composite do not count).
std::vector<FigureLine> figureLines(const std::vector<std::shared_ptr<BasketLine>>& lines);
bool isFigureLine(const BasketLine& line);
// What a line charges: its unit price after its discount times its quantity.
qint64 lineInclCents(const BasketLine& line);
// What its discount takes off: the discount per unit times the quantity.
qint64 lineDiscountCents(const BasketLine& line);

} // namespace money
