#pragma once

#include "models/tender.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "models/basket.h"
#include "models/basket_line.h"
#include "output/pdfs/data/sale_document_sources.h"

class Box;

// One printed line of a sale document: unit prices, the quantity and what is said of the line.
struct TaxInvoiceLineDTO
{
    QString productName;
    QString sku;
    double quantity = 0;
    double discountPercentage = 0;
    double excl = 0; // unit price without VAT
    double vat = 0; // unit VAT
    double incl = 0; // unit price with VAT
    QString note;
    // The line as charged: its share of the sale discount taken off, so that the rows add up to
    // the basket's figures.
    double lineExcl = 0;
    double lineVat = 0;
    double lineIncl = 0;
};

// Everything the tax invoice, its card pages, the pro forma invoice, the quote, the delivery note
// and the failed-transaction document show, gathered once; every text is already a text.
struct TaxInvoiceDTO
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
    QDateTime saleDate;
    QString cashierName;
    QString note;
    QString customerName;
    QString customerContact;
    QString customerEmail;
    QString customerPhone;
    QString customerAddress;
    QString customerVatNumber;
    bool isAccountCustomer = false;
    QString balanceAfter;
    QString balanceBefore;
    bool showAccountBalance = false;
    double discount = 0;
    double excl = 0;
    double vat = 0;
    double incl = 0;
    // No VAT on a tip: it has a row of its own so that the rows add up to the TOTAL.
    double tip = 0;
    double tenderTotal = 0;
    double tenderChange = 0;
    QStringList headerLines;
    QStringList footerLines;
    std::vector<TaxInvoiceLineDTO> lines;
    std::vector<std::shared_ptr<Tender>> tenders;
    // A voided sale (or refund): its figures are 0 and its title says so.
    bool isVoid = false;
    // A refund's: the sale it credits; empty when that sale is not on this till.
    QString refundedDocumentNumber;
    QDateTime refundedSaleDate;
};

// Gathers a sale's document data from the basket, its lines (store order) and the boxes. Missing
// records become empty ones with the documented fallback texts; the logo is the only wait.
// The sources are copied: the boxes and services they name must outlive the call.
QCoro::Task<TaxInvoiceDTO> prepareTaxInvoiceData(
    Basket basket, std::vector<std::shared_ptr<BasketLine>> lines, SaleDocumentSources sources);

// The sum of the tenders whose tender type is named "Account".
double accountAmount(const std::vector<std::shared_ptr<Tender>>& tenders, Box* tenderTypeBox);
