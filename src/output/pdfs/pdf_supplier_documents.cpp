/*
 * Builds the stock order, receipt, return and transfer PDFs from one shared layout. Each public
 * generate function first fills a Sheet with what is particular to its document, then moves its
 * DTO into generate, which lays out the details, the sorted lines and the totals. The view
 * functions wrap the matching generate task in deliver with a fixed file name. Since generate
 * works with SupplierDocumentDTO, fields such as the supplier, the locations and the delivery data
 * reach the page only through the Sheet, which must be filled before the move.
 */
#include "output/pdfs/pdf_supplier_documents.h"

#include "output/pdfs/back_office_frame.h"
#include "output/pdfs/sale_document_frame.h"

#include <algorithm>

using namespace pdf;
using namespace office_frame;

namespace {

// What differs between the four documents' pages; the layout below is shared.
struct Sheet
{
    // Filled by position in the functions below, so the order of these members matters.
    QString title;
    std::vector<BlockPtr> secondColumn;
    // When false, the caller has to put the note in secondColumn itself, or it is not printed.
    bool noteInFirstColumn = true;
    QString deliveryAddress;
    // Printed only together with a non-empty deliveryAddress; either one alone is left out.
    std::optional<QDateTime> deliveryDate;
};

// Built on first use and shared by the head, the rows and the totals, so their five columns line
// up. PRODUCT gets two of the six shares of weight.
const Columns& lineColumns()
{
    static const Columns columns {{QStringLiteral("PRODUCT"), 2, Align::left}, {QStringLiteral("QTY"), 1, Align::right},
        {QStringLiteral("EXCL."), 1, Align::right}, {QStringLiteral("VAT"), 1, Align::right},
        {QStringLiteral("INCL."), 1, Align::right}};
    return columns;
}

// The first pair carries no spacing of its own; whatever a caller appends after these two is
// wrapped in spaced.
std::vector<BlockPtr> supplierPairs(const QString& supplier, const QString& taxReference)
{
    return {pair(QStringLiteral("SUPPLIER"), supplier, WhenEmpty::leftOut),
        spaced(pair(QStringLiteral("SUPPLIER TAX REF"), taxReference, WhenEmpty::leftOut))};
}

QCoro::Task<QByteArray> generate(SupplierDocumentDTO data, Sheet sheet)
{
    // For example "Stock Order (1042)" for document number 1042; it serves as both the page
    // heading and the title given to render.
    const QString title = sheet.title + QStringLiteral(" (") + data.documentNumber + QStringLiteral(")");

    std::vector<BlockPtr> first {pair(QStringLiteral("ORDER DATE"), dateText(data.orderDate)),
        spaced(pair(QStringLiteral("REFERENCE"), data.reference)),
        spaced(pair(QStringLiteral("TAX NUMBER"), data.taxNumber, WhenEmpty::leftOut)),
        spaced(pair(QStringLiteral("REG. NUMBER"), data.registrationNumber, WhenEmpty::leftOut))};
    if (sheet.noteInFirstColumn) {
        first.push_back(gap(10));
        first.push_back(pair(QStringLiteral("NOTE"), data.note, WhenEmpty::leftOut));
    }
    // The gap after the second column stays even when no delivery column follows.
    std::vector<BlockPtr> details {
        column(std::move(first)), columnGap(), column(std::move(sheet.secondColumn)), columnGap()};
    if (sheet.deliveryDate && !sheet.deliveryAddress.isEmpty()) {
        // The first ten characters of the ISO form are the date alone: "2024-03-05T14:30:00"
        // prints as "2024-03-05".
        details.push_back(
            column({pair(QStringLiteral("DELIVERY DATE"), sheet.deliveryDate->toString(Qt::ISODate).left(10)),
                spaced(sale_frame::labelledAddress(QStringLiteral("DELIVERY ADDRESS"), sheet.deliveryAddress))}));
    }

    std::vector<BlockPtr> body {
        headerBlock(data.logo, data.storeName, title, std::move(details), tableHead(lineColumns()))};
    // Plain character-code order, upper case before lower case; the data object keeps its own.
    std::vector<SupplierDocumentLineDTO> lines = data.lines;
    // Stable, so lines with the same product name keep the document's order.
    std::stable_sort(
        lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.productName < b.productName; });
    body.reserve(lines.size() + 4);
    for (const SupplierDocumentLineDTO& line : lines)
        body.push_back(tableRow(lineColumns(),
            {line.productName, quantity(line.quantity), amount(line.exclPrice), amount(line.vatAmount),
                amount(line.inclPrice)}));
    // The empty second cell stands under QTY: quantities are not totalled, but the amounts after
    // it must stay in their columns.
    for (BlockPtr& block : totalsRows(lineColumns(),
             {QStringLiteral("TOTAL"), QString(), amount(data.excl), amount(data.vat), amount(data.incl)}))
        body.push_back(std::move(block));
    co_return co_await render(std::move(body), footer(data.documentNumber, data.guid, FooterBarcode::shown), title);
}

} // namespace

