/*
 * Looks up the slips for the basket and its lines, then passes them on to build the receipt.
 */
#include "flows/payments/payment_receipts.h"

#include "output/receipts/slip_lookup.h"
#include "output/receipts/tax_invoice.h"

QByteArray buildSaleReceipt(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ReceiptPrinter& printer, bool openDrawer)
{
    return buildReceipt(basket, lines, openDrawer, printer, SlipLookup::forSale(basket, lines));
}
