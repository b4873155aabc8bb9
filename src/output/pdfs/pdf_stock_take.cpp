/*
 * Builds the stock-take result sheet and the count sheet, and opens either one as a PDF. Both sort
 * a copy of the lines by product name, put the shared details above a table, add one row per line
 * and then the totals rows, and hand the blocks to render. The view functions pass the generate
 * task on to deliver together with a file name and a description. Within a sheet, the column list,
 * the row cells and the totals are matched by position, so they must change together.
 */
#include "output/pdfs/pdf_stock_take.h"

#include "blocs/general_setting_bloc.h"
#include "output/pdfs/back_office_frame.h"

#include <algorithm>

using namespace pdf;
using namespace office_frame;

namespace {

const QString kDots = QString(26, QLatin1Char('.'));

// Works on its own copy, so the DTO keeps its order; the stable sort leaves lines with equal names
// in the order they came in.
std::vector<StockTakeLineDTO> byName(std::vector<StockTakeLineDTO> lines)
{
    // Plain character-code order: upper-case letters before lower-case ones.
    std::stable_sort(
        lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.productName < b.productName; });
    return lines;
}

// LOCATION prints the store name, the same value the header gets. `head` is moved on, so each
// sheet passes a table head made from its own columns.
BlockPtr details(const StockTakeDTO& data, const QString& title, BlockPtr head)
{
    return headerBlock(data.logo, data.storeName, title,
        {column({pair(QStringLiteral("DATE"), dateText(data.date))}), columnGap(),
            column({pair(QStringLiteral("LOCATION"), data.storeName)}), columnGap(),
            column({pair(QStringLiteral("STOCK TAKE TYPE"), data.typeName)})},
        std::move(head));
}

} // namespace

QCoro::Task<QByteArray> generateStockTakePdf(StockTakeDTO data)
{
    const QString title = QStringLiteral("Stock Take");
    // Eight columns with nine shares of weight: PRODUCT has two, the others one each. The cells
    // given to tableRow and totalsRows below follow this order.
    const Columns columns {{QStringLiteral("SKU"), 1, Align::left}, {QStringLiteral("PRODUCT"), 2, Align::left},
        {QStringLiteral("EXPECTED"), 1, Align::right}, {QStringLiteral("ACTUAL"), 1, Align::right},
        {QStringLiteral("DIFFERENCE"), 1, Align::right}, {QStringLiteral("INCL."), 1, Align::right},
        {QStringLiteral("GP"), 1, Align::right}, {QStringLiteral("GP %"), 1, Align::right}};
    std::vector<BlockPtr> body {details(data, title, tableHead(columns))};
    const std::vector<StockTakeLineDTO> lines = byName(data.lines);
    // Room for the lines plus a few header and totals blocks; it only spares reallocations.
    body.reserve(lines.size() + 4);
    for (const StockTakeLineDTO& line : lines)
        body.push_back(tableRow(columns,
            {line.sku, line.productName, amount(line.expected), amount(line.counted), amount(line.difference),
                amount(line.incl), amount(line.gp), amount(line.gpPercentage)}));
    for (BlockPtr& block : totalsRows(columns,
             {QStringLiteral("TOTAL"), QString(), amount(data.expected), amount(data.counted), amount(data.difference),
                 amount(data.incl), amount(data.gp), amount(data.gpPercentage)}))
        body.push_back(std::move(block));
    co_return co_await render(std::move(body), footer(QString(), data.guid, FooterBarcode::none), title);
}

QCoro::Task<QByteArray> generateStockTakeCountPdf(StockTakeDTO data, CountSheetExpected expected)
{
    const QString title = QStringLiteral("Stock Take Count Sheet");
    // This one flag guards the column, the row cell and the total, so a sheet has four columns
    // throughout, or three when the expected quantities are hidden.
    const bool withExpected = expected == CountSheetExpected::shown;
    Columns columns {{QStringLiteral("SKU"), 1, Align::left}, {QStringLiteral("PRODUCT"), 2, Align::left}};
    if (withExpected)
        columns.push_back({QStringLiteral("EXPECTED"), 1, Align::right});
    columns.push_back({QStringLiteral("ACTUAL"), 1, Align::right});

    std::vector<BlockPtr> body {details(data, title, tableHead(columns))};
    const std::vector<StockTakeLineDTO> lines = byName(data.lines);
    body.reserve(lines.size() + 4);
    for (const StockTakeLineDTO& line : lines) {
        QStringList cells {line.sku, line.productName};
        if (withExpected)
            cells << amount(line.expected);
        // The dots fill ACTUAL, the last column, whether or not EXPECTED was added before it.
        body.push_back(tableRow(columns, cells << kDots));
    }
    QStringList totals {QStringLiteral("TOTAL"), QString()};
    if (withExpected)
        totals << amount(data.expected);
    for (BlockPtr& block : totalsRows(columns, totals << kDots))
        body.push_back(std::move(block));
    co_return co_await render(std::move(body), footer(QString(), data.guid, FooterBarcode::none), title);
}

QCoro::Task<QString> viewStockTakePdf(StockTakeDTO data, BackOfficeOutput output)
{
    return deliver(generateStockTakePdf(std::move(data)), QStringLiteral("stock_take.pdf"),
        QStringLiteral("Stock Take"), std::move(output));
}

QCoro::Task<QString> viewStockTakeCountPdf(
    StockTakeDTO data, const GeneralSettingBloc& settings, BackOfficeOutput output)
{
    const QString what = QStringLiteral("Stock Take Count Sheet");
    // Asked once, so that head, rows and totals always agree.
    CountSheetExpected expected = CountSheetExpected::shown;
    // `settings` is a reference, but it is read before the first co_await, and a QCoro::Task
    // starts running at once, so the bloc need not outlive the call.
    try {
        if (settings.isSettingEnabled(QStringLiteral("blind_stocktake")))
            expected = CountSheetExpected::hidden;
    } catch (const std::exception& error) {
        // Reported while `output` is still whole; the success path below moves it into deliver.
        reportFailure(what, QString::fromUtf8(error.what()), output);
        co_return QString();
    }
    // Made in a statement of its own: g++ 12 destroys temporaries of a co_await operand twice.
    QCoro::Task<QString> view = deliver(generateStockTakeCountPdf(std::move(data), expected),
        QStringLiteral("stock_take_count.pdf"), what, std::move(output));
    co_return co_await std::move(view);
}
