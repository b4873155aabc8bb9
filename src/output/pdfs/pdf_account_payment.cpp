/*
 * Lays out the document for a customer's payment into an account, in an accepted and a declined
 * form. Each generator fills one page sequence with a heading, the payment details and a signature
 * block, gives it a footer, adds card pages and passes the document to the renderer. The view
 * functions form the file name, await the generator and hand its bytes to the platform's viewer.
 */
#include "output/pdfs/pdf_account_payment.h"

#include "output/pdfs/pdf_payment_pages.h"
#include "output/pdfs/pdf_render.h"
#include "output/pdfs/sale_document_frame.h"

using namespace pdf;
using namespace sale_frame;

// Card pages follow the payment page only when the tenders include one from the card terminal.
QCoro::Task<QByteArray> generateAccountPaymentPdf(AccountPaymentDTO data)
{
    const QString title = QStringLiteral("Customer Account Payment (") + data.documentNumber + QStringLiteral(")");
    PageSequence payment;
    // The body prints in the order of this list. The inner braces fill the heading's fields by
    // position, so two swapped texts would compile and print in each other's place.
    payment.body = {payment_pages::heading(data.logo, data.storeName, title,
                        {data.date, data.email, data.phoneNumber, data.taxNumber, data.cashierName, data.companyName,
                            data.registrationNumber, data.storeAddress}),
        greyRule(), gap(15),
        detailColumn(
            {labelled(QStringLiteral("CUSTOMER"), data.customerName + QLatin1Char('\n') + data.customerContact),
                labelled(QStringLiteral("REFERENCE"), data.reference),
                labelled(QStringLiteral("AMOUNT"), money(data.amount)),
                labelled(QStringLiteral("PAYMENT METHOD"), data.paymentMethod)}),
        gap(15), greyRule(), gap(15), payment_pages::signatureBlock()};
    // The barcode option keeps its default here, while the declined form below switches it off.
    FooterOptions footer;
    footer.withFooterLines = false;
    footer.valign = VAlign::center;
    payment.footer = standardFooter(data.documentNumber, data.guid, footer);

    Document document;
    document.addPageSequence(std::move(payment));
    if (hasCardTerminalTender(data.tenders)) {
        const CardSlipData card {data.date, data.companyName, data.documentNumber, data.cashierName, data.tenders};
        addCardSlipCopies(document, card);
    }
    co_return co_await renderPdf(std::move(document), title);
}

QCoro::Task<QString> viewAccountPaymentPdf(AccountPaymentDTO data, PdfOutput output)
{
    // Formed before `data` is moved into the generator, after which the document number can no
    // longer be relied on.
    const QString fileName = saleDocumentFileName(QStringLiteral("account_payment"), data.documentNumber);
    const QByteArray bytes = co_await generateAccountPaymentPdf(std::move(data));
    co_return platformSpecificViewPdf(bytes, fileName, output);
}

// Details are printed per tender, so an empty tender list leaves just the heading, rules and
// signature block. The failed-card pages are added in either case, without the terminal test of
// the accepted form.
QCoro::Task<QByteArray> generateUnsuccessfulAccountPaymentPdf(
    UnsuccessfulAccountPaymentDTO data, Tender declined, QString amountCentsText)
{
    const QString title = QStringLiteral("Unsuccessful Account Payment (") + data.documentNumber + QStringLiteral(")");
    PageSequence payment;
    payment.body = {payment_pages::heading(data.logo, data.storeName, title,
                        {data.date, data.email, data.phoneNumber, data.taxNumber, data.cashierName, data.companyName,
                            data.registrationNumber, data.storeAddress}),
        greyRule(), gap(15)};
    std::vector<Stack::Item> columns;
    for (const auto& tender : data.tenders) {
        // Customer and reference repeat in each column; amount and method come from the tender.
        // Two tenders therefore give two complete blocks, one below the other.
        columns.push_back({detailColumn({labelled(QStringLiteral("CUSTOMER"),
                                             data.customerName + QLatin1Char('\n') + data.customerContact),
                               labelled(QStringLiteral("REFERENCE"), data.reference),
                               labelled(QStringLiteral("AMOUNT"), money(tender->amount)),
                               labelled(QStringLiteral("PAYMENT METHOD"),
                                   tender->title.value_or(QStringLiteral("Unknown Payment Method")))}),
            Align::center});
    }
    // The natural cell makes the stack as wide as its widest column, and the narrower ones are
    // centred within that width. With no tenders no row is added at all.
    if (!columns.empty()) {
        // Centred on one another, the stack itself at the left edge.
        payment.body.push_back(row({Row::natural(std::make_shared<Stack>(std::move(columns)))}));
    }
    // Elements of an initializer list are const, so the loop takes a copy of each pointer and
    // moves that.
    for (BlockPtr block : {gap(15), greyRule(), gap(15), payment_pages::signatureBlock()})
        payment.body.push_back(std::move(block));
    FooterOptions footer;
    footer.withFooterLines = false;
    footer.withBarcode = false;
    footer.valign = VAlign::center;
    payment.footer = standardFooter(data.documentNumber, data.guid, footer);

    Document document;
    document.addPageSequence(std::move(payment));
    // The tender list stays empty because the declined tender is passed to addFailedCardCopies on
    // its own.
    const CardSlipData card {data.date, data.companyName, data.documentNumber, data.cashierName, {}};
    addFailedCardCopies(document, card, declined, amountCentsText);
    co_return co_await renderPdf(std::move(document), title);
}

QCoro::Task<QString> viewUnsuccessfulAccountPaymentPdf(
    UnsuccessfulAccountPaymentDTO data, Tender declined, QString amountCentsText, PdfOutput output)
{
    // The name is needed after the wait but read from `data`, so it is formed before the arguments
    // are moved on.
    const QString fileName = saleDocumentFileName(QStringLiteral("unsuccessful_account_payment"), data.documentNumber);
    const QByteArray bytes = co_await generateUnsuccessfulAccountPaymentPdf(
        std::move(data), std::move(declined), std::move(amountCentsText));
    co_return platformSpecificViewPdf(bytes, fileName, output);
}
