/*
 * Builds the two printable sheets of a take. Both functions collect lines from StockTakeBloc, turn
 * them into a StockTakeDTO with prepareStocktakeData(), and pass that to a PDF viewer function
 * together with the output made by outputFor(). They differ in which lines they choose and in what
 * they do when none are left.
 */
#include "screens/inventory/stock_take/stock_take_documents.h"

#include "blocs/general_setting_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/stock_take_bloc.h"
#include "output/pdfs/back_office_output.h"
#include "output/pdfs/data/stock_take_data.h"
#include "output/pdfs/pdf_stock_take.h"

namespace StockTakeDocuments {

namespace {

// Holds the override set by setOutput(). It is static, so it applies to every later document until
// it is set to nullopt.
std::optional<PdfOutput>& testOutput()
{
    static std::optional<PdfOutput> output;
    return output;
}

BackOfficeOutput outputFor(std::shared_ptr<ScreenContext> screen)
{
    BackOfficeOutput output {std::move(screen)};
    if (testOutput())
        output.files = *testOutput();
    return output;
}

} // namespace

void setOutput(std::optional<PdfOutput> output)
{
    testOutput() = output;
}

QCoro::Task<QString> viewCountSheet(std::shared_ptr<StockTake> take, std::shared_ptr<ScreenContext> screen)
{
    if (!take)
        co_return QString();
    auto lines = service<StockTakeBloc>().linesOf(*take);
    if (lines.empty())
        co_return QString();
    StockTakeDTO data = co_await prepareStocktakeData(
        StockTake(*take), std::move(lines), service<ProductBloc>(), service<SiteBloc>());
    // Made in statements of their own: g++ 12 destroys temporaries of a co_await operand twice.
    BackOfficeOutput output = outputFor(std::move(screen));
    QCoro::Task<QString> view
        = viewStockTakeCountPdf(std::move(data), service<GeneralSettingBloc>(), std::move(output));
    co_return co_await std::move(view);
}

// Chooses by the stored difference: a line without one, or with exactly 0, is left out. Unlike the
// count sheet, an empty selection does not end here but goes on to the viewer function.
QCoro::Task<QString> viewResultSheet(std::shared_ptr<StockTake> take, std::shared_ptr<ScreenContext> screen)
{
    if (!take)
        co_return QString();
    std::vector<std::shared_ptr<StockTakeLine>> differing;
    for (auto& line : service<StockTakeBloc>().linesOf(*take)) {
        if (line->difference && *line->difference != 0.0)
            differing.push_back(std::move(line));
    }
    StockTakeDTO data = co_await prepareStocktakeData(
        StockTake(*take), std::move(differing), service<ProductBloc>(), service<SiteBloc>());
    // Separate statements for the same reason as in viewCountSheet().
    BackOfficeOutput output = outputFor(std::move(screen));
    QCoro::Task<QString> view = viewStockTakePdf(std::move(data), std::move(output));
    co_return co_await std::move(view);
}

} // namespace StockTakeDocuments
