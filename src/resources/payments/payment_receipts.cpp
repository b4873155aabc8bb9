#include "resources/payments/payment_receipts.h"

#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "resources/payments/payment_money.h"
#include "resources/receipts/receipt_command_generator.h"
#include "resources/receipts/slip_formats.h"
#include "resources/receipts/slip_lookup.h"
#include "resources/receipts/tax_invoice.h"

namespace {

SaleReceiptBuilder& builderSlot()
{
    static SaleReceiptBuilder slot = buildSaleReceipt;
    return slot;
}

QString titleOf(const Basket& basket)
{
    switch (basket.status.value_or(0)) {
    case 5:
        return QStringLiteral("ACCOUNT PAYMENT");
    case 6:
        return QStringLiteral("PETTY CASH");
    default:
        return basket.excl.value_or(0.0) < 0 ? QStringLiteral("REFUND") : QStringLiteral("TAX INVOICE");
    }
}

} // namespace

const SaleReceiptBuilder& saleReceiptBuilder()
{
    return builderSlot();
}

void setSaleReceiptBuilder(SaleReceiptBuilder builder)
{
    builderSlot() = builder ? std::move(builder) : SaleReceiptBuilder(buildSaleReceipt);
}

QByteArray buildSaleReceipt(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ReceiptPrinter& printer, bool openDrawer)
{
    return buildReceipt(basket, lines, openDrawer, printer, SlipLookup::forSale(basket, lines));
}

QByteArray buildShortSaleReceipt(const Basket& basket, const std::vector<std::shared_ptr<BasketLine>>& lines,
    const ReceiptPrinter& printer, bool openDrawer)
{
    const int width = slipWidth(printer);
    const SlipLookup lookup = SlipLookup::forSale(basket, lines);
    QByteArray bytes;
    ReceiptCommandGenerator out(bytes);
    out.initializePrinter();
    out.setAlignment(1);
    out.setBold(true);
    out.printLine(titleOf(basket));
    out.setBold(false);
    if (lookup.site)
        out.printLine(lookup.site->name.value_or(QString()));
    out.printLine(basket.documentNumber.value_or(QString()));
    out.printLine(slipDate(basket.updatedAt) + QLatin1Char(' ') + slipTime(basket.updatedAt));
    out.setAlignment(0);
    out.printSeparator(width);
    for (const auto& line : lines) {
        if (line->parent && !line->parent->isEmpty())
            continue;
        const auto product = lookup.product(line->productGuid);
        const QString name = product ? product->name.value_or(QString()) : line->sku.value_or(QString());
        const qint64 cents = money::cents(line->sell.value_or(0.0) * line->qty.value_or(0.0));
        out.printLine(ReceiptCommandGenerator::formatColumns(
            slipQuantity(line->qty.value_or(0.0)) + QStringLiteral(" x ") + name, money::text(cents), width));
    }
    out.printSeparator(width);
    out.printLine(
        ReceiptCommandGenerator::formatColumns(QStringLiteral("TOTAL"), money::text(money::cents(basket.incl)), width));
    bool tookCash = false;
    for (const auto& tender : service<TenderBloc>().tendersOf(basket.guid.value_or(QString()))) {
        tookCash = tookCash || tender->title == QLatin1String("Cash");
        out.printLine(ReceiptCommandGenerator::formatColumns(tender->title.value_or(QStringLiteral("Unknown Method")),
            money::text(money::cents(tender->amount)), width));
    }
    const qint64 change = money::cents(basket.tenderChange);
    if (basket.status != 5 && basket.status != 6)
        out.printLine(
            ReceiptCommandGenerator::formatColumns(QStringLiteral("CHANGE"), money::text(std::llabs(change)), width));
    out.cutPaper();
    if (openDrawer && (tookCash || change != 0))
        out.openCashDrawer();
    return bytes;
}
