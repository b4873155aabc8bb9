/*
 * Renders a sale, return or void as an invoice, followed by card slip pages when a card terminal
 * tender remains after filtering. The invoice body is built top to bottom from the sale_frame
 * helpers: title and details, line rows, totals, then one row per tender. renderPdf turns the
 * finished document into bytes, and the view function writes and opens them under a name chosen by
 * the same rule as the title.
 */
#include "output/pdfs/pdf_tax_invoice.h"

#include "output/pdfs/pdf_render.h"
#include "output/pdfs/sale_document_frame.h"
#include "output/receipts/slip_sections.h"

using namespace pdf;
using namespace sale_frame;

namespace {

// Void is tested first, so a voided return is still titled "Void"; an excl of exactly zero counts
// as a tax invoice.
QString documentTitle(const TaxInvoiceDTO& data)
{
    const QString kind = data.isVoid ? QStringLiteral("Void (")
        : data.excl < 0              ? QStringLiteral("Return (")
                                     : QStringLiteral("Tax Invoice (");
    return kind + data.documentNumber + QStringLiteral(")");
}

} // namespace

QCoro::Task<QByteArray> generateTaxInvoicePdf(TaxInvoiceDTO data)
{
    // Only the card pages use this filtered list, which also drops null pointers, as cardSlipPages
    // dereferences each entry. The payment rows further down still walk all of data.tenders.
    std::vector<std::shared_ptr<Tender>> cardPageTenders;
    for (const auto& tender : data.tenders) {
        if (tender && !isVoidsCardCopy(data.isVoid, data.tenders, *tender))
            cardPageTenders.push_back(tender);
    }
    // Asked now because the list is moved into the card data later.
    const bool paidAtTerminal = hasCardTerminalTender(cardPageTenders);
    const QString title = documentTitle(data);
    // A credit note names the invoice it corrects.
    BlockPtr credits = data.refundedDocumentNumber.isEmpty()
        ? nullptr
        : labelled(QStringLiteral("CREDIT FOR"),
            QStringLiteral("Tax Invoice %1 of %2").arg(data.refundedDocumentNumber, dateTime(data.refundedSaleDate)));

    PageSequence invoice;
    // `credits` is null for a sale that corrects nothing, and detailColumn skips null blocks
    // together with their gap.
    invoice.body.push_back(
        stack({titleBar(data.logo, data.storeName, title),
                  invoiceDetailRow(data,
                      detailColumn({labelled(QStringLiteral("NOTE"), noteText(data.note)), std::move(credits)}),
                      labelled(QStringLiteral("CASHIER"), data.cashierName), {false, true}),
                  gap(20), headBand(Prices::shown)},
            Align::stretch));
    for (BlockPtr& row : lineRows(data, Prices::shown))
        invoice.body.push_back(std::move(row));
    invoice.body.push_back(greyRule());
    invoice.body.push_back(totalRow(data, 8));
    invoice.body.push_back(greyRule());
    for (const auto& tender : data.tenders) {
        // The account is the customer's, named as the slip and the sale page name it; the contact
        // stands in only for a customer without a name.
        const QString holder = !data.customerName.isEmpty() ? data.customerName
            : data.customerContact.trimmed().isEmpty()      ? QStringLiteral("Unknown Customer")
                                                            : data.customerContact;
        // A customer named "Corner Cafe" gives "Account (Corner Cafe) Tendered"; a tender titled
        // "Cash" gives "Cash Tendered".
        const QString label = tender->title == QStringLiteral("Account")
            ? QStringLiteral("Account (") + holder + QStringLiteral(") Tendered")
            : tender->title.value_or(QStringLiteral("Unknown")) + QStringLiteral(" Tendered");
        invoice.body.push_back(amountRow(label, money(tender->amount)));
    }
    invoice.body.push_back(amountRow(QStringLiteral("Tendered Total"), money(data.tenderTotal)));
    invoice.body.push_back(amountRow(QStringLiteral("Change"), money(data.tenderChange)));
    invoice.footer = standardFooter(data.documentNumber, data.guid, {data.footerLines});

    Document document;
    document.addPageSequence(std::move(invoice));
    if (paidAtTerminal) {
        const CardSlipData card {
            data.saleDate, data.companyName, data.documentNumber, data.cashierName, std::move(cardPageTenders)};
        addCardSlipCopies(document, card);
    }
    co_return co_await renderPdf(std::move(document), title);
}

QCoro::Task<QString> viewTaxInvoicePdf(TaxInvoiceDTO data, PdfOutput output)
{
    // Worked out before `data` is moved into the generator. The tests run in the same order as in
    // documentTitle, so file name and heading agree.
    const QString fileName = saleDocumentFileName(data.isVoid ? QStringLiteral("void")
            : data.excl < 0                                   ? QStringLiteral("return")
                                                              : QStringLiteral("tax_invoice"),
        data.documentNumber);
    // An error raised while generating leaves through this co_await, so nothing is written or
    // opened.
    const QByteArray bytes = co_await generateTaxInvoicePdf(std::move(data));
    co_return platformSpecificViewPdf(bytes, fileName, output);
}
