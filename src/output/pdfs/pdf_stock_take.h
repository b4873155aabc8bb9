#pragma once

#include "output/pdfs/back_office_output.h"
#include "output/pdfs/data/stock_take_data.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

class GeneralSettingBloc;

// Whether the count sheet prints the expected quantities ("blind_stocktake" hides them).
enum class CountSheetExpected { shown, hidden };

// The stock-take sheet: per product expected, counted, difference, its selling value and gross
// profit, with totals. The count sheet: the products with a dotted space to write the count in.
// Both in product-name order, without a footer barcode.
QCoro::Task<QByteArray> generateStockTakePdf(StockTakeDTO data);
QCoro::Task<QByteArray> generateStockTakeCountPdf(StockTakeDTO data, CountSheetExpected expected);

// Write "stock_take.pdf" / "stock_take_count.pdf" and open it; complete with the path written
// (empty when it could not be made; never raising). The count sheet asks the setting
// "blind_stocktake" once.
QCoro::Task<QString> viewStockTakePdf(StockTakeDTO data, BackOfficeOutput output = {});
QCoro::Task<QString> viewStockTakeCountPdf(
    StockTakeDTO data, const GeneralSettingBloc& settings, BackOfficeOutput output = {});
