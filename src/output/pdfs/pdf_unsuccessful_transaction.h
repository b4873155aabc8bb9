#pragma once

#include "output/pdfs/data/tax_invoice_data.h"
#include "output/pdfs/pdf_mobile.h"

// A card payment or refund the terminal declined: the sale without payments, then the merchant
// and customer copies of the declined transaction. `amountCentsText` is what was sent to the
// terminal, in cents ("250" for 2.50).
QCoro::Task<QByteArray> generateUnsuccessfulTransactionPdf(
    TaxInvoiceDTO data, Tender declined, QString amountCentsText);
QCoro::Task<QString> viewUnsuccessfulTransactionPdf(
    TaxInvoiceDTO data, Tender declined, QString amountCentsText, PdfOutput output = PdfOutput::system());
