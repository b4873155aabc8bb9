#pragma once

#include "output/pdfs/back_office_output.h"
#include "output/pdfs/data/supplier_document_data.h"

#include <QByteArray>
#include <qcoro/qcorotask.h>

// The four supplier documents on A4 landscape: the document's details, its lines in name order
// and their totals, with the document number as the footer's Code 128. The generate calls give
// the bytes (and raise); the view calls write "order.pdf", "stock_receipt.pdf",
// "stock_return.pdf" or "stock_transfer.pdf" into the documents folder, open it, and complete with
// the path written (empty when it could not be made; never raising).
QCoro::Task<QByteArray> generateSupplierOrderPdf(SupplierOrderDTO data);
QCoro::Task<QByteArray> generateStockReceiptPdf(StockReceiptDTO data);
QCoro::Task<QByteArray> generateSupplierReturnPdf(SupplierReturnDTO data);
QCoro::Task<QByteArray> generateStockTransferPdf(StockTransferDTO data);

QCoro::Task<QString> viewSupplierOrderPdf(SupplierOrderDTO data, BackOfficeOutput output = {});
QCoro::Task<QString> viewStockReceiptPdf(StockReceiptDTO data, BackOfficeOutput output = {});
QCoro::Task<QString> viewSupplierReturnPdf(SupplierReturnDTO data, BackOfficeOutput output = {});
QCoro::Task<QString> viewStockTransferPdf(StockTransferDTO data, BackOfficeOutput output = {});
