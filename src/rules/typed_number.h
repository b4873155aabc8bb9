#pragma once

#include <QLocale>
#include <QString>
#include <optional>

// What a number a person types may hold. Money fields keep two decimals and at most eight whole
// digits: a barcode scanned into one (thirteen digits) is too long for any amount.
struct TypedNumberRange
{
    double min = 0;
    double max = 99'999'999.99;
    int decimals = 2;

    static TypedNumberRange money() { return {}; }
    static TypedNumberRange signedMoney() { return {-99'999'999.99, 99'999'999.99, 2}; }
    static TypedNumberRange percent() { return {0, 100, 2}; }
    static TypedNumberRange signedPercent() { return {-100'000, 100'000, 2}; }
    static TypedNumberRange quantity() { return {0, 9'999'999.999, 3}; }
    static TypedNumberRange signedQuantity() { return {-9'999'999.999, 9'999'999.999, 3}; }
    // Any size and precision: the reader only checks the form.
    static TypedNumberRange any();
};

enum class TypedNumberFault { none, empty, notANumber, tooManyDecimals, belowMinimum, aboveMaximum };

struct TypedNumber
{
    std::optional<double> value;
    TypedNumberFault fault = TypedNumberFault::empty;

    bool ok() const { return value.has_value(); }
};

// Reads a number as a person types it: a point or a comma as the decimal mark; the locale's group
// separator between groups of three digits ("1.234,56" in a German shop, "1,234.56" in an English
// one, "1 234,56" where blanks group), and refused elsewhere rather than read as a decimal mark.
// Any other single mark is the decimal mark ("12,50" and "12.50" everywhere). No exponent, no
// currency sign.
TypedNumber readTypedNumber(const QString& text, const TypedNumberRange& range, const QLocale& locale = QLocale());

// What the field tells the person: "Not a number", "At most 2 decimals", "At least 0", "At most 100".
QString typedNumberFaultText(TypedNumberFault fault, const TypedNumberRange& range);
