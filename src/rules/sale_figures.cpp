/*
 * Works out a sale's amounts in whole cents. figureLines reduces basket lines to an incl amount
 * and a rate; saleFigures groups those by rate, spreads the sale discount and derives VAT;
 * lineFigures then divides each rate's results over its lines. Both use spreadCents, so no cent is
 * lost or added by rounding. Quantities and percentages go through millionths, which keeps their
 * products in integers.
 */
#include "rules/sale_figures.h"

#include "rules/payment_money.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace money {

// Gives each weight its rounded-down share, then hands the missing cents to the largest
// remainders. A total of 100 over weights 1, 1, 1 starts as 33 each with 1 cent left, and ends as
// 34, 33, 33.
std::vector<qint64> spreadCents(qint64 total, const std::vector<qint64>& weights)
{
    std::vector<qint64> shares(weights.size(), 0);
    __int128 sum = 0;
    for (qint64 w : weights)
        sum += w;
    if (sum == 0 || total == 0)
        return shares;
    // Worked with a positive sum; negated back at the end, so a refund spreads as its sale did.
    const int sign = sum < 0 ? -1 : 1;
    const __int128 whole = sum * sign;
    const __int128 t = __int128(total) * sign;
    std::vector<__int128> remainders(weights.size(), 0);
    __int128 given = 0;
    for (size_t i = 0; i < weights.size(); ++i) {
        // The product of two 64-bit amounts may not fit in 64 bits, hence the wider type.
        const __int128 product = t * (__int128(weights[i]) * sign);
        __int128 q = product / whole;
        __int128 r = product % whole;
        // Division truncates towards zero, so a negative product is moved down to the floor. Total
        // 10 over weights 5 and -2 gives 16 remainder 2 and -7 remainder 1; the cent left goes to
        // the first, making 17 and -7. With remainders never negative, the cents left are never
        // negative either.
        if (r < 0) {
            q -= 1;
            r += whole;
        }
        shares[i] = qint64(q);
        remainders[i] = r;
        given += q;
    }
    std::vector<size_t> order(weights.size());
    std::iota(order.begin(), order.end(), size_t(0));
    // Stable, so equal remainders favour the earlier weight and the same input gives the same
    // shares.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return remainders[a] > remainders[b]; });
    __int128 left = t - given;
    for (size_t k = 0; left > 0 && k < order.size(); ++k, --left)
        shares[order[k]] += 1;
    for (qint64& share : shares)
        share *= sign;
    return shares;
}

qint64 vatInCents(qint64 inclCents, double rate)
{
    if (rate == 0 || inclCents == 0)
        return 0;
    // The amount already includes the tax, so it is divided by 100 plus the rate: 12100 at 21
    // percent carries 2100.
    const long double vat = static_cast<long double>(inclCents) * rate / (100.0L + rate);
    return std::llround(vat);
}

SaleFigures saleFigures(const std::vector<FigureLine>& lines, qint64 saleDiscountCents, qint64 tipCents)
{
    SaleFigures figures;
    // The map's order makes the rates ascending, and weights is filled in the same pass, so
    // shares[i] belongs to figures.rates[i].
    std::map<double, qint64> byRate;
    for (const FigureLine& line : lines) {
        byRate[line.rate] += line.inclCents;
        figures.linesCents += line.inclCents;
    }
    std::vector<qint64> weights;
    for (const auto& [rate, gross] : byRate) {
        figures.rates.push_back(RateFigures {.rate = rate, .grossCents = gross});
        weights.push_back(gross);
    }
    // Lines that add up to nothing carry no discount to spread: it stands on its own, at no VAT.
    qint64 unspread = figures.linesCents == 0 ? saleDiscountCents : 0;
    const std::vector<qint64> shares = spreadCents(saleDiscountCents, weights);
    for (size_t i = 0; i < figures.rates.size(); ++i) {
        RateFigures& r = figures.rates[i];
        r.discountCents = shares[i];
        const qint64 charged = r.grossCents - r.discountCents;
        r.vatCents = vatInCents(charged, r.rate);
        // Taken by subtraction instead of being rounded separately, so excl and VAT add up to what
        // was charged. Gross 10000 less 1000 at 21 percent: charged 9000, VAT 1562, excl 7438.
        r.exclCents = charged - r.vatCents;
        figures.exclCents += r.exclCents;
        figures.vatCents += r.vatCents;
    }
    figures.saleDiscountCents = saleDiscountCents;
    figures.tipCents = tipCents;
    // Added after the loop, so neither the tip nor an unspread discount influences the VAT.
    figures.exclCents += tipCents - unspread;
    figures.inclCents = figures.exclCents + figures.vatCents;
    return figures;
}

