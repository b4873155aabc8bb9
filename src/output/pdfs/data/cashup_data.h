#pragma once

#include "models/cash_up.h"
#include "models/cash_up_line.h"
#include "models/tender.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class LogoFetcher;
class SiteBloc;
class UserBloc;

// One payment method of a cash-up as the report's tender table prints it.
struct CashupLineDTO
{
    QString tenderName; // "Unknown Tender"
    double expected = 0; // the line's `declared` amount, printed under COUNTED
    double actual = 0; // the line's `calculated` amount, printed under ACTUAL
    double difference = 0; // expected − actual
};

// The cash breakdown's printed figures, in cents, as the cash-up screens show them too: the
// sales total is the cash of sales less their tips, and the total adds petty cash to the cash
// of sales (tips are part of it already).
struct CashBreakdownFigures
{
    qint64 sales = 0;
    qint64 tips = 0;
    qint64 pettyCash = 0;
    qint64 total = 0;
};
CashBreakdownFigures cashBreakdownFigures(double salesTotal, double tipsTotal, double pettyCashTotal);

struct CashupDTO
{
    QString guid;
    QString storeName; // "Unknown Store"
    std::optional<QByteArray> logo;
    QString typeName; // "Store Cash Up" or "Cashier Cash Up"
    QDateTime date; // `createdAt`, or the time of printing
    QString completedBy; // first name ("Unknown Cashier"), a blank, surname
    QString note;
    // Sums of the lines in cents.
    double expected = 0;
    double actual = 0;
    double difference = 0;
    std::vector<CashupLineDTO> lines;
    // The payments the cash-up covers, owned by their box; shared with the screen that shows them,
    // as a year of them is not copied for the report.
    std::shared_ptr<const std::vector<std::shared_ptr<Tender>>> tenders;
    // The cash of sales (tips included), their tips and petty cash, as the caller worked them out.
    double salesTotal = 0;
    double tipsTotal = 0;
    double pettyCashTotal = 0;
    double total = 0; // salesTotal + pettyCashTotal
};

// The tenders as a list shared with the screen that shows them (null: none).
struct SharedTenders
{
    explicit SharedTenders(std::shared_ptr<const std::vector<std::shared_ptr<Tender>>> shared)
        : list(std::move(shared))
    { }
    std::shared_ptr<const std::vector<std::shared_ptr<Tender>>> list;
};

// The report data of a cash-up from its record, its lines and what the detail screen worked out
// (the tenders and the three cash totals), reading the site and user boxes. The logo download
// (through `logos`, the sale documents' shared fetcher when none is given) is the only wait.
QCoro::Task<CashupDTO> prepareCashupData(CashUp cashUp, std::vector<std::shared_ptr<CashUpLine>> lines,
    const SiteBloc& siteBloc, const UserBloc& userBloc, SharedTenders tenders, double salesTotal, double tipsTotal,
    double pettyCashTotal, LogoFetcher* logos = nullptr);
QCoro::Task<CashupDTO> prepareCashupData(CashUp cashUp, std::vector<std::shared_ptr<CashUpLine>> lines,
    const SiteBloc& siteBloc, const UserBloc& userBloc, std::vector<std::shared_ptr<Tender>> tenders, double salesTotal,
    double tipsTotal, double pettyCashTotal, LogoFetcher* logos = nullptr);
