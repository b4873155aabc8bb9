/*
 * Renders the sale behind a declined card transaction, then the merchant and customer copies of
 * the decline. The sale part uses the same title, detail, line and total blocks as the tax invoice
 * but lists no tenders, and its footer has no barcode. The view function names the file, awaits
 * the bytes and opens them.
 */
#include "output/pdfs/pdf_unsuccessful_transaction.h"

#include "output/pdfs/pdf_render.h"
#include "output/pdfs/sale_document_frame.h"

using namespace pdf;
using namespace sale_frame;

QCoro::Task<QByteArray> generateUnsuccessfulTransactionPdf(TaxInvoiceDTO data, Tender declined, QString amountCentsText)
{
    const QString title = QStringLiteral("Unsuccessful Transaction (") + data.documentNumber + QStringLiteral(")");
    PageSequence sale;
    DetailOptions details;
    // Selects the labelled customer name, email and phone in place of the general customer column.
    details.failedTransactionCustomer = true;
    sale.body.push_back(stack({titleBar(data.logo, data.storeName, title),
                                  invoiceDetailRow(data, labelled(QStringLiteral("NOTE"), noteText(data.note)),
                                      labelled(QStringLiteral("CASHIER"), data.cashierName), details),
                                  gap(20), headBand(Prices::shown)},
        Align::stretch));
    for (BlockPtr& row : lineRows(data, Prices::shown))
        sale.body.push_back(std::move(row));
    sale.body.push_back(greyRule());
    sale.body.push_back(totalRow(data, 8));
    FooterOptions footer {data.footerLines};
    footer.withBarcode = false;
    sale.footer = standardFooter(data.documentNumber, data.guid, footer);

    Document document;
    document.addPageSequence(std::move(sale));
    // The tender list stays empty because addFailedCardCopies takes the declined tender as its own
    // argument.
    const CardSlipData card {data.saleDate, data.companyName, data.documentNumber, data.cashierName, {}};
    addFailedCardCopies(document, card, declined, amountCentsText);
    co_return co_await renderPdf(std::move(document), title);
}

QCoro::Task<QString> viewUnsuccessfulTransactionPdf(
    TaxInvoiceDTO data, Tender declined, QString amountCentsText, PdfOutput output)
{
    // Taken before `data` is moved into the generator.
    const QString fileName = saleDocumentFileName(QStringLiteral("unsuccessful_transaction"), data.documentNumber);
    const QByteArray bytes
        = co_await generateUnsuccessfulTransactionPdf(std::move(data), std::move(declined), std::move(amountCentsText));
    co_return platformSpecificViewPdf(bytes, fileName, output);
}
