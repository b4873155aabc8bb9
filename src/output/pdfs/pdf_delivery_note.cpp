/*
 * Renders the sale data as a delivery note through the layout shared by invoice-like documents,
 * then hands the bytes over for viewing.
 */
#include "output/pdfs/pdf_delivery_note.h"

#include "output/pdfs/pdf_invoice_like.h"
#include "output/pdfs/pdf_render.h"

QCoro::Task<QByteArray> generateDeliveryNotePdf(TaxInvoiceDTO data)
{
    const InvoiceLikeOptions options {QStringLiteral("Delivery Note"), false, true, false, 8};
    co_return co_await renderPdf(invoiceLikeDocument(data, options), options.titleText);
}

QCoro::Task<QString> viewDeliveryNotePdf(TaxInvoiceDTO data, PdfOutput output)
{
    // Taken before data is moved into the generator, which leaves documentNumber unreliable.
    const QString fileName = saleDocumentFileName(QStringLiteral("delivery_note"), data.documentNumber);
    const QByteArray bytes = co_await generateDeliveryNotePdf(std::move(data));
    co_return platformSpecificViewPdf(bytes, fileName, output);
}
