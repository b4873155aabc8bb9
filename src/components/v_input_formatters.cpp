/*
 * Cleans the text a user edit proposes, places the caret in the result, and turns amounts into
 * text and back. The three formatEditUpdate methods ignore the old value and work from the
 * proposed one alone, so no state passes from edit to edit. Their results are collapsed values, so
 * a selection does not survive the step.
 */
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
    // Runs after the removal above, which can bring two spaces together: under the default pattern
    // "a # b" loses its # and only then shrinks to "a b".
    text.replace(spaceRuns, QStringLiteral(" "));
    text.remove(leadingBlanks);
    // The caret keeps its distance from the end of the text: in "a  b" with the caret at 3, one
    // space goes and the caret lands at 2, still before the b.
    const int caret = std::clamp(newValue.caret() + int(text.size() - newValue.text.size()), 0, int(text.size()));
    return VEditValue::collapsed(text, caret);
}

VEditValue CurrencyInputFormatter::formatEditUpdate(const VEditValue&, const VEditValue& newValue) const
{
    const QString group = QLocale().groupSeparator();
    const bool blankGroups = group.size() == 1 && group.at(0).isSpace();
    QString text;
    text.reserve(newValue.text.size());
    int caret = newValue.caret();
    for (qsizetype i = 0; i < newValue.text.size(); ++i) {
        const QChar c = newValue.text.at(i);
        const bool blank = c.isSpace() || c == QChar(0x00A0) || c == QChar(0x202F);
        // Where the locale groups with a blank, blanks after the first kept character stay,
        // written as plain spaces; otherwise they are dropped, and each one dropped before the
        // caret moves it one to the left.
        if (blank && !(blankGroups && !text.isEmpty())) {
            if (i < newValue.caret())
                --caret;
            continue;
        }
        text.append(blank ? QChar(QLatin1Char(' ')) : c);
    }
    return VEditValue::collapsed(text, std::clamp(caret, 0, int(text.size())));
}

VEditValue VPasswordTextInputFormatter::formatEditUpdate(const VEditValue&, const VEditValue& newValue) const
{
    QString text = newValue.text;
    text.remove(QLatin1Char(' '));
    return VEditValue::collapsed(text, std::min(newValue.caret(), int(text.size())));
}

std::optional<double> vParseDecimal(const QString& text, const TypedNumberRange& range)
{
    return readTypedNumber(text, range).value;
}

QString vFormatAmount(double value)
{
    // Round the cents as written to 15 digits, so that 2.675 gives 2.68 as typed, not 2.67 of its binary value.
    const double cents = std::round(QString::number(value * 100.0, 'g', 15).toDouble());
    return QString::number(cents / 100.0, 'f', 2);
}
