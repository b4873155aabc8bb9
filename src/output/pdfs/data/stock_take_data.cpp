#include "output/pdfs/data/stock_take_data.h"

#include "blocs/product_bloc.h"
#include "blocs/site_bloc.h"
#include "models/site.h"
#include "output/pdfs/data/document_lookups.h"
#include "output/pdfs/data/logo_fetcher.h"
#include "rules/payment_money.h"

using namespace document_lookups;

namespace {

// Gross profit as a share of the selling value without VAT, as the sales reports give it; 0
// where there is no selling value to relate it to, never a division by zero.
double gpPercentageOf(qint64 gpCents, qint64 exclCents)
{
    return exclCents == 0 ? 0.0 : double(gpCents) / double(exclCents) * 100.0;
}

} // namespace

QCoro::Task<StockTakeDTO> prepareStocktakeData(StockTake stockTake, std::vector<std::shared_ptr<StockTakeLine>> lines,
    const ProductBloc& productBloc, const SiteBloc& siteBloc, LogoFetcher* logos)
{
    const auto site = firstWhere<Site>(siteBloc.siteBox(), &Site::guid, stockTake.sguid);
    std::optional<QByteArray> logo = co_await fetchSiteLogo(site, logos ? logos : &LogoFetcher::shared());

    StockTakeDTO dto;
    dto.guid = stockTake.guid.value_or(QString());
    dto.storeName = site->name.value_or(QStringLiteral("Unknown Site"));
    dto.logo = std::move(logo);
    dto.typeName = stockTake.type == 0 ? QStringLiteral("Full Count") : QStringLiteral("Partial Count");
    dto.date = stockTake.createdAt.isValid() ? stockTake.createdAt : QDateTime::currentDateTime();

    // Quantities and amounts are added in hundredths, so each total is the sum of its printed rows.
    qint64 expected = 0;
    qint64 counted = 0;
    qint64 difference = 0;
    qint64 incl = 0;
    qint64 gp = 0;
    qint64 excl = 0;
    dto.lines.reserve(lines.size());
    for (const auto& line : lines) {
        // The lines are read now: the logo download above was the only wait.
        const auto product = productBloc.productByGuid(line->productGuid);
        const double sell = product ? product->sell.value_or(0) : 0;
        const double cost = product ? product->cost.value_or(0) : 0;
        const double diff = line->difference.value_or(0);
        const double vat = product ? product->vat.value_or(0) : 0;
        const qint64 lineIncl = money::cents(sell * diff);
        // The profit is made on the price without VAT: the VAT is the state's, not the shop's.
        const qint64 lineExcl = money::cents(sell * diff / (1.0 + vat / 100.0));
        const qint64 lineCostValue = money::cents(cost * diff);
        const qint64 lineGp = lineExcl - lineCostValue;
        StockTakeLineDTO row;
        row.productName = product && product->name ? *product->name : QStringLiteral("Unknown Product");
        row.sku = product ? product->sku.value_or(QString()) : QString();
        row.expected = line->expected.value_or(0);
        row.counted = line->actual.value_or(0);
        row.difference = diff;
        row.incl = money::amount(lineIncl);
        row.cost = cost;
        row.gp = money::amount(lineGp);
        row.gpPercentage = gpPercentageOf(lineGp, lineExcl);
        expected += money::cents(row.expected);
        counted += money::cents(row.counted);
        difference += money::cents(row.difference);
        incl += lineIncl;
        gp += lineGp;
        excl += lineExcl;
        dto.lines.push_back(std::move(row));
    }
    dto.expected = money::amount(expected);
    dto.counted = money::amount(counted);
    dto.difference = money::amount(difference);
    dto.incl = money::amount(incl);
    dto.gp = money::amount(gp);
    dto.gpPercentage = gpPercentageOf(gp, excl);
    co_return dto;
}
