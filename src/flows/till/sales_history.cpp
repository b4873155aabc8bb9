/*
 * Picks the baskets for the sales history and the stored-sales list and turns them into the texts,
 * rows and actions shown for a sale. filterSalesHistory tests each basket with passesHistoryFilter
 * and sorts the survivors newest first; storedSalesFor takes the parked baskets, which the history
 * leaves out. saleMadeWhen supplies the date for filter, sort and date text alike, and the search
 * runs over the same date and total texts that are formatted here. The functions only read the
 * baskets and keep no state beyond the fixed list of status choices.
 */
#include "flows/till/sales_history.h"

#include "rules/payment_money.h"
#include "rules/sale_figures.h"
#include "rules/shown_texts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace {

QString historyLowered(const std::optional<QString>& text)
{
    return text ? text->toLower() : QString();
}

bool sameGuid(const std::optional<QString>& guid, const QString& chosen)
{
    return guid && guid->compare(chosen, Qt::CaseInsensitive) == 0;
}

QString moneyText(std::optional<double> value)
{
    return QString::number(value.value_or(0.0), 'f', 2);
}

} // namespace

QDateTime saleMadeWhen(const Basket& basket)
{
    // The result is invalid when none of the three dates is set, so callers must test it.
    return basket.madeAt.isValid() ? basket.madeAt : basket.createdAt.isValid() ? basket.createdAt : basket.updatedAt;
}

QString saleDateText(const Basket& basket)
{
    const QDateTime made = saleMadeWhen(basket);
    if (!made.isValid())
        return {};
    // Written out by hand: a filter run formats every basket of the box, and a format string is
    // parsed anew on each call.
    const QDate date = made.date();
    const QTime time = made.time();
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%04d-%02d-%02d at %02d:%02d:%02d", date.year(), date.month(),
        date.day(), time.hour(), time.minute(), time.second());
    // snprintf answers a negative length on error, which becomes an empty text. The parts are
    // zero-padded, as in "2024-03-05 at 09:07:02", so a search for 2024-03 finds that month.
    return QString::fromLatin1(text, std::max(0, length));
}

QString saleTotalText(const Basket& basket)
{
    if (!basket.incl)
        return QStringLiteral("0.0");
    // A payout is money out of the drawer: it stands as a minus among the takings.
    if (basket.status == BasketStatus::pettyCash && std::llround(*basket.incl * 100) > 0)
        return QString::number(-*basket.incl, 'f', 2);
    // A payout that rounds to zero cents also ends here, so 0.004 shows 0.00 and not -0.00.
    return QString::number(*basket.incl, 'f', 2);
}

bool isHistoryBasket(const Basket& basket)
{
    return basket.status != BasketStatus::open && basket.status != BasketStatus::parked;
}

namespace {

bool passesHistoryFilter(const Basket& basket, const SalesHistoryFilter& filter, const QString& search)
{
    if (!isHistoryBasket(basket))
        return false;
    if (filter.status != 0 && basket.status != filter.status)
        return false;
    // A basket without a cashier is left out even when no cashier is chosen; the sguid check below
    // is equally unconditional.
    if (!basket.cashierGuid || (!filter.cashierGuid.isEmpty() && !sameGuid(basket.cashierGuid, filter.cashierGuid)))
        return false;
    if (!basket.sguid)
        return false;
    // A chosen customer lists that customer's sales only: an anonymous sale is nobody's.
    if (!filter.customerGuid.isEmpty() && !sameGuid(basket.communityGuid, filter.customerGuid))
        return false;
    // The range applies only when both ends are set, and a basket without any date passes it.
    if (const QDateTime made = saleMadeWhen(basket); filter.start.isValid() && filter.end.isValid() && made.isValid()) {
        // Widening by a second makes both ends inclusive and covers fractions: with an end of
        // 17:00:00, a sale at 17:00:00.999 is kept and one at 17:00:01 is not.
        if (!(made > filter.start.addSecs(-1) && made < filter.end.addSecs(1)))
            return false;
    }
    // The texts last: they are the dear part of a run over the whole box.
    if (!search.isEmpty()) {
        // search must arrive in lowercase, since only the document number is lowered here. It
        // matches inside a text: 12.5 finds a total of 112.50.
        return historyLowered(basket.documentNumber).contains(search) || saleDateText(basket).contains(search)
            || saleTotalText(basket).contains(search);
    }
    return true;
}

} // namespace

bool basketPassesHistoryFilter(const Basket& basket, const SalesHistoryFilter& filter)
{
    return passesHistoryFilter(basket, filter, filter.search.toLower());
}

