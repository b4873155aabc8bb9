/*
 * Produces the pro forma invoice by giving the shared invoice layout its own options, then
 * renders, writes and opens it.
 */
#include "output/pdfs/pdf_pro_forma_invoice.h"

#include "output/pdfs/pdf_invoice_like.h"
#include "output/pdfs/pdf_render.h"

QCoro::Task<QByteArray> generatePdfProForma(TaxInvoiceDTO data)
{
    // In field order: CASHIER ends the first column, tax does not precede phone, prices are shown,
    // and the discount size is 8.
    const InvoiceLikeOptions options {QStringLiteral("Pro Forma Invoice"), true, false, true, 8};
    co_return co_await renderPdf(invoiceLikeDocument(data, options), options.titleText);
}

QCoro::Task<QString> viewProFormaInvoicePdf(TaxInvoiceDTO data, PdfOutput output)
{
    const QString fileName = saleDocumentFileName(QStringLiteral("proforma_invoice"), data.documentNumber);
    const QByteArray bytes = co_await generatePdfProForma(std::move(data));
    co_return platformSpecificViewPdf(bytes, fileName, output);
}
