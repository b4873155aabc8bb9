#pragma once

#include "models/tender.h"
#include "output/pdfs/data/tax_invoice_data.h"
#include "output/pdfs/pdf_document.h"

#include <QDateTime>
#include <optional>

// The page frame the sale documents share: title bar, label-over-value pairs, detail columns and
// row, the item table, the footers and the card pages. Each document composes its body from these.
namespace sale_frame {

inline const QColor kGrey {158, 158, 158};
inline const QColor kLightGrey {224, 224, 224};

// 2 decimals, "." as the point, no grouping, a leading "-" on negative values.
QString money(double value);
QString money(const std::optional<double>& value);
// "2024-03-05 at 13:05:09", in the value's own clock.
QString dateTime(const QDateTime& value);
// "N/A" for an empty note or the text "null".
QString noteText(const QString& note);

pdf::TextStyle label();
pdf::TextStyle value();

// Logo (when decodable) and store name at the left, the title at the right, then the 5 pt gap,
// the light-grey rule and the 10 pt gap.
pdf::BlockPtr titleBar(const std::optional<QByteArray>& logo, const QString& storeName, const QString& title);
// A label in the label style over its value; an address value breaks at each double blank.
pdf::BlockPtr labelled(const QString& label, const QString& value);
pdf::BlockPtr labelledAddress(const QString& label, const QString& address);
// The pairs top to bottom, a 10 pt gap before each but the first; null entries are left out.
pdf::BlockPtr detailColumn(std::vector<pdf::BlockPtr> pairs);
// Columns and spacers side by side, tops aligned, the free width spread between them.
pdf::BlockPtr detailRow(std::vector<pdf::BlockPtr> items);
pdf::BlockPtr columnSpacer();
// "ADDITIONAL" with one line per header line ("null" and "" as empty lines); null when none.
pdf::BlockPtr headerLinesColumn(const QStringList& headerLines);
// "CUSTOMER DETAILS" ... as the invoice-style documents show it; withBalances adds the balances.
pdf::BlockPtr customerColumn(const TaxInvoiceDTO& data, bool withBalances);
// The row the invoice-style documents share: date column, company column, header lines, customer.
// `firstColumnTail` and `secondColumnTail` are the pairs that close the first two columns.
struct DetailOptions
{
    bool taxBeforePhone = false;
    bool withBalances = false;
    bool failedTransactionCustomer = false;
};
pdf::BlockPtr invoiceDetailRow(const TaxInvoiceDTO& data, pdf::BlockPtr firstColumnTail, pdf::BlockPtr secondColumnTail,
    DetailOptions options = {});

pdf::BlockPtr greyRule();

// The item table. With prices: six cells weighted 2,1,1,1,1,1; without: three cells 2,1,1.
enum class Prices { shown, hidden };
pdf::BlockPtr headBand(Prices prices);
pdf::BlockPtr lineRow(const TaxInvoiceLineDTO& line, Prices prices);
// One row per line and, with prices, a "Tip" row when the sale has one: the rows add up to the TOTAL.
std::vector<pdf::BlockPtr> lineRows(const TaxInvoiceDTO& data, Prices prices);
pdf::BlockPtr totalRow(const TaxInvoiceDTO& data, double discountSize);
// A label in the first cell and an amount in the sixth, bottoms aligned.
pdf::BlockPtr amountRow(const QString& label, const QString& amount);

// The standard footer and its variants.
struct FooterOptions
{
    QStringList footerLines {}; // the "ADDITIONAL" block when not empty
    bool withFooterLines = true;
    bool withBarcode = true;
    pdf::VAlign valign = pdf::VAlign::bottom;
};
pdf::PageBuilder standardFooter(QString documentNumber, QString guid, FooterOptions options);

// What the card pages read of a document.
struct CardSlipData
{
    QDateTime saleDate;
    QString companyName;
    QString documentNumber;
    QString cashierName;
    std::vector<std::shared_ptr<Tender>> tenders;
};
// The merchant or customer copy of the card slip pages of a paid sale.
pdf::PageSequence cardSlipPages(const CardSlipData& data, bool customerCopy);
// The merchant or customer copy of a declined card transaction.
pdf::PageSequence failedCardPages(
    const CardSlipData& data, const Tender& declined, const QString& amountCentsText, bool customerCopy);
// The merchant copy, then the customer copy, each its own page sequence.
void addCardSlipCopies(pdf::Document& document, const CardSlipData& data);
void addFailedCardCopies(
    pdf::Document& document, const CardSlipData& data, const Tender& declined, const QString& amountCentsText);
// One row of a card table: "label :" in grey bold, the value in black bold.
pdf::BlockPtr _buildRow(const QString& label, const QString& value);

bool hasCardTerminalTender(const std::vector<std::shared_ptr<Tender>>& tenders);

} // namespace sale_frame
