#pragma once

#include <QString>
#include <optional>

// The cost, selling-price, markup and tax arithmetic of every product editor, and the number
// texts its fields show. C cost, S selling price including tax, M markup in percent, T tax rate
// in percent; an absent value counts as 0.
namespace PriceMath {

double taxFactor(double vat);
// S without tax; S itself when the factor is (almost) 0.
double netSell(double sell, double vat);
// (N - C) / C * 100; 0 for a cost that is not above 0 and for any result that is not finite.
double markupFor(double cost, double sell, double vat);
// (C + M / 100 * C) * F.
double sellFor(double cost, double markup, double vat);

// Reads a typed number as every field does (a point or a comma as the decimal mark); any text that
// is not one (the empty text too) gives nothing.
std::optional<double> readNumber(const QString& text);
// Only a whole number gives a value ("5"; not "5.0").
std::optional<qint64> readWhole(const QString& text);
// "17.25", "0.00", "-3.50".
QString twoDecimals(double value);
// The shortest text that reads back as the number, with at least one decimal ("15.0", "12.5").
QString plainNumber(double value);

enum class Mode {
    keepsSell, // a cost or tax edit recomputes the markup
    keepsMarkup, // a cost or tax edit recomputes the selling price
};
enum class Field { cost, sell, markup, vat };
// The names the editors' fields use: "cost", "sell", "markup", "vat".
std::optional<Field> fieldNamed(const QString& name);

struct Prices
{
    std::optional<double> cost;
    std::optional<double> sell;
    std::optional<double> markup;
    std::optional<double> vat;
};

// The four fields' texts at the moment of the edit.
struct FieldTexts
{
    QString cost;
    QString sell;
    QString markup;
    QString vat;
};

struct PriceUpdate
{
    Prices prices; // what the record holds afterwards
    // Texts to write into the other fields (none: leave the field alone).
    std::optional<QString> sellText;
    std::optional<QString> markupText;
    // False for the reset of an empty markup, which leaves the record's sync flags alone.
    bool marksChanged = true;
};

// One edit of `field`: the edited value and the tax rate come from the texts, every other
// operand from the stored prices.
PriceUpdate applyEdit(Mode mode, Field field, const Prices& stored, const FieldTexts& texts);

} // namespace PriceMath