QCoro::Task<QByteArray> generateSupplierOrderPdf(SupplierOrderDTO data)
{
    // `false` keeps the note out of the first column; it goes below the supplier pairs instead.
    Sheet sheet {QStringLiteral("Stock Order"), supplierPairs(data.supplierName, data.supplierTaxReference), false,
        data.deliveryAddress, data.deliveryDate};
    sheet.secondColumn.push_back(spaced(pair(QStringLiteral("NOTE"), data.note, WhenEmpty::leftOut)));
    return generate(std::move(data), std::move(sheet));
}

QCoro::Task<QByteArray> generateStockReceiptPdf(StockReceiptDTO data)
{
    // The remaining members keep their defaults: the note in the first column and no delivery
    // column.
    Sheet sheet {QStringLiteral("Stock Received"), supplierPairs(data.supplierName, data.supplierTaxReference)};
    sheet.secondColumn.push_back(
        spaced(pair(QStringLiteral("LOCATION"), data.receivingLocationName, WhenEmpty::leftOut)));
    return generate(std::move(data), std::move(sheet));
}

QCoro::Task<QByteArray> generateSupplierReturnPdf(SupplierReturnDTO data)
{
    // `true` repeats the default only to reach the delivery members that follow it.
    Sheet sheet {QStringLiteral("Stock Return"), supplierPairs(data.supplierName, data.supplierTaxReference), true,
        data.deliveryAddress, data.deliveryDate};
    sheet.secondColumn.push_back(
        spaced(pair(QStringLiteral("LOCATION"), data.sendingLocationName, WhenEmpty::leftOut)));
    return generate(std::move(data), std::move(sheet));
}

QCoro::Task<QByteArray> generateStockTransferPdf(StockTransferDTO data)
{
    // Both locations take the place of the supplier pairs in the second column, and no delivery
    // column is set.
    Sheet sheet {QStringLiteral("Stock Transfer"),
        {pair(QStringLiteral("TRANSFER FROM"), data.sendingLocationName),
            spaced(pair(QStringLiteral("TRANSFER TO"), data.receivingLocationName))}};
    return generate(std::move(data), std::move(sheet));
}

QCoro::Task<QString> viewSupplierOrderPdf(SupplierOrderDTO data, BackOfficeOutput output)
{
    return deliver(generateSupplierOrderPdf(std::move(data)), QStringLiteral("order.pdf"),
        QStringLiteral("Stock Order"), std::move(output));
}

QCoro::Task<QString> viewStockReceiptPdf(StockReceiptDTO data, BackOfficeOutput output)
{
    return deliver(generateStockReceiptPdf(std::move(data)), QStringLiteral("stock_receipt.pdf"),
        QStringLiteral("Stock Received"), std::move(output));
}

QCoro::Task<QString> viewSupplierReturnPdf(SupplierReturnDTO data, BackOfficeOutput output)
{
    return deliver(generateSupplierReturnPdf(std::move(data)), QStringLiteral("stock_return.pdf"),
        QStringLiteral("Stock Return"), std::move(output));
}

QCoro::Task<QString> viewStockTransferPdf(StockTransferDTO data, BackOfficeOutput output)
{
    return deliver(generateStockTransferPdf(std::move(data)), QStringLiteral("stock_transfer.pdf"),
        QStringLiteral("Stock Transfer"), std::move(output));
}
