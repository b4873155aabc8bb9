/*
 * Builds a one-sequence document from sale data, with the options deciding wording, order and
 * whether money appears. The title, details and column head form the first block, followed by one
 * block per line row, a rule, and the total when prices are shown.
 */
#include "output/pdfs/pdf_invoice_like.h"

#include "output/pdfs/sale_document_frame.h"

using namespace pdf;
using namespace sale_frame;

Document invoiceLikeDocument(const TaxInvoiceDTO& data, const InvoiceLikeOptions& options)
{
    const Prices prices = options.withPrices ? Prices::shown : Prices::hidden;
    BlockPtr note = labelled(QStringLiteral("NOTE"), noteText(data.note));
    BlockPtr cashier = labelled(QStringLiteral("CASHIER"), data.cashierName);
    // With the option set, `note` holds the CASHIER pair from here on and `cashier` the NOTE pair.
    if (options.cashierEndsFirstColumn)
        std::swap(note, cashier);
    PageSequence sequence;
    sequence.body.push_back(
        stack({titleBar(data.logo, data.storeName,
                   options.titleText + QStringLiteral(" (") + data.documentNumber + QStringLiteral(")")),
                  invoiceDetailRow(data, note, cashier, {options.taxBeforePhone, false}), gap(20), headBand(prices)},
            Align::stretch));
    // Rows are separate blocks so that a page may break between any two of them.
    for (BlockPtr& row : lineRows(data, prices))
        sequence.body.push_back(std::move(row));
    sequence.body.push_back(greyRule());
    if (options.withPrices) {
        sequence.body.push_back(totalRow(data, options.discountSize));
        sequence.body.push_back(greyRule());
    }
    FooterOptions footer {data.footerLines};
    footer.withBarcode = false;
    sequence.footer = standardFooter(data.documentNumber, data.guid, footer);
    Document document;
    document.addPageSequence(std::move(sequence));
    return document;
}
