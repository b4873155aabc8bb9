/*
 * Supplies the blocks that the sale PDFs are put together from: title bar, detail columns, the
 * product table, footers and the card terminal pages. Table rows go through one tableRow helper,
 * which keeps heads, lines, totals and tender amounts on the same column grid. Optional parts are
 * passed as null blocks, which detailColumn and detailRow drop and tableRow replaces with an empty
 * spacer. Headers and footers are closures run per page with its number and count, so they own the
 * values they print instead of referring to the caller's data.
 */
#include "output/pdfs/sale_document_frame.h"

#include "config/publisher_config.h"
#include "output/pdfs/data/document_lookups.h"

using namespace pdf;

namespace sale_frame {
namespace {

TextStyle style(double size, bool bold = false, QColor color = Qt::black)
{
    return TextStyle {size, bold, false, color};
}

BlockPtr greyText(const QString& value, double size, Align align = Align::left)
{
    return text(value, style(size, false, kGrey), align);
}

// The literal text "null" in a header or footer line prints as nothing.
QString lineText(const QString& value)
{
    return value == QStringLiteral("null") ? QString() : value;
}

// A note of one space is hidden as well, unlike in noteText, which only replaces an empty note or
// "null".
bool showsNote(const QString& note)
{
    return !note.isEmpty() && note != QStringLiteral("null") && note != QStringLiteral(" ");
}

// Left and right inset shared by every table row, so that text in the head band, the lines and the
// totals starts and ends at the same edges.
constexpr double kTableInset = 10;
// Inset above and below the head band and the product lines; the total and amount rows use 0
// instead.
constexpr double kRowInset = 5;

// PRODUCT is twice as wide as any other column: two of seven shares with prices, two of four
// without.
std::vector<double> weightsFor(Prices prices)
{
    return prices == Prices::shown ? std::vector<double> {2, 1, 1, 1, 1, 1} : std::vector<double> {2, 1, 1};
}

// Pass six cells, or at most three: any count other than six takes the three-column weights, which
// are indexed by cell without a bounds check.
BlockPtr tableRow(std::vector<BlockPtr> cells, Row::Options options)
{
    static const std::vector<double> sixWeights {2, 1, 1, 1, 1, 1};
    std::vector<Row::Cell> weighted;
    // The conditional yields a temporary vector, which the const reference keeps alive until the
    // function ends.
    const std::vector<double>& weights = cells.size() == 6 ? sixWeights : weightsFor(Prices::hidden);
    // A null cell becomes an empty spacer that still takes its column's weight, so the cells after
    // it stay in place.
    for (size_t i = 0; i < cells.size(); ++i)
        weighted.push_back(Row::weighted(cells[i] ? cells[i] : spacer(0), weights[i]));
    return row(std::move(weighted), options);
}

} // namespace

QString money(double value)
{
    return document_lookups::twoDecimals(value);
}

// A missing amount prints as zero.
QString money(const std::optional<double>& value)
{
    return money(value.value_or(0));
}

// The quotes make " at " literal, as "a" and "t" would otherwise be read as format codes. Example:
// "2024-03-05 at 14:07:09".
QString dateTime(const QDateTime& value)
{
    return value.toString(QStringLiteral("yyyy-MM-dd' at 'HH:mm:ss"));
}

QString noteText(const QString& note)
{
    return note.isEmpty() || note == QStringLiteral("null") ? QStringLiteral("N/A") : note;
}

TextStyle label()
{
    return style(9, true, kGrey);
}

TextStyle value()
{
    return style(10);
}

// The logo and the gap beside it are added together, so a missing logo, or bytes that give no
// image, leaves the store name at the left edge.
BlockPtr titleBar(const std::optional<QByteArray>& logo, const QString& storeName, const QString& title)
{
    std::vector<Row::Cell> left;
    if (logo) {
        if (auto image = Image::fromBytes(*logo, 75, 150)) {
            left.push_back(Row::natural(image));
            left.push_back(Row::natural(spacer(10)));
        }
    }
    left.push_back(Row::natural(text(storeName, style(18, true))));
    const BlockPtr leftGroup = row(std::move(left), {VAlign::center});
    const BlockPtr bar
        = row({Row::natural(leftGroup), Row::natural(text(title, style(16)))}, {VAlign::center, {}, true});
    return stack({bar, gap(5), rule(kLightGrey), gap(10)}, Align::stretch);
}

BlockPtr labelled(const QString& labelText, const QString& valueText)
{
    return stack({text(labelText, label()), text(valueText, value())});
}

// Two spaces in a row mark a line break in the stored address: "Shop 4  Harbour Mall  Level 2"
// prints on three lines. Single spaces are kept, and the replacement works on a copy.
BlockPtr labelledAddress(const QString& labelText, const QString& address)
{
    return labelled(labelText, QString(address).replace(QStringLiteral("  "), QStringLiteral("\n")));
}

// Gaps go only between pairs that are present: with three pairs of which the middle one is null,
// two blocks and a single gap remain. Callers can therefore pass null for anything optional.
BlockPtr detailColumn(std::vector<BlockPtr> pairs)
{
    std::vector<BlockPtr> blocks;
    for (BlockPtr& pair : pairs) {
        if (!pair)
            continue;
        if (!blocks.empty())
            blocks.push_back(gap(10));
        blocks.push_back(std::move(pair));
    }
    return stack(std::move(blocks));
}

// Null items are dropped, but a spacer passed next to one is not; callers have to leave out that
// spacer themselves.
BlockPtr detailRow(std::vector<BlockPtr> items)
{
    std::vector<Row::Cell> cells;
    for (BlockPtr& item : items) {
        if (item)
            cells.push_back(Row::natural(std::move(item)));
    }
    return row(std::move(cells), {VAlign::top, {}, true});
}

BlockPtr columnSpacer()
{
    return spacer(50);
}

// Null when there are no lines, which lets the caller omit the column and its spacer together.
BlockPtr headerLinesColumn(const QStringList& headerLines)
{
    if (headerLines.isEmpty())
        return nullptr;
    std::vector<BlockPtr> blocks {text(QStringLiteral("ADDITIONAL"), label())};
    for (const QString& line : headerLines)
        blocks.push_back(text(lineText(line), value()));
    return stack(std::move(blocks));
}

// Each section depends on its own field, so a VAT number or address prints even without a customer
// name. The result is never null, though it may hold no blocks.
BlockPtr customerColumn(const TaxInvoiceDTO& data, bool withBalances)
{
    std::vector<BlockPtr> blocks;
    if (!data.customerName.isEmpty()) {
        blocks.push_back(text(QStringLiteral("CUSTOMER DETAILS"), label()));
        // Contact follows the name unconditionally, while email and phone add a line only when
        // set: with a phone but no email the block has three lines.
        QStringList lines {data.customerName, data.customerContact};
        if (!data.customerEmail.isEmpty())
            lines << data.customerEmail;
        if (!data.customerPhone.isEmpty())
            lines << data.customerPhone;
        blocks.push_back(text(lines.join(QLatin1Char('\n')), value()));
    }
    if (!data.customerVatNumber.isEmpty()) {
        blocks.push_back(gap(10));
        blocks.push_back(labelled(QStringLiteral("CUSTOMER VAT NUMBER"), data.customerVatNumber));
    }
    if (!data.customerAddress.isEmpty()) {
        blocks.push_back(gap(10));
        blocks.push_back(labelledAddress(QStringLiteral("CUSTOMER ADDRESS"), data.customerAddress));
    }
    // Balances need all three: the caller asks for them, the customer has an account, and the sale
    // allows showing them.
    if (withBalances && data.isAccountCustomer && data.showAccountBalance) {
        blocks.push_back(gap(10));
        blocks.push_back(labelled(QStringLiteral("ACCOUNT BALANCE BEFORE"), data.balanceBefore));
        blocks.push_back(gap(10));
        blocks.push_back(labelled(QStringLiteral("ACCOUNT BALANCE AFTER"), data.balanceAfter));
    }
    return stack(std::move(blocks));
}

// Lays the columns side by side: dates and contact data, company, optional header lines, then the
// customer. Either tail may be null; each goes at the foot of its column.
BlockPtr invoiceDetailRow(
    const TaxInvoiceDTO& data, BlockPtr firstColumnTail, BlockPtr secondColumnTail, DetailOptions options)
{
    const auto optionalPair = [](const QString& labelText, const QString& valueText) -> BlockPtr {
        return valueText.isEmpty() ? nullptr : labelled(labelText, valueText);
    };
    // The printed date is the moment this runs, so rendering the same sale again gives a different
    // value.
    std::vector<BlockPtr> first {labelled(QStringLiteral("PRINTED DATE"), dateTime(QDateTime::currentDateTime())),
        labelled(QStringLiteral("SALE DATE"), dateTime(data.saleDate)),
        optionalPair(QStringLiteral("EMAIL"), data.email)};
    const BlockPtr phone = optionalPair(QStringLiteral("PHONE NUMBER"), data.phoneNumber);
    const BlockPtr tax = optionalPair(QStringLiteral("TAX NUMBER"), data.taxNumber);
    // The two pairs only trade places; one that is empty is null here and detailColumn skips it.
    first.push_back(options.taxBeforePhone ? tax : phone);
    first.push_back(options.taxBeforePhone ? phone : tax);
    first.push_back(std::move(firstColumnTail));

    std::vector<BlockPtr> items {detailColumn(std::move(first)), columnSpacer(),
        detailColumn({labelled(QStringLiteral("COMPANY"), data.companyName),
            optionalPair(QStringLiteral("REG. NUMBER"), data.registrationNumber),
            labelledAddress(QStringLiteral("ADDRESS"), data.storeAddress), std::move(secondColumnTail)})};
    if (BlockPtr header = headerLinesColumn(data.headerLines)) {
        items.push_back(columnSpacer());
        items.push_back(std::move(header));
    }
    // A contact of exactly one space counts as absent.
    const bool hasContact = data.customerContact != QStringLiteral(" ");
    if (options.failedTransactionCustomer) {
        if (hasContact) {
            items.push_back(columnSpacer());
            items.push_back(detailColumn({labelled(QStringLiteral("CUSTOMER NAME"), data.customerContact),
                labelled(QStringLiteral("CUSTOMER EMAIL"), data.customerEmail),
                labelled(QStringLiteral("CUSTOMER PHONE NUMBER"), data.customerPhone)}));
        }
    } else {
        // Without a contact only the spacer is left out; the customer column still follows, as it
        // may hold a VAT number, address or balances.
        if (hasContact)
            items.push_back(columnSpacer());
        items.push_back(customerColumn(data, options.withBalances));
    }
    items.push_back(columnSpacer());
    return detailRow(std::move(items));
}

BlockPtr greyRule()
{
    return rule(kGrey);
}

// The cells here and in lineRow must agree in number and order for each Prices value: six with
// prices, three without.
BlockPtr headBand(Prices prices)
{
    const TextStyle head = style(9, true, Qt::white);
    std::vector<BlockPtr> cells {
        text(QStringLiteral("PRODUCT"), head), text(QStringLiteral("SKU"), head), text(QStringLiteral("QTY"), head)};
    if (prices == Prices::shown) {
        cells.push_back(text(QStringLiteral("EXCL."), head, Align::right));
        cells.push_back(text(QStringLiteral("VAT"), head, Align::right));
        cells.push_back(text(QStringLiteral("INCL."), head, Align::right));
    }
    return tableRow(std::move(cells), {VAlign::center, {kTableInset, kRowInset, kTableInset, kRowInset}, false, kGrey});
}

// Discount and note go below the product name inside the first cell, so they add height but no
// column. The discount depends on prices being shown; the note does not.
BlockPtr lineRow(const TaxInvoiceLineDTO& line, Prices prices)
{
    std::vector<BlockPtr> first {text(line.productName, value())};
    // Only %1 is replaced and the last percent sign stays, so a discount of 12.5 reads "Disc.
    // -12.50%".
    if (prices == Prices::shown && line.discountPercentage != 0)
        first.push_back(text(QStringLiteral("Disc. -%1%").arg(money(line.discountPercentage)), style(8)));
    if (showsNote(line.note))
        first.push_back(text(QStringLiteral("Note: ") + line.note, style(8)));
    // The quantity goes through money too, so 3 prints with two decimals.
    std::vector<BlockPtr> cells {stack(std::move(first)), text(line.sku, value()), text(money(line.quantity), value())};
    if (prices == Prices::shown) {
        cells.push_back(text(money(line.lineExcl), value(), Align::right));
        cells.push_back(text(money(line.lineVat), value(), Align::right));
        cells.push_back(text(money(line.lineIncl), value(), Align::right));
    }
    return tableRow(std::move(cells), {VAlign::center, {kTableInset, kRowInset, kTableInset, kRowInset}});
}

std::vector<BlockPtr> lineRows(const TaxInvoiceDTO& data, Prices prices)
{
    std::vector<BlockPtr> rows;
    for (const TaxInvoiceLineDTO& line : data.lines)
        rows.push_back(lineRow(line, prices));
    // The tip is a row of its own after the products, with no VAT: a tip of 20 shows 20.00, 0.00
    // and 20.00. It has six cells, so it fits only the table with prices.
    if (prices == Prices::shown && data.tip != 0) {
        rows.push_back(tableRow(
            {text(QStringLiteral("Tip"), value()), nullptr, nullptr, text(money(data.tip), value(), Align::right),
                text(money(0.0), value(), Align::right), text(money(data.tip), value(), Align::right)},
            {VAlign::center, {kTableInset, kRowInset, kTableInset, kRowInset}}));
    }
    return rows;
}

// Uses six cells whatever the document shows, so it belongs under the table with prices. A
// discount is stacked above the inclusive total in the last cell, and bottom alignment keeps the
// three totals on one line.
BlockPtr totalRow(const TaxInvoiceDTO& data, double discountSize)
{
    const TextStyle bold = style(10, true);
    std::vector<BlockPtr> last;
    if (data.discount != 0) {
        last.push_back(text(QStringLiteral("Discount: ") + money(data.discount), style(discountSize)));
        last.push_back(gap(5));
    }
    last.push_back(text(money(data.incl), bold));
    return tableRow({text(QStringLiteral("TOTAL"), bold), nullptr, nullptr, text(money(data.excl), bold, Align::right),
                        text(money(data.vat), bold, Align::right), stack(std::move(last), Align::right)},
        {VAlign::bottom, {kTableInset, 0, kTableInset, 0}});
}

// The four null cells push the amount into the sixth column, below the INCL. figures.
BlockPtr amountRow(const QString& labelText, const QString& amount)
{
    return tableRow({text(labelText, value()), nullptr, nullptr, nullptr, nullptr, text(amount, value(), Align::right)},
        {VAlign::bottom, {kTableInset, 0, kTableInset, 0}});
}

// Returns a builder rather than a block because page number and count are known only during
// layout. renderPdf runs that on a worker thread after the caller's locals may be gone, hence the
// captures by value.
PageBuilder standardFooter(QString documentNumber, QString guid, FooterOptions options)
{
    return [documentNumber = std::move(documentNumber), guid = std::move(guid), options](const PageContext& page) {
        std::vector<BlockPtr> left;
        if (options.withFooterLines && !options.footerLines.isEmpty()) {
            left.push_back(text(QStringLiteral("ADDITIONAL"), label()));
            for (const QString& line : options.footerLines)
                left.push_back(text(lineText(line), value()));
            left.push_back(gap(15));
        }
        left.push_back(greyText(QStringLiteral("Powered by Tuvane 2.0"), 9));
        left.push_back(greyText(QStringLiteral("Version ") + QString::fromLatin1(kAppVersion), 6));
        std::vector<Row::Cell> cells {Row::natural(stack(std::move(left)))};
        if (options.withBarcode)
            cells.push_back(Row::natural(std::make_shared<Barcode>(documentNumber)));
        cells.push_back(Row::natural(stack(
            {greyText(QStringLiteral("Page %1 / %2").arg(page.pageNumber).arg(page.pageCount), 9), greyText(guid, 6)},
            Align::right)));
        return row(std::move(cells), {options.valign, {}, true});
    };
}

// The label column has a fixed width of 100 and the value takes the rest, so values line up from
// row to row.
BlockPtr _buildRow(const QString& labelText, const QString& valueText)
{
    return row({Row::fixed(stack({text(labelText + QStringLiteral(" :"), label()), gap(2)}), 100),
                   Row::weighted(stack({text(valueText, style(9, true)), gap(2)}), 1)},
        {VAlign::top});
}

// False for an empty list; null pointers and tenders without a title do not count.
bool hasCardTerminalTender(const std::vector<std::shared_ptr<Tender>>& tenders)
{
    return std::any_of(tenders.begin(), tenders.end(),
        [](const auto& tender) { return tender && tender->title == QStringLiteral("PAX"); });
}

namespace {

PageBuilder merchantHeader()
{
    return [](const PageContext&) {
        return stack({text(QStringLiteral("Merchant Details"), style(10, true)), greyRule(), gap(10)}, Align::stretch);
    };
}

// The table rows both kinds of card page share; `total` and `signature` differ.
std::vector<BlockPtr> cardTable(
    const CardSlipData& data, const Tender& tender, const QString& total, const QString& signature, bool customerCopy)
{
    // A field the tender lacks prints as an empty value; its row is kept.
    const auto field = [](const std::optional<QString>& v) { return v.value_or(QString()); };
    struct Line
    {
        const char* label;
        QString value;
        bool merchantOnly;
    };
    // Printed in this order. The last member marks rows for the merchant copy alone: of the 23
    // rows, the customer copy leaves out four, among them the signature.
    const std::vector<Line> lines {
        {"Date", data.saleDate.toString(QStringLiteral("yyyy-MM-dd")), false},
        {"Time", data.saleDate.toString(QStringLiteral("HH:mm:ss")), false},
        {"Merchant ID", field(tender.mid), false},
        {"Terminal ID", field(tender.tid), false},
        {"Merchant Name.", data.companyName, false},
        {"Invoice Number", data.documentNumber, false},
        {"Operator ID", data.cashierName, false},
        {"Merchant Ref.", field(tender.rrn), false},
        {"Authorisation", field(tender.authId), false},
        {"Card Number", field(tender.cardMasked), false},
        {"UUID", field(tender.eftuuid), false},
        {"POS Entry Mode", field(tender.posEntryCode), false},
        {"Status", field(tender.resCode) + QStringLiteral(" - ") + field(tender.resDesc), false},
        {"PIN Statement", field(tender.cvr), false},
        {"EMV App ID", field(tender.identifier), false},
        {"EMV TVR", field(tender.tvr), false},
        {"EMV AID", field(tender.identifier), false},
        {"EMV TSI", field(tender.statusinfo), true},
        {"EMV TC", field(tender.certificate), true},
        {"CVM Results", field(tender.cvmresults), true},
        {"Budget Plan", field(tender.budgetperiod), false},
        {"TOTAL", total, false},
        {"Signature", signature, true},
    };
    std::vector<BlockPtr> rows;
    for (const Line& line : lines) {
        // The merchant copy takes every row, the customer copy those not marked merchantOnly.
        if (!line.merchantOnly || !customerCopy)
            rows.push_back(_buildRow(QString::fromLatin1(line.label), line.value));
    }
    return rows;
}

BlockPtr greyLines(const QStringList& lines)
{
    return text(lines.join(QLatin1Char('\n')), label());
}

} // namespace

// One copy of the card pages: every tender in the list gets a title and amount line, and those of
// the card terminal also get a heading and the detail table. The list must hold no null pointers,
// which the tax invoice sees to when it filters its tenders.
PageSequence cardSlipPages(const CardSlipData& data, bool customerCopy)
{
    PageSequence sequence;
    sequence.header = merchantHeader();
    // The number is copied into the closure because the footer is built during rendering, when
    // `data` may no longer exist.
    sequence.footer = [number = data.documentNumber](const PageContext& page) {
        return row(
            {Row::natural(greyText(QStringLiteral("Powered by Adumo Payments"), 9)),
                Row::natural(std::make_shared<Barcode>(number)),
                Row::natural(greyText(QStringLiteral("Page %1 / %2").arg(page.pageNumber).arg(page.pageCount), 9))},
            {VAlign::center, {}, true});
    };
    std::vector<BlockPtr>& body = sequence.body;
    body.push_back(text(QStringLiteral("Payment Methods:"), label()));
    body.push_back(gap(4));
    for (const auto& tender : data.tenders) {
        body.push_back(gap(2));
        body.push_back(
            text(tender->title.value_or(QStringLiteral("Unknown")) + QStringLiteral(" : ") + money(tender->amount),
                style(9, true)));
        body.push_back(gap(5));
        // Other tenders end here, with just their title and amount.
        if (tender->title != QStringLiteral("PAX"))
            continue;
        QStringList kind;
        // The transaction type is tested before the sign, so a refund with a negative amount is
        // not headed as a reversal. Otherwise a missing, zero or positive amount is a purchase,
        // and a negative one such as -2.50 gets the three reversal lines.
        if (tender->transactionType == QStringLiteral("20"))
            kind << QStringLiteral("REFUND");
        else if (!tender->amount || *tender->amount >= 0)
            kind << QStringLiteral("PURCHASE");
        else
            kind << QStringLiteral("REVERSAL") << QStringLiteral("Transaction was unsuccessful")
                 << QStringLiteral("Reversal Transaction processed");
        kind << data.documentNumber
             << (customerCopy ? QStringLiteral("Customer Copy") : QStringLiteral("Merchant Copy"))
             << QStringLiteral("--------------------");
        body.push_back(greyLines(kind));
        // The underscores are the line to sign on; cardTable drops that row from the customer
        // copy.
        for (BlockPtr& tableRowBlock :
            cardTable(data, *tender, money(tender->amount), QString(32, QLatin1Char('_')), customerCopy))
            body.push_back(std::move(tableRowBlock));
        body.push_back(gap(5));
    }
    body.push_back(gap(10));
    body.push_back(greyRule());
    return sequence;
}

// One copy for a declined transaction: no list of payment methods, no barcode in the footer, and a
// total taken from the text sent to the terminal instead of the tender's amount.
PageSequence failedCardPages(
    const CardSlipData& data, const Tender& declined, const QString& amountCentsText, bool customerCopy)
{
    PageSequence sequence;
    sequence.header = merchantHeader();
    sequence.footer = [](const PageContext& page) {
        return row(
            {Row::natural(greyText(QStringLiteral("Powered by Adumo Payments"), 9)),
                Row::natural(greyText(QStringLiteral("Page %1 / %2").arg(page.pageNumber).arg(page.pageCount), 9))},
            {VAlign::center, {}, true});
    };
    bool isNumber = false;
    const double cents = amountCentsText.toDouble(&isNumber);
    // `cents` is a double, so the division keeps the fraction: "250" gives 2.50 and "999" gives
    // 9.99. Text that is not a number prints as zero rather than raising.
    const QString total = money(isNumber ? cents / 100 : 0);
    sequence.body.push_back(greyLines({QStringLiteral("TRANSACTION UNSUCCESSFUL"), data.documentNumber,
        customerCopy ? QStringLiteral("Customer Copy") : QStringLiteral("Merchant Copy"),
        QStringLiteral("--------------------")}));
    for (BlockPtr& tableRowBlock :
        cardTable(data, declined, total, QStringLiteral("No Signature Required"), customerCopy))
        sequence.body.push_back(std::move(tableRowBlock));
    sequence.body.push_back(gap(10));
    sequence.body.push_back(greyRule());
    return sequence;
}

// Merchant copy first, then the customer's. Each is built anew as its own page sequence because
// the rows differ.
void addCardSlipCopies(Document& document, const CardSlipData& data)
{
    document.addPageSequence(cardSlipPages(data, false));
    document.addPageSequence(cardSlipPages(data, true));
}

// Same order as addCardSlipCopies: the merchant copy, then the customer copy.
void addFailedCardCopies(
    Document& document, const CardSlipData& data, const Tender& declined, const QString& amountCentsText)
{
    document.addPageSequence(failedCardPages(data, declined, amountCentsText, false));
    document.addPageSequence(failedCardPages(data, declined, amountCentsText, true));
}

} // namespace sale_frame
