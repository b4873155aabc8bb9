/*
 * Turns an edit of one price field into the values to store and the texts to show. applyEdit reads
 * the typed texts with readNumber, deals with an absent markup first, and otherwise recomputes the
 * dependent value through sellFor or markupFor, which both rest on taxFactor. Stored results keep
 * their full precision; twoDecimals rounds only what is shown.
 */
#include "rules/price_math.h"

#include "rules/typed_number.h"

#include <charconv>
#include <cmath>

namespace PriceMath {

namespace {

double or0(const std::optional<double>& value)
{
    return value.value_or(0.0);
}

} // namespace

double taxFactor(double vat)
{
    return vat / 100.0 + 1.0;
}

double netSell(double sell, double vat)
{
    const double factor = taxFactor(vat);
    // A rate of -100 gives a factor of 0, which must not divide. At 21 percent, 121 gives 100.
    return std::abs(factor) < 0.000001 ? sell : sell / factor;
}

double markupFor(double cost, double sell, double vat)
{
    // Written as a negation so that a NaN cost ends here too.
    if (!(cost > 0))
        return 0;
    // Cost 10 and sell 18.15 at 21 percent: net 15, so the markup is 50.
    const double markup = (netSell(sell, vat) - cost) / cost * 100.0;
    return std::isfinite(markup) ? markup : 0;
}

double sellFor(double cost, double markup, double vat)
{
    return (cost + markup / 100.0 * cost) * taxFactor(vat);
}

std::optional<double> readNumber(const QString& text)
{
    return readTypedNumber(text, TypedNumberRange::any()).value;
}

std::optional<qint64> readWhole(const QString& text)
{
    bool ok = false;
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString twoDecimals(double value)
{
    // -0.00 reads as 0.00.
    const QString text = QString::number(value, 'f', 2);
    // Compared after rounding, so -0.004 loses its sign as well.
    return text == QLatin1String("-0.00") ? QStringLiteral("0.00") : text;
}

QString plainNumber(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    // to_chars writes 15.0 as "15", which gains ".0" here; exponent forms, infinities and NaN stay
    // as written.
    if (std::isfinite(value) && !text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

std::optional<Field> fieldNamed(const QString& name)
{
    if (name == QLatin1String("cost"))
        return Field::cost;
    if (name == QLatin1String("sell"))
        return Field::sell;
    if (name == QLatin1String("markup"))
        return Field::markup;
    if (name == QLatin1String("vat"))
        return Field::vat;
    return std::nullopt;
}

PriceUpdate applyEdit(Mode mode, Field field, const Prices& stored, const FieldTexts& texts)
{
    PriceUpdate update;
    update.prices = stored;
    Prices& p = update.prices;
    const std::optional<double> cost = readNumber(texts.cost);
    const std::optional<double> sell = readNumber(texts.sell);
    const std::optional<double> markup = readNumber(texts.markup);
    const std::optional<double> vat = readNumber(texts.vat);
    const double rate = or0(vat);

    // Comes before the switch, so an absent markup resets the pair whichever field was edited. A
    // stored cost of 10 at a typed 21 percent shows "12.10".
    if (!markup) {
        p.markup = 0.0;
        p.sell = or0(stored.cost) * taxFactor(rate);
        update.markupText = QStringLiteral("0");
        update.sellText = twoDecimals(*p.sell);
        update.marksChanged = false;
        return update;
    }
    const auto newSell = [&](double c, double m) {
        p.sell = sellFor(c, m, rate);
        update.sellText = twoDecimals(*p.sell);
    };
    const auto newMarkup = [&](double c, double s) {
        p.markup = markupFor(c, s, rate);
        update.markupText = twoDecimals(*p.markup);
    };
    switch (field) {
    case Field::cost:
        p.cost = cost;
        // The other operand is the stored value, not its text, which may have been rounded to two
        // decimals.
        if (mode == Mode::keepsSell)
            newMarkup(or0(cost), or0(stored.sell));
        else
            newSell(or0(cost), or0(stored.markup));
        break;
    case Field::sell:
        p.sell = sell;
        newMarkup(or0(stored.cost), or0(sell));
        break;
    case Field::markup:
        p.markup = markup;
        // The early return for an absent markup guarantees a value to dereference.
        newSell(or0(stored.cost), *markup);
        break;
    case Field::vat:
        p.vat = vat;
        if (mode == Mode::keepsSell)
            newMarkup(or0(stored.cost), or0(stored.sell));
        else
            newSell(or0(stored.cost), or0(stored.markup));
        break;
    }
    return update;
}

} // namespace PriceMath