BasketList filterSalesHistory(const BasketList& baskets, const SalesHistoryFilter& filter)
{
    // Carries the sort key beside the basket, so that the date is worked out once per kept basket
    // and not in every comparison.
    struct Dated
    {
        qint64 when;
        std::shared_ptr<Basket> basket;
    };
    std::vector<Dated> kept;
    const QString search = filter.search.toLower();
    for (const auto& basket : baskets) {
        if (basket && passesHistoryFilter(*basket, filter, search)) {
            const QDateTime made = saleMadeWhen(*basket);
            // An undated basket gets 0, the epoch, and so sorts after the sales of any later date.
            kept.push_back({made.isValid() ? made.toMSecsSinceEpoch() : 0, basket});
        }
    }
    // Newest first; the stable sort leaves baskets of the same millisecond in their incoming
    // order.
    std::stable_sort(kept.begin(), kept.end(), [](const Dated& a, const Dated& b) { return a.when > b.when; });
    BasketList out;
    out.reserve(kept.size());
    for (auto& d : kept)
        out.push_back(std::move(d.basket));
    return out;
}

const std::vector<SalesStatusChoice>& salesStatusChoices()
{
    // The 0 of "All" is the value at which the history filter skips its status test, so the two
    // must change together.
    static const std::vector<SalesStatusChoice> choices {
        {QStringLiteral("All"), 0},
        {QStringLiteral("Sale"), qint64(BasketStatus::sale)},
        {QStringLiteral("Void"), qint64(BasketStatus::voided)},
        {QStringLiteral("Account Payment"), qint64(BasketStatus::accountPayment)},
        {QStringLiteral("Petty Cash"), qint64(BasketStatus::pettyCash)},
    };
    return choices;
}

QString salesStatusLabel(qint64 status)
{
    for (const auto& choice : salesStatusChoices()) {
        if (choice.status == status)
            return choice.label;
    }
    return QStringLiteral("Petty Cash");
}

qint64 salesStatusFromLabel(const QString& label)
{
    for (const auto& choice : salesStatusChoices()) {
        if (choice.label == label)
            return choice.status;
    }
    return 6;
}

bool isShownText(const std::optional<QString>& text)
{
    // The literal word "null" counts as no text, so it never shows up as a note.
    return text && !text->isEmpty() && *text != QStringLiteral("null");
}

QString storedSaleLabel(const Basket& basket)
{
    QString label = basket.documentNumber.value_or(QStringLiteral("Sale"));
    if (isShownText(basket.note))
        label += QStringLiteral(" - ") + *basket.note;
    return label;
}

QString storedSaleDateLine(const Basket& basket)
{
    // When it was parked here; a basket parked at another till has only its last change.
    const QDateTime parked = basket.parkedAt.isValid() ? basket.parkedAt : basket.updatedAt;
    return QStringLiteral("Date: ")
        + (parked.isValid() ? parked.toString(QStringLiteral("d/M/yyyy H:m")) : QStringLiteral("No Date"));
}

QString storedSaleTotalsLine(const Basket& basket)
{
    return QStringLiteral("Items: ") + QString::number(basket.lineQty.value_or(0)) + QStringLiteral(", Total: R")
        + moneyText(basket.incl);
}

BasketList storedSalesFor(
    const BasketList& baskets, const std::optional<QString>& shownGuid, const std::optional<QString>& site)
{
    BasketList out;
    for (const auto& basket : baskets) {
        if (!basket || basket->status != BasketStatus::parked || basket->deletedAt.isValid())
            continue;
        if (shownGuid && basket->guid == shownGuid)
            continue;
        // Only a basket that names a different site is skipped; one without a site is listed at
        // every site.
        if (site && basket->sguid && !basket->sguid->isEmpty() && *basket->sguid != *site)
            continue;
        out.push_back(basket);
    }
    return out;
}

