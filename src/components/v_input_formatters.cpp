#include "components/v_input_formatters.h"

#include <QLocale>
#include <cmath>

QRegularExpression VTextInputFormatter::defaultPattern()
{
    return QRegularExpression(QStringLiteral(R"([^a-zA-Z0-9 _.%,@:;\/\\!&\-\+\?\$=\*'])"));
}

VTextInputFormatter::VTextInputFormatter(QRegularExpression pattern)
    : m_pattern(std::move(pattern))
{ }

VEditValue VTextInputFormatter::formatEditUpdate(const VEditValue&, const VEditValue& newValue) const
{
    static const QRegularExpression spaceRuns(QStringLiteral(" {2,}"));
    static const QRegularExpression leadingBlanks(QStringLiteral("^\\s+"));
    QString text = newValue.text;
    text.remove(m_pattern);
    text.replace(spaceRuns, QStringLiteral(" "));
    text.remove(leadingBlanks);
    const int caret = std::clamp(newValue.caret() + int(text.size() - newValue.text.size()), 0, int(text.size()));
    return VEditValue::collapsed(text, caret);
}

CurrencyInputFormatter::CurrencyInputFormatter(Negatives negatives)
    : m_negatives(negatives)
{ }

VEditValue CurrencyInputFormatter::formatEditUpdate(const VEditValue& oldValue, const VEditValue& newValue) const
{
    static const QRegularExpression notAmount(QStringLiteral("[^0-9,\\.-]"));
    QString text = newValue.text;
    text.remove(notAmount);
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    // A minus only counts as the sign in front of the amount, and only where the caller takes negatives.
    const bool leadingMinus = m_negatives == Negatives::leadingMinus && text.startsWith(QLatin1Char('-'));
    text.remove(QLatin1Char('-'));
    if (leadingMinus)
        text.prepend(QLatin1Char('-'));
    if (text.count(QLatin1Char('.')) > 1)
        return oldValue;
    return VEditValue::collapsed(text, std::min(newValue.caret(), int(text.size())));
}

VEditValue VPasswordTextInputFormatter::formatEditUpdate(const VEditValue&, const VEditValue& newValue) const
{
    QString text = newValue.text;
    text.remove(QLatin1Char(' '));
    return VEditValue::collapsed(text, std::min(newValue.caret(), int(text.size())));
}

std::optional<double> vParseDecimal(const QString& text)
{
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString trimmed = text.trimmed();
    if (!number.match(trimmed).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(trimmed, &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

QString vFormatAmount(double value)
{
    // Round the cents as written to 15 digits, so that 2.675 gives 2.68 as typed, not 2.67 of its binary value.
    const double cents = std::round(QString::number(value * 100.0, 'g', 15).toDouble());
    return QString::number(cents / 100.0, 'f', 2);
}
