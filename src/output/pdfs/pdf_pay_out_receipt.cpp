/*
 * Lays out a payout as a single page sequence, renders it to bytes and, for viewing, writes and
 * opens the file. The title with the document number serves both as the heading and as the name
 * given to the renderer. Optional facts are decided here, before the blocks are built.
 */
#include "output/pdfs/pdf_pay_out_receipt.h"

#include "output/pdfs/pdf_payment_pages.h"
#include "output/pdfs/pdf_render.h"
#include "output/pdfs/sale_document_frame.h"

using namespace pdf;
using namespace sale_frame;

QCoro::Task<QByteArray> generatePayOutPdf(PayoutReceiptDTO data)
{
    const QString title = QStringLiteral("Petty Cash Receipt (") + data.documentNumber + QStringLiteral(")");
    // A payee of exactly one space counts as none, just like an empty one.
    const bool hasPayee = !data.paidOutTo.isEmpty() && data.paidOutTo != QStringLiteral(" ");
    PageSequence receipt;
    receipt.body = {stack({titleBar(data.logo, data.storeName, title),
                              detailColumn({labelled(QStringLiteral("DATE"), dateTime(data.date)),
                                  labelled(QStringLiteral("CASHIER"), data.cashierName)}),
                              gap(20)},
                        Align::stretch),
        greyRule(), gap(20),
        detailColumn({hasPayee ? labelled(QStringLiteral("CASH PAID OUT TO"), data.paidOutTo) : nullptr,
            labelled(QStringLiteral("AMOUNT"), money(data.amount)),
            data.reason.isEmpty() ? nullptr : labelled(QStringLiteral("REASON"), data.reason)}),
        gap(20), greyRule(), gap(20), payment_pages::signatureBlock()};
    FooterOptions footer;
    footer.withFooterLines = false;
    footer.valign = VAlign::center;
    receipt.footer = standardFooter(data.documentNumber, data.guid, footer);
    Document document;
    document.addPageSequence(std::move(receipt));
    co_return co_await renderPdf(std::move(document), title);
}

QCoro::Task<QString> viewPayOutPdf(PayoutReceiptDTO data, PdfOutput output)
{
    // Built before `data` is moved into the generator, since its document number must not be read
    // afterwards.
    const QString fileName = saleDocumentFileName(QStringLiteral("payout_receipt"), data.documentNumber);
    const QByteArray bytes = co_await generatePayOutPdf(std::move(data));
    co_return platformSpecificViewPdf(bytes, fileName, output);
}
