/*
 * Reads a typed number strictly and reports why a text was refused. readTypedNumber unifies
 * blanks, takes off the sign, decides which mark is the decimal one, checks the digits on both
 * sides, and converts a rebuilt plain text in the C locale. The locale passed in supplies only the
 * group separator. The first check that fails sets the fault, which typedNumberFaultText turns
 * into a message.
 */
#include "rules/typed_number.h"

#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace {

bool isBlank(QChar c)
{
    return c == QLatin1Char(' ') || c == QChar(0x00A0) || c == QChar(0x202F);
}

// The locale's group separator as the reader compares it: every blank reads as one blank.
QChar groupMarkOf(const QLocale& locale)
{
    const QString group = locale.groupSeparator();
    // A separator that is missing or longer than one unit cannot be compared as a single
    // character, so a blank stands in.
    if (group.size() != 1)
        return QLatin1Char(' ');
    return isBlank(group.at(0)) ? QLatin1Char(' ') : group.at(0);
}

bool isMark(QChar c)
{
    return c == QLatin1Char('.') || c == QLatin1Char(',');
}

// Whole digits grouped by the mark in threes: "1.234.567", never "12.34" nor ".234".
bool wellGrouped(const QString& whole, QChar group)
{
    const QStringList parts = whole.split(group);
    // A text without the mark is one part and counts as not grouped.
    if (parts.size() < 2 || parts.first().isEmpty() || parts.first().size() > 3)
        return false;
    for (qsizetype i = 1; i < parts.size(); ++i)
        if (parts.at(i).size() != 3)
            return false;
    return true;
}

QString formatted(double value)
{
    return QLocale::c().toString(value, 'f', 2);
}

} // namespace

TypedNumberRange TypedNumberRange::any()
{
    // Leaves the value bounded by double's own limits, but readTypedNumber still refuses more than
    // 18 whole digits or 15 decimals.
    const double big = std::numeric_limits<double>::max();
    return {-big, big, 15};
}

