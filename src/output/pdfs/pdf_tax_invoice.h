#pragma once

#include "output/pdfs/data/tax_invoice_data.h"
#include "output/pdfs/pdf_mobile.h"

// The tax invoice of a sale, or the return of a refund (negative excl), followed by the merchant
// and customer card pages when a tender was paid at the card terminal.
QCoro::Task<QByteArray> generateTaxInvoicePdf(TaxInvoiceDTO data);
// Writes "tax_invoice.pdf" and opens it; returns the path written.
QCoro::Task<QString> viewTaxInvoicePdf(TaxInvoiceDTO data, PdfOutput output = PdfOutput::system());
