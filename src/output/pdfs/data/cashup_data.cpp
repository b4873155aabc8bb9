/*
 * Gathers what a cash-up report prints. The site is looked up, its logo awaited, and the user
 * looked up after that wait; the lines then become rows and are summed in cents. The expected,
 * actual and difference totals come from those lines, while the cash total comes from the three
 * amounts the caller passes in, so neither group is derived from the other.
 */
#include "output/pdfs/data/cashup_data.h"

#include "blocs/site_bloc.h"
#include "blocs/user_bloc.h"
#include "models/site.h"
#include "models/user.h"
#include "output/pdfs/data/document_lookups.h"
#include "output/pdfs/data/logo_fetcher.h"
#include "rules/payment_money.h"

using namespace document_lookups;

CashBreakdownFigures cashBreakdownFigures(double salesTotal, double tipsTotal, double pettyCashTotal)
{
    const qint64 sales = money::cents(salesTotal);
    const qint64 tips = money::cents(tipsTotal);
    const qint64 pettyCash = money::cents(pettyCashTotal);
    return {sales - tips, tips, pettyCash, sales + pettyCash};
}

QCoro::Task<CashupDTO> prepareCashupData(CashUp cashUp, std::vector<std::shared_ptr<CashUpLine>> lines,
    const SiteBloc& siteBloc, const UserBloc& userBloc, std::vector<std::shared_ptr<Tender>> tenders, double salesTotal,
    double tipsTotal, double pettyCashTotal, LogoFetcher* logos)
{
    return prepareCashupData(std::move(cashUp), std::move(lines), siteBloc, userBloc,
        SharedTenders(std::make_shared<const std::vector<std::shared_ptr<Tender>>>(std::move(tenders))), salesTotal,
        tipsTotal, pettyCashTotal, logos);
}

QCoro::Task<CashupDTO> prepareCashupData(CashUp cashUp, std::vector<std::shared_ptr<CashUpLine>> lines,
    const SiteBloc& siteBloc, const UserBloc& userBloc, SharedTenders tenders, double salesTotal, double tipsTotal,
    double pettyCashTotal, LogoFetcher* logos)
{
    const auto site = firstWhere<Site>(siteBloc.siteBox(), &Site::guid, cashUp.sguid);
    // The record and lines are held by value across this wait, but the blocs are references and
    // must outlive it.
    std::optional<QByteArray> logo = co_await fetchSiteLogo(site, logos ? logos : &LogoFetcher::shared());
    const auto user = firstWhere<User>(userBloc.userBox(), &User::guid, cashUp.userGuid);

    CashupDTO dto;
    dto.guid = cashUp.guid.value_or(QString());
    dto.storeName = site->name.value_or(QStringLiteral("Unknown Store"));
    dto.logo = std::move(logo);
    dto.typeName = cashUp.cashupType == 0 ? QStringLiteral("Store Cash Up") : QStringLiteral("Cashier Cash Up");
    dto.date = cashUp.createdAt.isValid() ? cashUp.createdAt : QDateTime::currentDateTime();
    dto.completedBy = cashierName(*user);
    dto.note = cashUp.note.value_or(QString());

    qint64 expected = 0;
    qint64 actual = 0;
    dto.lines.reserve(lines.size());
    for (const auto& line : lines) {
        // Each line is turned into cents before it is added, so the totals match the rows.
        // Declared 100.10 against calculated 100.30 gives 10010 - 10030, a difference of -0.20.
        const qint64 lineExpected = money::cents(line->declared);
        const qint64 lineActual = money::cents(line->calculated);
        dto.lines.push_back({line->tenderName.value_or(QStringLiteral("Unknown Tender")), line->declared.value_or(0),
            line->calculated.value_or(0), money::amount(lineExpected - lineActual)});
        expected += lineExpected;
        actual += lineActual;
    }
    dto.expected = money::amount(expected);
    dto.actual = money::amount(actual);
    dto.difference = money::amount(expected - actual);
    // A null list becomes an empty one, so `tenders` in the result can be walked without a null
    // test.
    dto.tenders
        = tenders.list ? std::move(tenders.list) : std::make_shared<const std::vector<std::shared_ptr<Tender>>>();
    dto.salesTotal = salesTotal;
    dto.tipsTotal = tipsTotal;
    dto.pettyCashTotal = pettyCashTotal;
    dto.total = money::amount(cashBreakdownFigures(salesTotal, tipsTotal, pettyCashTotal).total);
    co_return dto;
}
