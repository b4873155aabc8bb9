#pragma once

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

class CurrencyInputFormatter
{
public:
    enum class Negatives { refused, leadingMinus };

    explicit CurrencyInputFormatter(Negatives negatives = Negatives::refused);
    VEditValue formatEditUpdate(const VEditValue& oldValue, const VEditValue& newValue) const;

private:
    Negatives m_negatives;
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

// Reads a typed decimal number: optional sign, digits with at most one full stop, optional exponent,
// surrounding blanks ignored. Anything else (a lone minus, a lone full stop, 1-2) is no number.
std::optional<double> vParseDecimal(const QString& text);

// Amount text with exactly two decimals, rounded half away from zero on the decimal value.
QString vFormatAmount(double value);
