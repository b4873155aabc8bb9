/*
 * Builds the data object that the sale documents are drawn from. An awaited step first gathers the
 * header, customer, tenders and logo; then the lines become rows of unit prices, with a parallel
 * list of charged amounts that the money rules turn into figures with the sale discount spread
 * over them. The totals come from the basket record, not from adding up the rows, and a void has
 * its sale figures set to 0. Balances, the sale a refund credits and the site's header and footer
 * texts complete it.
 */
#include "output/pdfs/data/tax_invoice_data.h"
#include "blocs/product_bloc.h"
#include "output/receipts/slip_lookup.h"

#include "blocs/basket_bloc.h"
#include "blocs/current_records.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/receipt_line_bloc.h"
#include "models/product.h"
#include "models/receipt_line.h"
#include "models/site.h"
#include "models/tender_type.h"
#include "output/pdfs/data/document_lookups.h"
#include "rules/payment_money.h"
#include "rules/sale_figures.h"

#include <QHash>
#include <algorithm>

using namespace document_lookups;

namespace {

// First product per guid, so each line is one hash lookup instead of a scan of the box.
QHash<QString, std::shared_ptr<Product>> productIndex(Box* box)
{
    QHash<QString, std::shared_ptr<Product>> index;
    if (!box)
        return index;
    index.reserve(box->length());
    box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        // A record of another type casts to null and is skipped, as is a product without a guid.
        // The `contains` test keeps the first product of a guid, where a plain insert would leave
        // the last.
        auto product = std::dynamic_pointer_cast<Product>(record);
        if (product && product->guid && !index.contains(*product->guid))
            index.insert(*product->guid, std::move(product));
    });
    return index;
}

} // namespace

// Forwards to the shared rule, so that outside callers and the balance worked out below use the
// same sum.
double accountAmount(const std::vector<std::shared_ptr<Tender>>& tenders, Box* tenderTypeBox)
{
    return accountTenderAmount(tenders, tenderTypeBox);
}

