/*
 * Small formatting helpers shared by the slips, plus the log category they write to; none keeps
 * state between calls.
 */
#include "resources/receipts/slip_formats.h"

#include "models/receipt_printer.h"
#include "resources/receipts/receipts_log.h"

#include <QLocale>

Q_LOGGING_CATEGORY(lcReceipts, "tuvane.receipts")

int slipWidth(const ReceiptPrinter& printer)
{
    // Checked as a 64-bit number before it is narrowed, so a huge stored value cannot wrap into
    // the accepted range.
    const qint64 width = printer.charactersPerLine.value_or(42);
    // A width the paper cannot have would make every padded line nonsense.
    return width >= 16 && width <= 96 ? int(width) : 42;
}

QString slipDate(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("dd-MM-yyyy"));
}

QString slipTime(const QDateTime& moment)
{
    return moment.toString(QStringLiteral("HH:mm:ss"));
}

QString slipQuantity(double quantity)
{
    // 2 gives "2" and becomes "2.0"; 0.5 stays. An exponent, "nan" or "inf" gets no suffix, which
    // the tests for "e" and "n" see to.
    QString text = QString::number(quantity, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

QString textOr(const std::optional<QString>& text, const QString& fallback)
{
    return text && !text->isEmpty() ? *text : fallback;
}
