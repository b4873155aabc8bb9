#pragma once

#include "output/pdfs/data/account_payment_data.h"
#include "output/pdfs/pdf_mobile.h"

// A customer's payment into the account, with a line to sign on, followed by the card pages
// when it was paid at the card terminal.
QCoro::Task<QByteArray> generateAccountPaymentPdf(AccountPaymentDTO data);
QCoro::Task<QString> viewAccountPaymentPdf(AccountPaymentDTO data, PdfOutput output = PdfOutput::system());

// The account payment the terminal declined, with the failed-card pages.
QCoro::Task<QByteArray> generateUnsuccessfulAccountPaymentPdf(
    UnsuccessfulAccountPaymentDTO data, Tender declined, QString amountCentsText);
QCoro::Task<QString> viewUnsuccessfulAccountPaymentPdf(UnsuccessfulAccountPaymentDTO data, Tender declined,
    QString amountCentsText, PdfOutput output = PdfOutput::system());