QString quantityText(std::optional<double> value)
{
    const double v = value.value_or(0.0);
    if (!std::isfinite(v))
        return QString::number(v);
    char buffer[64];
    // Without a precision, to_chars writes the shortest text that reads back as the same double.
    // So 0.125 stays as it is, 2 becomes "2" and gains ".0" below, and a text with an exponent
    // such as 1e+30 gets no suffix.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    QString text = QString::fromLatin1(buffer, int(result.ptr - buffer));
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

QString saleDetailDateText(const QDateTime& when)
{
    return dateAtText(when);
}

bool isRefundSale(const Basket& basket)
{
    // A refund is stored with the sale status and is told apart only by a negative excl; a missing
    // or zero excl is no refund.
    return basket.status == BasketStatus::sale && basket.excl.value_or(0.0) < 0;
}

QString componentsText(const QStringList& names)
{
    const QString whole = QStringLiteral("(") + names.join(QStringLiteral(", ")) + QStringLiteral(")");
    constexpr int longAfter = 80;
    if (whole.size() <= longAfter || names.size() <= 5)
        return whole;
    // Drop names from the middle until the text fits, keeping the first three and last two.
    int head = int(names.size()) - 2;
    QString text;
    // The first pass still holds all the names plus the dots, so it is longer than the whole text
    // and is never accepted. Six names start at head 4, drop to 3 and lose the fourth name.
    while (head >= 3) {
        const QStringList front = names.mid(0, head);
        const QStringList back = names.mid(names.size() - 2);
        text = QStringLiteral("(") + front.join(QStringLiteral(", ")) + QStringLiteral(", ..., ")
            + back.join(QStringLiteral(", ")) + QStringLiteral(")");
        // At three leading names the text is taken even if it is still over the limit.
        if (text.size() <= longAfter || head == 3)
            break;
        --head;
    }
    return text;
}

std::vector<SaleLineRow> saleLineRows(const std::vector<std::shared_ptr<BasketLine>>& lines,
    const SaleProductLookup& productOf, const SaleProductTitle& variantTitle)
{
    std::vector<SaleLineRow> rows;
    for (const auto& line : lines) {
        // Component lines get no row of their own; a type 2 parent lists their names in its
        // details.
        if (!line || line->parent)
            continue;
        SaleLineRow row;
        row.line = line;
        row.product = productOf(line->productGuid);
        // An empty product stands in for one that is not found, so row.product is never null and
        // the code below can read it unchecked.
        if (!row.product)
            row.product = std::make_shared<Product>();
        const Product& product = *row.product;
        if (product.type == 4 && variantTitle)
            row.title = variantTitle(product);
        else
            row.title = product.name.value_or(QStringLiteral("Unknown Product"));
        row.details << QStringLiteral("Quantity: ") + quantityText(line->qty);
        // The discount amount decides whether the detail appears, but the percentage is what it
        // shows: 10 reads "Discount: 10.0%".
        if (line->discount && *line->discount != 0)
            row.details << QStringLiteral("Discount: ") + quantityText(line->discountPercentage) + QStringLiteral("%");
        if (product.type == 2) {
            QStringList names;
            for (const auto& other : lines) {
                // Components are tied to their line by parent guid, so a line without a guid finds
                // none.
                if (other && other->parent && line->guid && *other->parent == *line->guid) {
                    const auto component = productOf(other->productGuid);
                    names << (component ? component->name.value_or(QString()) : QString());
                }
            }
            if (!names.isEmpty())
                row.details << QStringLiteral("Components: ") + componentsText(names);
        }
        if (isShownText(line->note))
            row.details << QStringLiteral("Note: ") + *line->note;
        const double qty = line->qty.value_or(1.0);
        // With a quantity the price is the whole line's, rounded to cents by the money rules;
        // without one it is the bare sell price.
        row.priceText = moneyText(line->qty ? money::amount(money::lineInclCents(*line)) : line->sell.value_or(0.0));
        // The price the line was sold from (its own, before the line discount), never today's price.
        const double soldFrom = line->sell.value_or(0.0) + line->discount.value_or(0.0);
        // Compared in cents, so a difference that rounding hides shows no list price. A sell of
        // 9.00 with a discount of 1.00 was sold from 10.00, and at quantity 2 the list price reads
        // 20.00.
        if (product.type != 2 && std::llround(line->sell.value_or(0.0) * 100) != std::llround(soldFrom * 100))
            row.listPriceText = moneyText(soldFrom * qty);
        rows.push_back(std::move(row));
    }
    return rows;
}

QString saleDiscountText(const Basket& basket)
{
    // Signed so that the sale page's rows add up: taken off a sale, given back on a refund.
    return money::text(money::discountRowCents(money::cents(basket.discount)));
}

std::vector<SaleAction> saleActionsFor(const Basket& basket, const SaleActionRights& rights, bool narrow)
{
    std::vector<SaleAction> actions;
    if (narrow) {
        if (rights.allowReprint)
            actions.push_back(SaleAction::print);
        if (rights.allowReprint)
            actions.push_back(SaleAction::email);
    } else {
        if (rights.allowReprint) {
            actions.push_back(SaleAction::email);
            actions.push_back(SaleAction::print);
        }
    }
    if (rights.hasPrinters)
        actions.push_back(SaleAction::kitchenOrder);
    // Refund and void both need the till online and the right to sell; print and e-mail depend on
    // allowReprint alone, the kitchen order on hasPrinters.
    const bool canSell = rights.online && rights.allowSale;
    if (canSell && basket.status != BasketStatus::accountPayment && basket.status != BasketStatus::pettyCash
        && !rights.refundOrHasRefund)
        actions.push_back(SaleAction::refund);
    // refundOrHasRefund does not hold back a void, so a refund, which has the sale status too, can
    // itself be voided.
    if (canSell && basket.status == BasketStatus::sale)
        actions.push_back(SaleAction::void_);
    return actions;
}

VoidWording voidWordingFor(const Basket& basket)
{
    // The sign of excl picks the wording: 50 asks about a sale, -50 about a refund.
    if (basket.excl.value_or(0.0) > 0)
        return {QStringLiteral("Confirm Void Sale"),
            QStringLiteral("Are you sure you want to void this sale? This will change the sale to 0.00. This action "
                           "cannot be undone.")};
    return {QStringLiteral("Confirm Void Refund"),
        QStringLiteral("Are you sure you want to void this refund? This will change the refund to 0.00. This action "
                       "cannot be undone.")};
}
