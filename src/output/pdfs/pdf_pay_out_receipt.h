#pragma once

#include "output/pdfs/data/account_payment_data.h"
#include "output/pdfs/pdf_mobile.h"

// The petty-cash receipt of a payout: to whom, how much, why, and a line to sign on.
QCoro::Task<QByteArray> generatePayOutPdf(PayoutReceiptDTO data);
QCoro::Task<QString> viewPayOutPdf(PayoutReceiptDTO data, PdfOutput output = PdfOutput::system());
