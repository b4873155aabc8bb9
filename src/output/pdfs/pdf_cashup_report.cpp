#include "output/pdfs/pdf_cashup_report.h"

#include "blocs/basket_bloc.h"
#include "models/basket.h"
#include "output/pdfs/back_office_frame.h"
#include "output/pdfs/sale_document_frame.h"
#include "rules/payment_money.h"
#include "store/release_behind.h"
#include "store/turn_share.h"

#include <qcoro/qcorotimer.h>

using namespace pdf;
using namespace office_frame;

namespace {

// Rows made between two looks at the turn's share.
constexpr std::size_t kCashupRowsAtOnce = 100;

// The date in full, as the footer's barcode carries it: "2024-03-05 14:30:00.000", with a
// final "Z" for a time in UTC.
QString fullDateText(const QDateTime& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"))
        + (date.timeSpec() == Qt::UTC ? QStringLiteral("Z") : QString());
}

} // namespace

QString cashupTransactionLabel(std::optional<qint64> status)
{
    return basketStatusName(status, StatusDisplay::cashUpTenders);
}

QCoro::Task<QByteArray> generateCashupPdf(CashupDTO data, const BasketBloc& basketBloc)
{
    const QString title = QStringLiteral("Cash Up");
    // What the sales give, then what was counted, as the stock-take sheets have it: "ACTUAL" is the
    // count. (The data keeps the counted amount as `expected` and the sales' figure as `actual`.)
    const Columns tenderColumns {{QStringLiteral("TENDER"), 2, Align::left},
        {QStringLiteral("EXPECTED"), 1, Align::right}, {QStringLiteral("ACTUAL"), 1, Align::right},
        {QStringLiteral("DIFFERENCE"), 1, Align::right}};
    const QString note = data.note == QStringLiteral("null") ? QStringLiteral("N/A") : data.note;
    std::vector<BlockPtr> body {headerBlock(data.logo, data.storeName, title,
        {column({pair(QStringLiteral("DATE"), dateText(data.date)),
             spaced(pair(QStringLiteral("LOCATION"), data.storeName))}),
            columnGap(),
            column({pair(QStringLiteral("CASH UP TYPE"), data.typeName),
                spaced(pair(QStringLiteral("COMPLETED BY"), data.completedBy))}),
            columnGap(), column({pair(QStringLiteral("NOTE"), note)})},
        tableHead(tenderColumns))};
    for (const CashupLineDTO& line : data.lines)
        body.push_back(tableRow(
            tenderColumns, {line.tenderName, amount(line.actual), amount(line.expected), amount(line.difference)}));
    for (BlockPtr& block : totalsRows(tenderColumns,
             {QStringLiteral("TOTAL"), amount(data.actual), amount(data.expected), amount(data.difference)}))
        body.push_back(std::move(block));
    body.push_back(gap(20));

    const Columns breakdownColumns {{QStringLiteral("CASH BREAKDOWN"), 2, Align::left},
        {QStringLiteral("SALES TOTAL"), 1, Align::right}, {QStringLiteral("TIPS TOTAL"), 1, Align::right},
        {QStringLiteral("PETTY CASH TOTAL"), 1, Align::right}, {QStringLiteral("TOTAL"), 1, Align::right}};
    const CashBreakdownFigures figures = cashBreakdownFigures(data.salesTotal, data.tipsTotal, data.pettyCashTotal);
    body.push_back(
        stack({tableHead(breakdownColumns),
                  tableRow(breakdownColumns,
                      {QStringLiteral("Cash Breakdown"), money::text(figures.sales), money::text(figures.tips),
                          money::text(figures.pettyCash), money::text(figures.total)}),
                  sale_frame::greyRule()},
            Align::stretch));
    body.push_back(gap(20));

    const std::vector<std::shared_ptr<Tender>> none;
    const std::vector<std::shared_ptr<Tender>>& tenders = data.tenders ? *data.tenders : none;
    if (!tenders.empty()) {
        const Columns transactionColumns {{QStringLiteral("TRANSACTION"), 2, Align::left},
            {QStringLiteral("TENDER"), 1, Align::left}, {QStringLiteral("DATE"), 1, Align::left},
            {QStringLiteral("TOTAL"), 1, Align::right}};
        const QDateTime now = QDateTime::currentDateTime();
        const auto rowOf = [&](const Tender& tender) {
            // The sale is read now, on the event loop; painting runs later off it. A sale without
            // a number shows empty parentheses.
            const auto sale = basketBloc.basketByGuid(tender.basketGuid);
            const QString label = cashupTransactionLabel(sale ? sale->status : std::nullopt) + QStringLiteral(" (")
                + (sale ? sale->documentNumber.value_or(QString()) : QString()) + QStringLiteral(")");
            return tableRow(transactionColumns,
                {label, tender.title.value_or(QStringLiteral("Unknown Tender")),
                    dateText(tender.createdAt.isValid() ? tender.createdAt : now), amount(tender.amount.value_or(0))});
        };
        // The head never stands alone at the foot of a page.
        body.push_back(stack({tableHead(transactionColumns), rowOf(*tenders.front())}, Align::stretch));
        // A year of payments makes a row each over many turns, the screens drawn between them.
        std::size_t next = 1;
        body.reserve(body.size() + tenders.size());
        while (next < tenders.size()) {
            TurnShare::runSlices([&] {
                for (std::size_t i = 0; i < kCashupRowsAtOnce && next < tenders.size(); ++i, ++next)
                    body.push_back(rowOf(*tenders[next]));
                return next >= tenders.size();
            });
            if (next < tenders.size())
                co_await QCoro::sleepFor(std::chrono::milliseconds(0));
        }
    }
    // Should the screen have gone meanwhile, a year of them is not let go of on the event loop.
    if (data.tenders)
        releaseBehind(std::move(data.tenders));
    co_return co_await render(std::move(body), footer(fullDateText(data.date), data.guid, FooterBarcode::shown), title);
}

QCoro::Task<QString> viewCashupPdf(CashupDTO data, const BasketBloc& basketBloc, BackOfficeOutput output)
{
    return deliver(generateCashupPdf(std::move(data), basketBloc), QStringLiteral("cashup_report.pdf"),
        QStringLiteral("Cash Up"), std::move(output));
}
