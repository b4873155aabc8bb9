/*
 * Builds the shared parts of the back-office documents and takes a finished document to the user.
 * A document composes its blocks from the header, pair and table functions, passes them with a
 * footer to render, and gives the resulting task to deliver. Deliver waits for the bytes, writes
 * and opens the file, and turns a failure at either stage into a log line and, where possible, a
 * toast.
 */
#include "output/pdfs/back_office_frame.h"

#include "blocs/screen_context.h"
#include "output/pdfs/pdf_render.h"
#include "output/pdfs/sale_document_frame.h"

#include <QLocale>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcOfficeDocuments, "tuvane.pdfs.office")

using namespace pdf;

namespace office_frame {
namespace {

// Space in points at the left and right of a table row. Head, body and totals rows share it, which
// keeps their columns in line.
constexpr double kCellInset = 10;
// Space in points above and below the text of head and body rows.
constexpr double kBodyInset = 5;

// The columns decide how many cells come out, with the same weights for head, body and totals.
// With four columns and three texts, the fourth cell is empty but still takes its width, so the
// others do not shift.
std::vector<Row::Cell> cellsOf(const Columns& columns, const QStringList& cells, TextStyle style)
{
    std::vector<Row::Cell> out;
    out.reserve(columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        const QString value = qsizetype(i) < cells.size() ? cells[qsizetype(i)] : QString();
        out.push_back(Row::weighted(text(value, style, columns[i].align), columns[i].weight));
    }
    return out;
}

} // namespace

BlockPtr tableHead(const Columns& columns)
{
    QStringList headings;
    for (const Column& column : columns)
        headings << column.heading;
    return row(cellsOf(columns, headings, TextStyle {9, true, false, Qt::white}),
        {VAlign::center, {kCellInset, kBodyInset, kCellInset, kBodyInset}, false, sale_frame::kGrey});
}

BlockPtr tableRow(const Columns& columns, const QStringList& cells)
{
    return row(cellsOf(columns, cells, sale_frame::value()),
        {VAlign::center, {kCellInset, kBodyInset, kCellInset, kBodyInset}});
}

std::vector<BlockPtr> totalsRows(const Columns& columns, const QStringList& cells)
{
    return {sale_frame::greyRule(),
        row(cellsOf(columns, cells, TextStyle {10, true}), {VAlign::bottom, {kCellInset, 0, kCellInset, 0}}),
        sale_frame::greyRule()};
}

BlockPtr headerBlock(const std::optional<QByteArray>& logo, const QString& name, const QString& title,
    std::vector<BlockPtr> details, BlockPtr after)
{
    return stack(
        {sale_frame::titleBar(logo, name, title), sale_frame::detailRow(std::move(details)), gap(20), std::move(after)},
        Align::stretch);
}

BlockPtr columnGap()
{
    return sale_frame::columnSpacer();
}

BlockPtr pair(const QString& label, const QString& value, WhenEmpty whenEmpty)
{
    // The null is meant for column(), which drops it, so neither the label nor a blank line
    // remains.
    if (value.isEmpty() && whenEmpty == WhenEmpty::leftOut)
        return nullptr;
    return sale_frame::labelled(label, value);
}

BlockPtr spaced(BlockPtr block)
{
    // Passing null through matters: a pair that was left out must not leave its 10 points of space
    // behind.
    return block ? stack({gap(10), std::move(block)}) : nullptr;
}

BlockPtr column(std::vector<BlockPtr> items)
{
    return stack(std::move(items));
}

PageBuilder footer(QString barcodeText, QString guid, FooterBarcode barcode)
{
    sale_frame::FooterOptions options;
    options.withFooterLines = false;
    options.withBarcode = barcode == FooterBarcode::shown;
    options.valign = VAlign::center;
    return sale_frame::standardFooter(std::move(barcodeText), std::move(guid), options);
}

QString dateText(const QDateTime& value)
{
    return sale_frame::dateTime(value);
}

QString amount(double value)
{
    return sale_frame::money(value);
}

QString quantity(double value)
{
    // A whole number such as 3 comes out as "3" and gets ".0" added. 2.5 has its point already,
    // 1e+20 is kept for its "e", and "nan" and "inf" for their letters; a suffix would spoil
    // those.
    QString text = QString::number(value, 'g', QLocale::FloatingPointShortest);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')) && !text.contains(QLatin1Char('n'))
        && !text.contains(QLatin1Char('i')))
        text += QStringLiteral(".0");
    return text;
}

QCoro::Task<QByteArray> render(std::vector<BlockPtr> body, PageBuilder footer, QString title)
{
    PageSequence sequence;
    sequence.body = std::move(body);
    sequence.footer = std::move(footer);
    Document document;
    document.addPageSequence(std::move(sequence));
    co_return co_await renderPdf(std::move(document), std::move(title));
}

void reportFailure(const QString& what, const QString& reason, const BackOfficeOutput& output)
{
    qCWarning(lcOfficeDocuments).noquote() << QStringLiteral("Error making the %1: %2").arg(what, reason);
    // The screen may be absent, or may have been left while the document was being made. The log
    // line above is written in either case.
    if (output.screen && output.screen->isShown())
        output.screen->showToast(QStringLiteral("PDF error: ") + reason, what, ScreenToastKind::error);
}

QCoro::Task<QString> deliver(QCoro::Task<QByteArray> bytes, QString fileName, QString what, BackOfficeOutput output)
{
    // Declared outside the try because the exception's own text is gone once its handler ends.
    QString failure;
    try {
        // An exception thrown while the document was being built is rethrown at this await, so it
        // has to stay inside the try.
        const QByteArray pdf = co_await std::move(bytes);
        auto viewing = viewPdfWrittenBehind(pdf, fileName, output.files);
        co_return co_await std::move(viewing);
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    reportFailure(what, failure, output);
    co_return QString();
}

} // namespace office_frame
