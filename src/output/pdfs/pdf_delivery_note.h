#pragma once

#include "output/pdfs/data/tax_invoice_data.h"
#include "output/pdfs/pdf_mobile.h"

// What goes to the customer, line by line, without prices.
QCoro::Task<QByteArray> generateDeliveryNotePdf(TaxInvoiceDTO data);
// Writes "delivery_note.pdf" and opens it; returns the path written.
QCoro::Task<QString> viewDeliveryNotePdf(TaxInvoiceDTO data, PdfOutput output = PdfOutput::system());