QCoro::Task<TaxInvoiceDTO> prepareTaxInvoiceData(
    Basket basket, std::vector<std::shared_ptr<BasketLine>> lines, SaleDocumentSources sources)
{
    // The wait comes first, so the boxes and services in `sources` are read after it and must
    // still exist by then.
    DocumentRecords records = co_await gatherDocumentRecords(basket, sources);
    // Refers into `records`, which lives to the end of the coroutine; later only its tenders are
    // moved out.
    const Community& customer = *records.customer;

    TaxInvoiceDTO dto;
    // Must run before the customer address is set, since that step tests the customerName filled
    // in here.
    fillDocumentHeader(dto, records);
    dto.saleDate = records.date;
    dto.note = basket.note.value_or(QString());
    dto.customerEmail = customer.email.value_or(QString());
    dto.customerPhone = customer.number.value_or(QString());
    dto.customerAddress = dto.customerName.isEmpty() ? QString() : joinAddress(customer);
    dto.customerVatNumber = customer.taxReference.value_or(QString());
    dto.isAccountCustomer = customer.type == QStringLiteral("0");
    const double balance = customer.currentBalance.value_or(0);
    dto.balanceAfter = customer.currentBalance ? twoDecimals(balance) : QStringLiteral("0.00");
    // No earlier balance is read: this one is worked back from the current balance and the sale's
    // account tenders.
    dto.balanceBefore = twoDecimals(
        accountBalanceBefore(customer.currentBalance, accountAmount(records.tenders, sources.tenderTypeBox)));
    // Needs the settings service, the setting and a tender whose own title is exactly "Account".
    dto.showAccountBalance = sources.generalSettings
        && sources.generalSettings->isSettingEnabled(QStringLiteral("show_account_balance_on_tax_invoices"))
        && std::any_of(records.tenders.begin(), records.tenders.end(),
            [](const auto& tender) { return tender->title == QStringLiteral("Account"); });

    // The product service's index when there is one; otherwise one walk of the box for all lines.
    const auto products
        = sources.products ? QHash<QString, std::shared_ptr<Product>>() : productIndex(sources.productBox);
    // Grows in step with dto.lines: entry i of both stands for the same line, which the loop over
    // `figures` depends on.
    std::vector<money::FigureLine> charged;
    for (const auto& line : lines) {
        // Skipping comes before either list is added to, or their indexes would drift apart. The
        // sale discount is still worked out from the full `lines`.
        if (!line || !money::isFigureLine(*line))
            continue;
        TaxInvoiceLineDTO row;
        const auto product = !line->productGuid ? nullptr
            : sources.products                  ? sources.products->productByGuid(line->productGuid)
                                                : products.value(*line->productGuid);
        row.productName = product && product->name ? *product->name : QStringLiteral("Unknown Product");
        row.sku = line->sku.value_or(QString());
        row.quantity = line->qty.value_or(0);
        row.discountPercentage = line->discountPercentage.value_or(0);
        const double sell = line->sell.value_or(0);
        // `sell` includes VAT, so the rate is divided out: 115 at 15 gives 115 / 1.15 = 100
        // without VAT and 15 VAT. A missing rate counts as 0 and leaves `excl` equal to `sell`.
        row.excl = sell / (line->vat.value_or(0) / 100 + 1);
        row.vat = sell - row.excl;
        row.incl = sell;
        row.note = line->note.value_or(QString());
        dto.lines.push_back(std::move(row));
        // The amount of the whole line in cents, where the row above holds prices per unit.
        charged.push_back(money::FigureLine {money::lineInclCents(*line), line->vat.value_or(0)});
    }
    // A void keeps the figures it voided in its record; its document totals nothing.
    dto.isVoid = basket.status == BasketStatus::voided;
    // The basket's figures spread the sale discount over the rates; each row carries its part.
    const std::vector<money::LineFigures> figures
        = money::lineFigures(charged, dto.isVoid ? 0 : money::saleDiscountCents(basket, lines));
    // A void passes a discount of 0 to the figures, so its rows have no share taken off even
    // though its totals are 0.
    for (size_t i = 0; i < figures.size(); ++i) {
        dto.lines[i].lineExcl = money::amount(figures[i].exclCents);
        dto.lines[i].lineVat = money::amount(figures[i].vatCents);
        dto.lines[i].lineIncl = money::amount(figures[i].inclCents);
    }
    dto.tip = dto.isVoid ? 0 : basket.tip.value_or(0);

    // Set before `excl`, which falls back to minus this value: a discount of 5 and no stored
    // `excl` give -5.
    dto.discount = dto.isVoid ? 0 : basket.discount.value_or(0);
    // A basket without excl carries the figure the gathering has always given it.
    dto.excl = dto.isVoid ? 0 : basket.excl ? *basket.excl : 0 - dto.discount;
    dto.vat = dto.isVoid ? 0 : basket.vat.value_or(0);
    dto.incl = dto.isVoid ? 0 : basket.incl.value_or(0);
    // The guid is tested before the lookup; without a match both fields about the refunded sale
    // keep their empty defaults.
    if (basket.originalGuid && !basket.originalGuid->isEmpty() && sources.baskets) {
        if (const auto refunded = sources.baskets->basketByGuid(basket.originalGuid)) {
            dto.refundedDocumentNumber = refunded->documentNumber.value_or(QString());
            dto.refundedSaleDate = documentDateOf(*refunded);
        }
    }
    dto.tenderTotal = basket.tenderTotal.value_or(0);
    dto.tenderChange = basket.tenderChange.value_or(0);
    // The lines of the sale's own site; another site's header never prints here.
    const QString lineSite = basket.sguid.value_or(guidOr0000(currentSiteOrEmpty()->guid));
    // The 1 selects the header lines and the 0 the footer lines.
    dto.headerLines = receiptLineContents(sources.receiptLineBox, 1, lineSite);
    dto.footerLines = receiptLineContents(sources.receiptLineBox, 0, lineSite);
    // Moved last, because the account balance and the "Account" test above still read them.
    dto.tenders = std::move(records.tenders);
    co_return dto;
}
