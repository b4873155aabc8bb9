#include "output/receipts/slip_formats.h"

#include "models/receipt_printer.h"
#include "output/receipts/receipts_log.h"

#include <QLocale>

#include <cmath>

Q_LOGGING_CATEGORY(lcReceipts, "tuvane.receipts")

int slipWidth(const ReceiptPrinter& printer)
{
    const qint64 width = printer.charactersPerLine.value_or(42);
    // A width the paper cannot have would make every padded line nonsense.
    return width >= 16 && width <= 96 ? int(width) : 42;
}

PrinterCodePage slipCodePage(const ReceiptPrinter& printer)
{
    // The printer's compatibility mode names its character table; empty is PC858.
    return printerCodePageNamed(printer.compatibilityMode.value_or(QString()));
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
    QString text = QString::number(quantity, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n')))
        text += QStringLiteral(".0");
    return text;
}

QString textOr(const std::optional<QString>& text, const QString& fallback)
{
    return text && !text->isEmpty() ? *text : fallback;
}

QString slipMoney(double value)
{
    if (std::isnan(value))
        return QStringLiteral("NaN");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    // Cents first, halves away from zero; a tiny negative value prints as 0.00, not -0.00.
    double cents = std::round(value * 100);
    if (cents == 0)
        cents = 0;
    return QString::number(cents / 100, 'f', 2);
}

QString slipMoney(const std::optional<double>& value)
{
    return slipMoney(value.value_or(0));
}

QString slipDateOrZeros(const QDateTime& moment)
{
    return moment.isValid() ? slipDate(moment) : QStringLiteral("00-00-0000");
}

QString slipTimeOrZeros(const QDateTime& moment)
{
    return moment.isValid() ? slipTime(moment) : QStringLiteral("00:00:00");
}

QString slipText(const std::optional<QString>& text)
{
    // A field the record lacks prints as nothing, never as the word "null" a form may have left.
    if (!text || *text == QLatin1String("null"))
        return QString();
    return *text;
}

QDateTime madeOrUpdated(const Basket& basket)
{
    if (basket.status == BasketStatus::voided && basket.voidedAt.isValid())
        return basket.voidedAt;
    return basket.madeAt.isValid() ? basket.madeAt : basket.updatedAt;
}
