#pragma once

#include "models/stock_take.h"
#include "models/stock_take_line.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class LogoFetcher;
class ProductBloc;
class SiteBloc;

// One product of a stock take with the value and gross profit of its difference.
struct StockTakeLineDTO
{
    QString productName; // "Unknown Product"
    QString sku;
    double expected = 0;
    double counted = 0; // the line's `actual`
    double difference = 0;
    double incl = 0; // sell × difference: the selling value of the difference
    double cost = 0; // the product's unit cost
    double gp = 0; // the selling value without VAT less cost × difference
    double gpPercentage = 0; // gp / (selling value without VAT) × 100; 0 when that is 0
};

struct StockTakeDTO
{
    QString guid;
    QString storeName; // "Unknown Site"
    std::optional<QByteArray> logo;
    QString typeName; // "Full Count" or "Partial Count"
    QDateTime date; // `createdAt`, or the time of printing
    // Sums of the lines in hundredths, so that each total is the sum of its printed rows.
    double expected = 0;
    double counted = 0;
    double difference = 0;
    double incl = 0;
    double gp = 0;
    double gpPercentage = 0; // Σgp / Σ(selling value without VAT) × 100; 0 when that sum is 0
    std::vector<StockTakeLineDTO> lines; // in the order given
};

// The print data of a stock take from its record and the lines to print (the caller chooses
// them), reading the product and site boxes. The logo download (through `logos`, the
// sale documents' shared fetcher when none is given) is the only wait.
QCoro::Task<StockTakeDTO> prepareStocktakeData(StockTake stockTake, std::vector<std::shared_ptr<StockTakeLine>> lines,
    const ProductBloc& productBloc, const SiteBloc& siteBloc, LogoFetcher* logos = nullptr);