TypedNumber readTypedNumber(const QString& text, const TypedNumberRange& range, const QLocale& locale)
{
    QString body = text.trimmed();
    // A no-break space from pasted text must equal the blank that groupMarkOf returns, or "1 234"
    // would fail as grouping.
    for (QChar& c : body)
        if (isBlank(c))
            c = QLatin1Char(' ');
    if (body.isEmpty())
        return {std::nullopt, TypedNumberFault::empty};
    bool negative = false;
    // Only one sign is taken; a second one fails the character check below.
    if (body.startsWith(QLatin1Char('-')) || body.startsWith(QLatin1Char('+'))) {
        negative = body.startsWith(QLatin1Char('-'));
        body.remove(0, 1);
    }
    for (const QChar c : std::as_const(body))
        if (!c.isDigit() && !isMark(c) && c != QLatin1Char(' '))
            return {std::nullopt, TypedNumberFault::notANumber};
    // isDigit also accepts digits of other scripts. After this loop, the later isDigit checks can
    // only mean 0 to 9.
    for (const QChar c : std::as_const(body))
        if (c.isDigit() && !(c >= QLatin1Char('0') && c <= QLatin1Char('9')))
            return {std::nullopt, TypedNumberFault::notANumber};

    const QChar group = groupMarkOf(locale);
    const qsizetype points = body.count(QLatin1Char('.'));
    const qsizetype commas = body.count(QLatin1Char(','));
    QString whole = body;
    QString fraction;
    if (points > 0 || commas > 0) {
        // The decimal mark is the last mark, unless it is the locale's group separator grouping the
        // digits in threes; a mark repeated is only ever the locale's group separator.
        const qsizetype decimalAt = std::max(body.lastIndexOf(QLatin1Char('.')), body.lastIndexOf(QLatin1Char(',')));
        const QChar mark = body.at(decimalAt);
        const qsizetype same = mark == QLatin1Char('.') ? points : commas;
        const qsizetype other = mark == QLatin1Char('.') ? commas : points;
        // A mark that occurs repeatedly and alone cannot be decimal. "1.234.567" stays in whole
        // for the grouping check when the point is the group separator, and is refused otherwise.
        if (same > 1 && other == 0) {
            if (mark != group)
                return {std::nullopt, TypedNumberFault::notANumber};
        } else if (same == 1 && other == 0 && mark == group && wellGrouped(body, group)) {
            // "1.234" in a German shop, "1,234" in an English one: the shop's own grouping.
        } else {
            // With a point as group separator, "1.234,56" splits into "1.234" and "56", and "12.5"
            // lands here too because it is not grouped in threes. A decimal mark that occurs
            // twice, as in "1.234,5,6", is refused.
            if (same > 1)
                return {std::nullopt, TypedNumberFault::notANumber};
            whole = body.left(decimalAt);
            fraction = body.mid(decimalAt + 1);
        }
    }
    for (const QChar c : std::as_const(fraction))
        if (!c.isDigit())
            return {std::nullopt, TypedNumberFault::notANumber};
    // Left of the decimal mark: plain digits, or digits the locale's separator groups in threes.
    if (!whole.isEmpty() && whole.contains(group)) {
        if (!wellGrouped(whole, group))
            return {std::nullopt, TypedNumberFault::notANumber};
        whole.remove(group);
    }
    // Catches marks or blanks that are not the locale's separator, such as the point in "1.234,56"
    // where a comma groups.
    for (const QChar c : std::as_const(whole))
        if (!c.isDigit())
            return {std::nullopt, TypedNumberFault::notANumber};
    // A lone sign or mark ends here, while ".5" and "5." pass with one side empty.
    if (whole.isEmpty() && fraction.isEmpty())
        return {std::nullopt, TypedNumberFault::notANumber};

    // Leading zeros must not count towards the 18-digit limit; the last digit stays so that "000"
    // reads as 0.
    while (whole.size() > 1 && whole.startsWith(QLatin1Char('0')))
        whole.remove(0, 1);
    // Trailing zeros do not count as decimals: "2.50" fits a field that allows one.
    const QString trimmedFraction = QString(fraction).remove(QRegularExpression(QStringLiteral("0+$")));
    if (trimmedFraction.size() > range.decimals)
        return {std::nullopt, TypedNumberFault::tooManyDecimals};
    // Far more digits than any field holds: out of range without asking the floating point.
    if (whole.size() > 18)
        return {std::nullopt, negative ? TypedNumberFault::belowMinimum : TypedNumberFault::aboveMaximum};

    // Grouped by points, "-1.234,50" has become "-1234.5" here, a form that no longer depends on
    // the locale.
    const QString plain = (negative ? QStringLiteral("-") : QString()) + (whole.isEmpty() ? QStringLiteral("0") : whole)
        + (trimmedFraction.isEmpty() ? QString() : QLatin1Char('.') + trimmedFraction);
    bool ok = false;
    double value = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(value))
        return {std::nullopt, TypedNumberFault::notANumber};
    if (value == 0)
        value = 0; // no -0
    // Both limits are inclusive.
    if (value < range.min)
        return {std::nullopt, TypedNumberFault::belowMinimum};
    if (value > range.max)
        return {std::nullopt, TypedNumberFault::aboveMaximum};
    return {value, TypedNumberFault::none};
}

QString typedNumberFaultText(TypedNumberFault fault, const TypedNumberRange& range)
{
    switch (fault) {
    case TypedNumberFault::none:
    // An empty field has a fault of its own but no message, so a caller that requires a value must
    // test the fault, not the text.
    case TypedNumberFault::empty:
        return {};
    case TypedNumberFault::notANumber:
        return QStringLiteral("Not a number");
    case TypedNumberFault::tooManyDecimals:
        return range.decimals == 0 ? QStringLiteral("Whole numbers only")
                                   : QStringLiteral("At most %1 decimals").arg(range.decimals);
    case TypedNumberFault::belowMinimum:
        // Limits are shown with two decimals and a decimal point whatever the locale, so a minimum
        // of 0 reads "At least 0.00".
        return QStringLiteral("At least %1").arg(formatted(range.min));
    case TypedNumberFault::aboveMaximum:
        return QStringLiteral("At most %1").arg(formatted(range.max));
    }
    return {};
}
