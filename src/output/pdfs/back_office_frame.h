#pragma once

#include "output/pdfs/back_office_output.h"
#include "output/pdfs/pdf_document.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

// The page frame of the back-office documents: A4 landscape, the header block on the first
// page, label/value columns, tables of weighted columns with a grey head and a totals row, and
// the footer on every page. Built from the sale documents' frame; each document adds its title,
// columns and rows.
namespace office_frame {

struct Column
{
    QString heading;
    double weight = 1;
    pdf::Align align = pdf::Align::left;
};
using Columns = std::vector<Column>;

// The grey band with the headings in bold white.
pdf::BlockPtr tableHead(const Columns& columns);
// One body row; cells beyond the columns are ignored, missing ones are empty.
pdf::BlockPtr tableRow(const Columns& columns, const QStringList& cells);
// The totals row between two mid-grey rules, bold, without vertical padding.
std::vector<pdf::BlockPtr> totalsRows(const Columns& columns, const QStringList& cells);

// The first page's block: logo and name at the left, the title at the right, the rule, the
// details row (columns and columnGap()s, spread over the width) and the 20 pt gap; then `after`
// (the first table's head), kept with it.
pdf::BlockPtr headerBlock(const std::optional<QByteArray>& logo, const QString& name, const QString& title,
    std::vector<pdf::BlockPtr> details, pdf::BlockPtr after);
pdf::BlockPtr columnGap();
// A label over its value; null for an empty value when told to leave it out.
enum class WhenEmpty { shown, leftOut };
pdf::BlockPtr pair(const QString& label, const QString& value, WhenEmpty whenEmpty = WhenEmpty::shown);
// The block after the 10 pt space that parts two pairs of a column; null for null.
pdf::BlockPtr spaced(pdf::BlockPtr block);
// The items top to bottom; null entries are left out.
pdf::BlockPtr column(std::vector<pdf::BlockPtr> items);

// "Powered by Tuvane 2.0" and the version at the left, an optional Code 128 in the middle,
// "Page n / m" over the guid at the right.
enum class FooterBarcode { none, shown };
pdf::PageBuilder footer(QString barcodeText, QString guid, FooterBarcode barcode);

// "2025-03-07 at 14:05:09".
QString dateText(const QDateTime& value);
// Two decimals, a minus sign for negative amounts, no grouping or currency.
QString amount(double value);
// The shortest form that reads back as the same number, with at least one decimal ("1.0").
QString quantity(double value);

// The document of one flow of blocks, laid out and painted off the event loop.
QCoro::Task<QByteArray> render(std::vector<pdf::BlockPtr> body, pdf::PageBuilder footer, QString title);

// Waits for the bytes, writes them under the file name and opens the file. Whatever fails is
// logged and shown on the screen as "PDF error: <reason>" under `what`; the path written, or
// empty then.
QCoro::Task<QString> deliver(QCoro::Task<QByteArray> bytes, QString fileName, QString what, BackOfficeOutput output);
// The same for a failure found before there are bytes to wait for.
void reportFailure(const QString& what, const QString& reason, const BackOfficeOutput& output);

} // namespace office_frame
