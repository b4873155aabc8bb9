#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

class ReceiptPrinter;

// The line width of a printer: its characters per line, 42 when unset or not a usable width.
int slipWidth(const ReceiptPrinter& printer);
// Day-month-year and hours:minutes:seconds, as every slip prints them.
QString slipDate(const QDateTime& moment);
QString slipTime(const QDateTime& moment);
// The shortest text that reads back as the same number, always with a fractional part (2.0, 0.5).
QString slipQuantity(double quantity);
// The text, or the fallback when it is unset or empty.
QString textOr(const std::optional<QString>& text, const QString& fallback);
