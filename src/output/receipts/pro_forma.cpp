/*
 * Writes the slip through two helpers that append to the same byte array, so the order of the
 * calls is the order on paper.
 */
#include "output/receipts/pro_forma.h"

#include "output/receipts/receipt_command_generator.h"
#include "output/receipts/slip_formats.h"
#include "output/receipts/slip_sections.h"

QByteArray buildProForma(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ReceiptPrinter& printer, const SlipLookup& lookup)
{
    QByteArray bytes;
    ReceiptCommandGenerator out(bytes, slipCodePage(printer));
    SlipWriter slip {bytes, out, lookup, basket, slipWidth(printer)};
    // Comes before any text: it selects the code page in which the generator encodes.
    out.initializePrinter();
    slip.heading(QStringLiteral("PRO FORMA"));
    slip.shopBlock();
    out.printLine(QStringLiteral("Note: ") + slipText(basket.note));
    slip.blank();
    slip.headerBlock();
    slip.customerBlock(false, false);
    slip.lineBlock(lines);
    slip.totalBlock();
    slip.rule();
    slip.closing();
    return bytes;
}
