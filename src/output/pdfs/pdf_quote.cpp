/*
 * Produces the quote from the shared invoice layout with its own options, then renders, writes and
 * opens it.
 */
#include "output/pdfs/pdf_quote.h"

#include "output/pdfs/pdf_invoice_like.h"
#include "output/pdfs/pdf_render.h"

QCoro::Task<QByteArray> generateQuotePdf(TaxInvoiceDTO data)
{
    // In field order: NOTE ends the first column, tax does not precede phone, prices are shown,
    // and the discount size is 10.
    const InvoiceLikeOptions options {QStringLiteral("Quote"), false, false, true, 10};
    co_return co_await renderPdf(invoiceLikeDocument(data, options), options.titleText);
}

QCoro::Task<QString> viewQuotePdf(TaxInvoiceDTO data, PdfOutput output)
{
    // Taken before the move below empties `data`.
    const QString fileName = saleDocumentFileName(QStringLiteral("quote"), data.documentNumber);
    const QByteArray bytes = co_await generateQuotePdf(std::move(data));
    co_return platformSpecificViewPdf(bytes, fileName, output);
}
