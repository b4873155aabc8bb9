#pragma once

// A sale as the cashier gives it and what it comes to, worked out in whole cents apart from the
// till's own rules: the reference the money tests hold every page and record to.

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace sale_reference {

// Reference rounding: cents × quantity in thousandths, half away from zero.
inline qint64 timesThousandths(qint64 cents, qint64 thousandths)
{
    const qint64 product = cents * thousandths;
    const qint64 whole = (std::llabs(product) + 500) / 1000;
    return product < 0 ? -whole : whole;
}

// Reference rounding: `percent` (to two decimals) of cents, half away from zero.
inline qint64 percentOf(qint64 cents, qint64 percentHundredths)
{
    const qint64 product = cents * percentHundredths;
    const qint64 whole = (std::llabs(product) + 5000) / 10000;
    return product < 0 ? -whole : whole;
}

// One line as the cashier gives it: its price in cents, VAT rate, quantity in thousandths, and how
// its discount is given (a percentage in hundredths, a value in cents, or a lower price typed).
struct GivenLine
{
    enum Kind { none, percentage, value, price };
    qint64 priceCents = 0;
    double rate = 0;
    qint64 thousandths = 1000;
    Kind kind = none;
    qint64 amount = 0;
};

struct GivenSale
{
    std::vector<GivenLine> lines;
    GivenLine::Kind saleKind = GivenLine::none; // percentage or value
    qint64 saleAmount = 0;
    qint64 tipPercent = 0;
};

// What the sale comes to, worked out here in whole cents: each discount rounded half away from zero
// when it is set, the sale discount spread over the rates by their incl (largest remainders, the
// lower rate first on a tie), each rate's VAT out of what it charged.
struct Reference
{
    std::vector<qint64> sell, discount, incl;
    qint64 lineDiscounts = 0, saleDiscount = 0, tip = 0, vat = 0, total = 0;
};

inline Reference referenceOf(const GivenSale& sale)
{
    Reference r;
    qint64 charged = 0, base = 0;
    std::map<double, qint64> byRate;
    for (const GivenLine& line : sale.lines) {
        qint64 d = 0;
        if (line.kind == GivenLine::percentage)
            d = percentOf(line.priceCents, line.amount);
        else if (line.kind == GivenLine::value)
            d = line.amount;
        else if (line.kind == GivenLine::price)
            d = std::max<qint64>(line.priceCents - line.amount, 0);
        const qint64 sell = line.priceCents - d;
        const qint64 incl = timesThousandths(sell, line.thousandths);
        const qint64 off = timesThousandths(d, line.thousandths);
        r.sell.push_back(sell);
        r.discount.push_back(d);
        r.incl.push_back(incl);
        r.lineDiscounts += off;
        charged += incl;
        base += incl + off;
        byRate[line.rate] += incl;
    }
    r.saleDiscount = sale.saleKind == GivenLine::percentage ? percentOf(base, sale.saleAmount)
        : sale.saleKind == GivenLine::value                 ? sale.saleAmount
                                                            : 0;
    r.tip = percentOf(charged, sale.tipPercent * 100);
    std::vector<std::pair<double, qint64>> rates(byRate.begin(), byRate.end());
    std::vector<qint64> share(rates.size(), 0), remainder(rates.size(), 0);
    qint64 given = 0;
    for (size_t i = 0; i < rates.size() && charged != 0; ++i) {
        share[i] = r.saleDiscount * rates[i].second / charged;
        remainder[i] = r.saleDiscount * rates[i].second % charged;
        given += share[i];
    }
    for (qint64 left = charged == 0 ? 0 : r.saleDiscount - given; left > 0; --left) {
        size_t best = 0;
        for (size_t i = 1; i < rates.size(); ++i) {
            if (remainder[i] > remainder[best])
                best = i;
        }
        share[best] += 1;
        remainder[best] = -1;
    }
    for (size_t i = 0; i < rates.size(); ++i) {
        const qint64 tenths = std::llround(rates[i].first * 10);
        const qint64 product = (rates[i].second - share[i]) * tenths;
        const qint64 whole = (std::llabs(product) + (1000 + tenths) / 2) / (1000 + tenths);
        r.vat += product < 0 ? -whole : whole;
    }
    r.total = charged - r.saleDiscount + r.tip;
    return r;
}

} // namespace sale_reference
