/*
 * Builds the full sale receipt by giving buildReceipt the basket, its lines and a SlipLookup made
 * from the same two.
 */
#include "resources/payments/payment_receipts.h"

#include "resources/receipts/slip_lookup.h"
#include "resources/receipts/tax_invoice.h"

QByteArray buildSaleReceipt(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ReceiptPrinter& printer, bool openDrawer)
{
    return buildReceipt(basket, lines, openDrawer, printer, SlipLookup::forSale(basket, lines));
}
