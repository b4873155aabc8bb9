#pragma once

#include "output/pdfs/data/tax_invoice_data.h"
#include "output/pdfs/pdf_mobile.h"

// The pro forma invoice of the basket being paid: the sale without its payments.
QCoro::Task<QByteArray> generatePdfProForma(TaxInvoiceDTO data);
// Writes "proforma_invoice.pdf" and opens it; returns the path written.
QCoro::Task<QString> viewProFormaInvoicePdf(TaxInvoiceDTO data, PdfOutput output = PdfOutput::system());
