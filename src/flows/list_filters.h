#pragma once

#include "blocs/helper_context.h"

#include <QString>
#include <functional>
#include <memory>
#include <vector>

class Community;
class Product;
class StockTakeLine;
class SupplierOrder;

// The search filters of the lists and pickers. Each hands the records to show to its callback,
// exactly once, before it returns. The text is matched lower-cased, as "contained in" any of the
// record's fields; a barcode only when typed whole. An empty text keeps every record that passes
// the filter's exclusions.

using ProductsCallback = std::function<void(std::vector<std::shared_ptr<Product>>)>;
using StockTakeLinesCallback = std::function<void(std::vector<std::shared_ptr<StockTakeLine>>)>;
using CommunitiesCallback = std::function<void(std::vector<std::shared_ptr<Community>>)>;
using SupplierOrdersCallback = std::function<void(std::vector<std::shared_ptr<SupplierOrder>>)>;

// Undeleted products but variants, by name, capitals first.
void filterProducts(HelperContext context, const ProductsCallback& callback, const QString& text);
// Undeleted products but those with variants, by name, capitals first.
void filterProductsWithVariants(HelperContext context, const ProductsCallback& callback, const QString& text);
// The lines whose product exists, is not deleted and is not inactive, by product name ignoring case.
void filterStockTakeLines(HelperContext context, const StockTakeLinesCallback& callback, const QString& text,
    const std::vector<std::shared_ptr<StockTakeLine>>& lines);
// Undeleted customers with and without account, by name.
void filterCustomers(HelperContext context, const CommunitiesCallback& callback, const QString& text);
// Undeleted suppliers, by name.
void filterSuppliers(HelperContext context, const CommunitiesCallback& callback, const QString& text);
// The given documents by name, number, note, date ("2024-05-06 at 14:03:22") or supplier name,
// newest first.
void filterSupplierOrders(HelperContext context, const SupplierOrdersCallback& callback,
    const std::vector<std::shared_ptr<SupplierOrder>>& documents, const QString& text);
