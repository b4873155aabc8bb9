#pragma once

#include "output/pdfs/back_office_output.h"
#include "output/pdfs/data/cashup_data.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

class BasketBloc;

// The cash-up report: the counted and expected amounts per payment method, the cash breakdown
// and the payments the cash-up covers (each with its sale, found in the basket box), with the
// cash-up's date as the footer's Code 128.
QCoro::Task<QByteArray> generateCashupPdf(CashupDTO data, const BasketBloc& basketBloc);
// Writes "cashup_report.pdf" and opens it; completes with the path written (empty when it could
// not be made; never raising).
QCoro::Task<QString> viewCashupPdf(CashupDTO data, const BasketBloc& basketBloc, BackOfficeOutput output = {});

// "Sale", "Void Sale"... for a basket status; "Basket" for any other.
QString cashupTransactionLabel(std::optional<qint64> status);
