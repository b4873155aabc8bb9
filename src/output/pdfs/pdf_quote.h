#pragma once

#include "output/pdfs/data/tax_invoice_data.h"
#include "output/pdfs/pdf_mobile.h"

// A quote for the basket being paid: the pro forma's layout with the tax invoice's pair order.
QCoro::Task<QByteArray> generateQuotePdf(TaxInvoiceDTO data);
// Writes "quote.pdf" and opens it; returns the path written.
QCoro::Task<QString> viewQuotePdf(TaxInvoiceDTO data, PdfOutput output = PdfOutput::system());