std::vector<LineFigures> lineFigures(const std::vector<FigureLine>& lines, qint64 saleDiscountCents)
{
    std::vector<LineFigures> out(lines.size());
    const SaleFigures figures = saleFigures(lines, saleDiscountCents, 0);
    for (const RateFigures& rate : figures.rates) {
        std::vector<size_t> members;
        std::vector<qint64> incl;
        for (size_t i = 0; i < lines.size(); ++i) {
            // Exact comparison of doubles works because the group's rate was copied from one of
            // these lines.
            if (lines[i].rate == rate.rate) {
                members.push_back(i);
                incl.push_back(lines[i].inclCents);
            }
        }
        const std::vector<qint64> discounts = spreadCents(rate.discountCents, incl);
        std::vector<qint64> charged(members.size());
        for (size_t k = 0; k < members.size(); ++k)
            charged[k] = incl[k] - discounts[k];
        // Weighted by the charged amounts, not the gross ones, since the rate's VAT was worked out
        // after the discount.
        const std::vector<qint64> vats = spreadCents(rate.vatCents, charged);
        for (size_t k = 0; k < members.size(); ++k)
            out[members[k]] = LineFigures {charged[k] - vats[k], vats[k], charged[k]};
    }
    return out;
}

namespace {

// Half away from zero, in integers.
qint64 roundedQuotient(__int128 numerator, __int128 denominator)
{
    const bool negative = (numerator < 0) != (denominator < 0);
    const __int128 n = numerator < 0 ? -numerator : numerator;
    const __int128 d = denominator < 0 ? -denominator : denominator;
    // Half the denominator is added to the magnitude before dividing, and the sign returns
    // afterwards: 25 / 10 gives 3 and -25 / 10 gives -3.
    const __int128 q = (n + d / 2) / d;
    return qint64(negative ? -q : q);
}

// Quantities and percentages are typed with a few decimals; as millionths they multiply exactly.
constexpr qint64 kMillionths = 1000000;

__int128 millionths(double value)
{
    // Rounding removes the binary error of a typed decimal; a value that is not finite counts as
    // 0.
    return std::isfinite(value) ? __int128(std::llround(value * double(kMillionths))) : 0;
}

qint64 lineDiscountSum(const std::vector<std::shared_ptr<BasketLine>>& lines)
{
    qint64 sum = 0;
    for (const auto& line : lines) {
        // Null entries are skipped, but components and deleted lines count here, unlike in
        // figureLines.
        if (line)
            sum += lineDiscountCents(*line);
    }
    return sum;
}

} // namespace

qint64 percentOfCents(qint64 cents, double percent)
{
    return roundedQuotient(__int128(cents) * millionths(percent), __int128(100) * kMillionths);
}

qint64 timesQtyCents(qint64 unitCents, double qty)
{
    // 199 cents times 0.335 is 66.665, which rounds to 67.
    return roundedQuotient(__int128(unitCents) * millionths(qty), kMillionths);
}

qint64 saleDiscountCents(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines)
{
    if (basket.status != BasketStatus::sale && basket.status != BasketStatus::voided)
        return cents(basket.discount);
    // A stored discount of 5.00 with line discounts of 2.00 leaves 300 cents.
    return cents(basket.discount) - lineDiscountSum(lines);
}

qint64 discountTotalCents(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines)
{
    return cents(basket.discount) + lineDiscountSum(lines);
}

bool isFigureLine(const BasketLine& line)
{
    return !(line.parent && !line.parent->isEmpty()) && !line.deletedAt.isValid();
}

qint64 lineInclCents(const BasketLine& line)
{
    return timesQtyCents(cents(line.sell), line.qty.value_or(0.0));
}

qint64 lineDiscountCents(const BasketLine& line)
{
    return timesQtyCents(cents(line.discount), line.qty.value_or(0.0));
}

std::vector<FigureLine> figureLines(const std::vector<std::shared_ptr<BasketLine>>& lines)
{
    std::vector<FigureLine> out;
    for (const auto& line : lines) {
        if (!line || !isFigureLine(*line))
            continue;
        // A line without a VAT rate joins the group at rate 0.
        out.push_back(FigureLine {lineInclCents(*line), line->vat.value_or(0.0)});
    }
    return out;
}

} // namespace money
