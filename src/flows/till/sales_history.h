#pragma once

// The rules of the sales history, the sales table, the retrieve-sale list and the sale detail,
// without widgets: which baskets are listed, the texts their rows show and which actions a sale
// offers.

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/product.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

using BasketList = std::vector<std::shared_ptr<Basket>>;

namespace SalesHistoryLimits {
constexpr int pageSize = 50;
constexpr int searchDelayMs = 300;
constexpr int downloadDelayMs = 2000;
} // namespace SalesHistoryLimits

struct SalesHistoryFilter
{
    QString search; // as typed
    qint64 status = 0; // 0 every status
    QString cashierGuid; // empty: any cashier
    QString customerGuid; // empty: any customer
    QDateTime start; // invalid: no date filter
    QDateTime end;
};

// When the sale was made, which History dates and orders it by: the till's stamp at completion,
// else the backend's date of it (a sale downloaded, or made before baskets carried the stamp), else
// its last change. A later e-mail or reprint changes none of these.
QDateTime saleMadeWhen(const Basket& basket);
// The made date as the table shows it: "yyyy-MM-dd at HH:mm:ss", as stored, no zone conversion.
QString saleDateText(const Basket& basket);
// The total as the table shows it: 2 decimals; "0.0" when the basket has none.
QString saleTotalText(const Basket& basket);
// Finished transactions only: never an open or a parked basket.
bool isHistoryBasket(const Basket& basket);
bool basketPassesHistoryFilter(const Basket& basket, const SalesHistoryFilter& filter);
// The baskets that pass, newest first (a basket without a date last).
BasketList filterSalesHistory(const BasketList& baskets, const SalesHistoryFilter& filter);

// The status filter's choices, in their order.
struct SalesStatusChoice
{
    QString label;
    qint64 status;
};
const std::vector<SalesStatusChoice>& salesStatusChoices();
QString salesStatusLabel(qint64 status);
qint64 salesStatusFromLabel(const QString& label);

// A text worth showing: set, not empty and not the word "null".
bool isShownText(const std::optional<QString>& text);

// The retrieve-sale list: the label the search matches and the entry's lines.
QString storedSaleLabel(const Basket& basket);
QString storedSaleDateLine(const Basket& basket);
QString storedSaleTotalsLine(const Basket& basket);
// The parked baskets, box order, without the one the till shows.
// The parked sales the till offers: never the basket shown, and with `site`, only that site's (a
// sale kept through a store switch is paid where it was rung up).
BasketList storedSalesFor(const BasketList& baskets, const std::optional<QString>& shownGuid,
    const std::optional<QString>& site = std::nullopt);

// The sale detail's numbers: the shortest form that reads back, ".0" on whole numbers.
QString quantityText(std::optional<double> value);
// The sale detail's date: local time, "yyyy-MM-dd at HH:mm:ss".
QString saleDetailDateText(const QDateTime& when);
bool isRefundSale(const Basket& basket);
// "(A, B, C)", shortened in the middle with "..." past about 80 characters, keeping at least the
// first three and the last two names.
QString componentsText(const QStringList& names);

// One row of the detail's lines panel: a line without a parent.
struct SaleLineRow
{
    std::shared_ptr<BasketLine> line;
    std::shared_ptr<Product> product; // a blank product when it is not in the store
    QString title;
    QStringList details; // "Quantity: ...", "Discount: ...%", "Components: (...)", "Note: ..."
    QString priceText;
    QString listPriceText; // struck through; empty when the price is the product's own
};
using SaleProductLookup = std::function<std::shared_ptr<Product>(const std::optional<QString>& guid)>;
using SaleProductTitle = std::function<QString(const Product& product)>;
std::vector<SaleLineRow> saleLineRows(const std::vector<std::shared_ptr<BasketLine>>& lines,
    const SaleProductLookup& productOf, const SaleProductTitle& variantTitle);

// The detail's discount row: a minus sign when the discount or the subtotal is above 0.
QString saleDiscountText(const Basket& basket);

enum class SaleAction { print, email, kitchenOrder, refund, void_ };
struct SaleActionRights
{
    bool allowReprint = false;
    bool allowSale = false;
    bool online = false;
    bool hasPrinters = false;
    bool refundOrHasRefund = false;
};
// The actions a sale offers, in the order the layout shows them: the menu of a narrow window
// (print, e-mail, kitchen, refund, void) or the icon row of a wide one (e-mail, print, ...).
// E-mail needs "Allow Reprint" in both layouts.
std::vector<SaleAction> saleActionsFor(const Basket& basket, const SaleActionRights& rights, bool narrow);

struct VoidWording
{
    QString title;
    QString text;
};
VoidWording voidWordingFor(const Basket& basket);
