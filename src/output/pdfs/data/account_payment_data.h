/*
 * Holds the data of three documents made from a basket, and the functions that fill them. The
 * types are plain values, so a document can be laid out from them without going back to the
 * basket.
 */
#pragma once

#include "models/tender.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "models/basket.h"
#include "output/pdfs/data/sale_document_sources.h"

// A customer's payment into the account (a basket of status 5).
struct AccountPaymentDTO
{
    QString guid;
    QString documentNumber;
    QString storeName;
    // Empty when there is no logo, so test it before use.
    std::optional<QByteArray> logo;
    QString companyName;
    QString storeAddress;
    QString email;
    QString phoneNumber;
    QString taxNumber;
    QString registrationNumber;
    QDateTime date;
    QString cashierName;
    QString customerName;
    QString customerContact;
    // The basket's note, or empty when it has none.
    QString reference;
    // The basket's incl total; a basket without one gives 0.
    double amount = 0;
    // Name of the first tender's type, or "Unknown" when there is no tender, no matching type or
    // no name.
    QString paymentMethod;
    // Shared pointers: a change made to a tender through this list is seen by other holders of it.
    std::vector<std::shared_ptr<Tender>> tenders;
};

// An account payment the card terminal declined.
struct UnsuccessfulAccountPaymentDTO
{
    QString guid;
    QString documentNumber;
    QString storeName;
    QString taxNumber;
    QString registrationNumber;
    std::optional<QByteArray> logo;
    QString companyName;
    QString storeAddress;
    QString email;
    QString phoneNumber;
    QDateTime date;
    QString cashierName;
    QString reference;
    QString customerName;
    QString customerContact;
    std::vector<std::shared_ptr<Tender>> tenders;
};

// Money paid out of the till (a basket of status 6).
struct PayoutReceiptDTO
{
    QString guid;
    QString documentNumber;
    QString storeName;
    std::optional<QByteArray> logo;
    QDateTime date;
    QString cashierName;
    // Taken from the basket's note, which the two payment types carry as reference.
    QString reason;
    // The customer's contact as gathered for the basket.
    QString paidOutTo;
    double amount = 0;
};

QCoro::Task<AccountPaymentDTO> prepareAccountPaymentData(Basket basket, SaleDocumentSources sources);
QCoro::Task<UnsuccessfulAccountPaymentDTO> prepareUnsuccessfulAccountPaymentData(
    Basket basket, SaleDocumentSources sources);
QCoro::Task<PayoutReceiptDTO> preparePayOutReceiptData(Basket basket, SaleDocumentSources sources);
