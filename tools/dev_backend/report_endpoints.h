#pragma once

#include "http_message.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <optional>

class DevBackend;

// A report endpoint's answer.
struct ReportAnswer
{
    int status = 200;
    QByteArray body;
    QByteArray contentType = "application/json";
};

// "/sales_report" (and the other report paths): the report computed from the baskets, lines,
// tenders, products, categories, users, sites and customers the stand-in holds, for the asked
// company, period and site, as JSON, or as a PDF ("pdf=true") or an xlsx ("excel=true") of its
// rows. Nothing for a path that is not a report's.
std::optional<ReportAnswer> answerReport(const DevBackend& backend, const HttpRequest& request);
// Whether a path is a report's: its requests only read.
bool isReportPath(const QString& path);

// The writers of the exports, on their own for tests: a PDF of the title, the lines under it (the
// business, the customer, the period) and the table; and a one-sheet workbook of the heading row
// and the rows.
QByteArray reportPdf(const QString& title, const QStringList& headings, const QList<QStringList>& rows,
    const QStringList& preamble = {});
QByteArray reportXlsx(const QString& title, const QStringList& headings, const QList<QStringList>& rows);
