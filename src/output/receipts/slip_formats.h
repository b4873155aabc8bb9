#pragma once

#include "models/basket.h"
#include "output/receipts/receipt_command_generator.h"

#include <QDateTime>
#include <QString>
#include <optional>

class ReceiptPrinter;

// The line width of a printer: its characters per line, 42 when unset or not a usable width.
int slipWidth(const ReceiptPrinter& printer);
// The character table the printer is set to on its card: PC858 unless it says otherwise.
PrinterCodePage slipCodePage(const ReceiptPrinter& printer);
// Day-month-year and hours:minutes:seconds, as every slip prints them.
QString slipDate(const QDateTime& moment);
QString slipTime(const QDateTime& moment);
// The shortest text that reads back as the same number, always with a fractional part (2.0, 0.5).
QString slipQuantity(double quantity);
// Two decimals, "." as the point, no grouping, a leading "-" when negative; halves away from zero;
// "NaN" for a value that is not a number.
QString slipMoney(double value);
QString slipMoney(const std::optional<double>& value);
// Day-month-year and the time of a basket's date; zeros in every place when it is unset.
QString slipDateOrZeros(const QDateTime& moment);
QString slipTimeOrZeros(const QDateTime& moment);
// A basket's date on a slip: when the till made it, else (a basket from before it carried that)
// its last change.
QDateTime madeOrUpdated(const Basket& basket);
// The text as printed when no fallback is named: "null" when unset.
QString slipText(const std::optional<QString>& text);
// The text, or the fallback when it is unset or empty.
QString textOr(const std::optional<QString>& text, const QString& fallback);
