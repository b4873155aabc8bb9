#pragma once

#include "output/pdfs/data/tax_invoice_data.h"
#include "output/pdfs/pdf_document.h"

// The pro forma invoice, the quote and the delivery note differ from one another only in their
// title, the order of two pairs, the size of the discount line and whether prices are shown.
struct InvoiceLikeOptions
{
    QString titleText;
    bool cashierEndsFirstColumn = false; // else NOTE ends the first column, CASHIER the second
    bool taxBeforePhone = false;
    bool withPrices = true;
    double discountSize = 8;
};
pdf::Document invoiceLikeDocument(const TaxInvoiceDTO& data, const InvoiceLikeOptions& options);
