#pragma once

#include "rules/typed_number.h"

#include <QRegularExpression>
#include <QString>
#include <functional>
#include <optional>

// A text with its selection, as an input formatter sees it before and after one user edit.
struct VEditValue
{
    QString text;
    int selectionBase = 0;
    int selectionExtent = 0;

    static VEditValue collapsed(const QString& text, int caret) { return {text, caret, caret}; }
    int caret() const { return selectionExtent; }
    friend bool operator==(const VEditValue&, const VEditValue&) = default;
};

// The edit step of a formatter: the value before the edit and the proposed value in, the value to apply out.
using VInputFormatter = std::function<VEditValue(const VEditValue& oldValue, const VEditValue& newValue)>;

// The character filter of the general text field.
class VTextInputFormatter
{
public:
    // The characters the field removes: everything but A-Z, a-z, digits, the space and _ . % , @ : ; / \ ! & - + ? $ =
    // * '
    static QRegularExpression defaultPattern();

    explicit VTextInputFormatter(QRegularExpression pattern = defaultPattern());
    VEditValue formatEditUpdate(const VEditValue& oldValue, const VEditValue& newValue) const;

private:
    QRegularExpression m_pattern;
};

// The amount filter: keeps what the person typed but the blanks (the locale's grouping blank apart),
// so that a text that is no amount ("1e5", "-5" where negatives are refused, "1.5.") stays in view
// for the field to show invalid rather than turning into another number. The field's range, not the
// filter, decides whether a negative amount is taken.
class CurrencyInputFormatter
{
public:
    enum class Negatives { refused, leadingMinus };

    explicit CurrencyInputFormatter(Negatives = Negatives::refused) { }
    VEditValue formatEditUpdate(const VEditValue& oldValue, const VEditValue& newValue) const;
};

// Passwords and PINs never hold a plain space.
class VPasswordTextInputFormatter
{
public:
    VEditValue formatEditUpdate(const VEditValue& oldValue, const VEditValue& newValue) const;
};

template<typename Formatter> VInputFormatter vFormatter(Formatter formatter)
{
    return [formatter](const VEditValue& oldValue, const VEditValue& newValue) {
        return formatter.formatEditUpdate(oldValue, newValue);
    };
}

// Reads a typed decimal number with the one reader of typed numbers (rules/typed_number.h): a point or
// a comma as the decimal mark, the shop's group separator only between groups of three, surrounding
// blanks ignored, no exponent. Anything else (a lone minus, a lone full stop, 1-2, 1e5) is no number,
// as is a number out of the range given.
std::optional<double> vParseDecimal(const QString& text, const TypedNumberRange& range = TypedNumberRange::any());

// Amount text with exactly two decimals, rounded half away from zero on the decimal value.
QString vFormatAmount(double value);
