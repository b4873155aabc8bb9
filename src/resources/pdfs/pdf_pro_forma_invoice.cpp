/*
 * Renders invoice data to PDF bytes through the layout shared by invoice-like documents; the view
 * function passes those bytes on under a fixed file name.
 */
#include "resources/pdfs/pdf_pro_forma_invoice.h"

#include "resources/pdfs/pdf_invoice_like.h"
#include "resources/pdfs/pdf_render.h"

QCoro::Task<QByteArray> generatePdfProForma(TaxInvoiceDTO data)
{
    // Kept as a local in the coroutine so that its title stays valid while renderPdf is awaited.
    const InvoiceLikeOptions options {QStringLiteral("Pro Forma Invoice"), true, false, true, 8};
    co_return co_await renderPdf(invoiceLikeDocument(data, options), options.titleText);
}

QCoro::Task<QString> viewProFormaInvoicePdf(TaxInvoiceDTO data, PdfOutput output)
{
    const QByteArray bytes = co_await generatePdfProForma(std::move(data));
    co_return platformSpecificViewPdf(bytes, QStringLiteral("proforma_invoice.pdf"), output);
}
