#pragma once

#include "models/supplier_order.h"
#include "models/supplier_order_line.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class CommunityBloc;
class LogoFetcher;
class ProductBloc;
class SiteBloc;

// One printed line of a supplier document. The amounts are the line's totals, not unit prices.
struct SupplierDocumentLineDTO
{
    QString productName; // "Unknown Product" when the product is gone or nameless
    double quantity = 0;
    double exclPrice = 0; // the line's cost: its total without VAT
    double vatAmount = 0; // the VAT of the whole line
    double inclPrice = 0; // exclPrice + vatAmount, added in cents
};
using SupplierOrderLineDTO = SupplierDocumentLineDTO;
using StockReceiptLineDTO = SupplierDocumentLineDTO;
using SupplierReturnLineDTO = SupplierDocumentLineDTO;
using StockTransferLineDTO = SupplierDocumentLineDTO;

// What every supplier document prints; each kind below adds its parties.
struct SupplierDocumentDTO
{
    QString guid;
    QString documentNumber; // the generated number (`name`)
    QString storeName; // the document's site; "Unknown Store"
    QString taxNumber;
    QString registrationNumber;
    std::optional<QByteArray> logo;
    QString reference; // the user's own reference (`docNumber`)
    QDateTime orderDate; // `createdAt`, or the time of printing
    QString note;
    // Sums of the lines in cents: each total is the sum of the rows as printed.
    double excl = 0;
    double vat = 0;
    double incl = 0;
    std::vector<SupplierDocumentLineDTO> lines; // in the order given
};

struct SupplierOrderDTO : SupplierDocumentDTO
{
    QString supplierName; // empty when the supplier is not in the store
    QString supplierTaxReference;
    QString deliveryAddress; // parts joined by two blanks
    std::optional<QDateTime> deliveryDate;
};

struct StockReceiptDTO : SupplierDocumentDTO
{
    QString supplierName; // "Unknown Supplier"
    QString supplierTaxReference;
    QString receivingLocationName; // "Unknown Location"
};

struct SupplierReturnDTO : SupplierDocumentDTO
{
    QString supplierName; // "Unknown Supplier"
    QString supplierTaxReference;
    QString sendingLocationName; // "Unknown Site"
    QString deliveryAddress;
    std::optional<QDateTime> deliveryDate;
};

struct StockTransferDTO : SupplierDocumentDTO
{
    QString sendingLocationName; // "Unknown Location"
    QString receivingLocationName; // "Unknown Location"
};

// The print data of a supplier document from the record, its lines (every line of the document,
// in store order) and the boxes of the services. Nothing is written; a missing party, site or
// product only brings in its fallback text. The logo download (through `logos`, the
// sale documents' shared fetcher when none is given) is the only wait.
QCoro::Task<SupplierOrderDTO> prepareSupplierOrderData(SupplierOrder document,
    std::vector<std::shared_ptr<SupplierOrderLine>> lines, const CommunityBloc& communityBloc,
    const ProductBloc& productBloc, const SiteBloc& siteBloc, LogoFetcher* logos = nullptr);
QCoro::Task<StockReceiptDTO> prepareStockReceiptData(SupplierOrder document,
    std::vector<std::shared_ptr<SupplierOrderLine>> lines, const CommunityBloc& communityBloc,
    const ProductBloc& productBloc, const SiteBloc& siteBloc, LogoFetcher* logos = nullptr);
QCoro::Task<SupplierReturnDTO> prepareSupplierReturnData(SupplierOrder document,
    std::vector<std::shared_ptr<SupplierOrderLine>> lines, const CommunityBloc& communityBloc,
    const ProductBloc& productBloc, const SiteBloc& siteBloc, LogoFetcher* logos = nullptr);
QCoro::Task<StockTransferDTO> prepareStockTransferData(SupplierOrder document,
    std::vector<std::shared_ptr<SupplierOrderLine>> lines, const ProductBloc& productBloc, const SiteBloc& siteBloc,
    LogoFetcher* logos = nullptr);
