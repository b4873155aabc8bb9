/*
 * Lays out one promotion as a sheet and hands it to the back-office delivery. The opening block
 * gathers title, summary, period and the customer and location lists; the override rules follow as
 * a table or as one line saying there are none. Missing values are spelled out in words, because
 * for a promotion an empty list or date has a meaning of its own.
 */
#include "output/pdfs/pdf_promotion.h"

#include "output/pdfs/back_office_frame.h"
#include "output/pdfs/sale_document_frame.h"

using namespace pdf;
using namespace office_frame;

namespace {

// Names go one to a line within a single value; an empty list shows `whenNone`, so that no
// restriction does not look like missing data.
BlockPtr namesColumn(const QString& label, const QStringList& names, const QString& whenNone)
{
    return sale_frame::labelled(label, names.isEmpty() ? whenNone : names.join(QLatin1Char('\n')));
}

} // namespace

QCoro::Task<QByteArray> generatePromotionPdf(PromotionDTO data)
{
    // The printed date is the clock at generation, so the same promotion printed on another day
    // gives a different sheet. The percentage and the way it applies share one label, as two lines
    // of the same stack.
    const TextStyle value = sale_frame::value();
    std::vector<BlockPtr> first {pair(QStringLiteral("PRINTED DATE"), dateText(QDateTime::currentDateTime())),
        spaced(stack({text(QStringLiteral("DISCOUNT PERCENT"), sale_frame::label()),
            text(amount(data.discountValue) + QStringLiteral("%"), value),
            text(data.couponCode.isEmpty() ? QStringLiteral("Applied Automatically")
                                           : QStringLiteral("Applied Manually With Coupon Code"),
                value)}))};
    // The coupon code decides two things: the wording above and whether this pair exists. Without
    // a code the start date follows the discount directly.
    if (!data.couponCode.isEmpty())
        first.push_back(spaced(pair(QStringLiteral("COUPON CODE"), data.couponCode)));
    // A missing start shows as N/A, while a missing end means that the promotion has no end.
    first.push_back(
        spaced(pair(QStringLiteral("START DATE"), data.startDate ? dateText(*data.startDate) : QStringLiteral("N/A"))));
    first.push_back(spaced(pair(QStringLiteral("END DATE"),
        data.endDate ? dateText(*data.endDate) : QStringLiteral("Continues indefinitely"))));

    // Everything down to the three columns is one block, never split over pages.
    const BlockPtr opening = stack(
        {sale_frame::titleBar(data.logo, data.companyName, data.name), pair(QStringLiteral("SUMMARY"), data.summary),
            gap(10), rule(sale_frame::kLightGrey), gap(10),
            sale_frame::detailRow({column(std::move(first)), columnGap(),
                namesColumn(QStringLiteral("CUSTOMERS"), data.customers, QStringLiteral("All Customers")), columnGap(),
                namesColumn(QStringLiteral("LOCATIONS"), data.locations, QStringLiteral("All Locations"))}),
            gap(10), rule(sale_frame::kLightGrey), gap(10), text(QStringLiteral("OVERRIDE RULES"), sale_frame::label()),
            gap(5)},
        Align::stretch);

    std::vector<BlockPtr> body {opening};
    if (data.products.empty()) {
        body.push_back(text(QStringLiteral("No override rules"), value));
    } else {
        const Columns columns {{QStringLiteral("PRODUCT"), 2, Align::left}, {QStringLiteral("SKU"), 1, Align::left},
            {QStringLiteral("SELL"), 1, Align::right}, {QStringLiteral("DISCOUNT"), 1, Align::right},
            {QStringLiteral("NEW SELL"), 1, Align::right}};
        // One place for the opening and one for each product; the table head takes none, since it
        // shares a block with the first line.
        body.reserve(data.products.size() + 1);
        for (size_t i = 0; i < data.products.size(); ++i) {
            // Within this loop `rule` names the product and hides the function that draws a line.
            const PromotionProductDTO& rule = data.products[i];
            BlockPtr line = tableRow(columns,
                {rule.productName, rule.sku, amount(rule.sell), amount(rule.discount) + QStringLiteral("%"),
                    amount(rule.newSell)});
            // The head never stands alone at the foot of a page.
            if (i == 0)
                line = stack({tableHead(columns), line}, Align::stretch);
            body.push_back(std::move(line));
        }
    }
    co_return co_await render(std::move(body), footer(data.name, data.guid, FooterBarcode::shown), data.name);
}

// Not a coroutine itself: the generator's task is passed on unawaited, so its outcome, failure
// included, is left to deliver().
QCoro::Task<QString> viewPromotionPdf(PromotionDTO data, BackOfficeOutput output)
{
    return deliver(generatePromotionPdf(std::move(data)), QStringLiteral("promotion.pdf"), QStringLiteral("Promotion"),
        std::move(output));
}
