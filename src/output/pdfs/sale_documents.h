#pragma once

#include "models/basket.h"
#include "models/basket_line.h"
#include "models/tender.h"
#include "output/pdfs/data/sale_document_sources.h"
#include "output/pdfs/pdf_mobile.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class ServiceRegistry;

// The one door through which the till, the payment screens and the sales history open a sale's
// documents. Each view call gathers the document's data from the boxes, draws the PDF off the
// event loop, writes it to the documents folder under its kind's file name and opens it with the
// default viewer, completing with the path written. The generate calls only return the bytes (for
// the e-mailed receipt). Failures are raised to the caller, who starts these without waiting and
// logs what escapes; a missing or broken logo never fails a document.
//
//   auto documents = SaleDocuments::fromServices(services);
//   SaleDocuments::runInBackground(documents.viewSaleDocument(basket), QStringLiteral("tax invoice"));
class SaleDocuments
{
public:
    explicit SaleDocuments(SaleDocumentSources sources, PdfOutput output = PdfOutput::system());
    // The application's store, its general settings and the shared logo cache; system folders
    // and viewer.
    static SaleDocuments fromServices(ServiceRegistry& services);

    // The basket's lines in the basket-line box's order.
    std::vector<std::shared_ptr<BasketLine>> linesOf(const Basket& basket) const;

    // What a completed basket prints as when no receipt printer is configured: the account-payment
    // document (status 5), the petty-cash receipt (status 6), otherwise the tax invoice or return.
    QCoro::Task<QString> viewSaleDocument(Basket basket);
    QCoro::Task<QString> viewTaxInvoice(Basket basket);
    QCoro::Task<QString> viewProFormaInvoice(Basket basket);
    QCoro::Task<QString> viewQuote(Basket basket);
    QCoro::Task<QString> viewDeliveryNote(Basket basket);
    QCoro::Task<QString> viewAccountPayment(Basket basket);
    QCoro::Task<QString> viewPayOutReceipt(Basket basket);
    // A declined card payment of a sale or of an account payment; `amountCentsText` is what was
    // sent to the terminal.
    QCoro::Task<QString> viewUnsuccessfulTransaction(Basket basket, Tender declined, QString amountCentsText);
    QCoro::Task<QString> viewUnsuccessfulAccountPayment(Basket basket, Tender declined, QString amountCentsText);

    // Starts a view call without waiting for it; a failure is logged under `what`, never raised.
    static void runInBackground(QCoro::Task<QString> view, const QString& what);

    QCoro::Task<QByteArray> taxInvoiceBytes(Basket basket);
    QCoro::Task<QByteArray> proFormaBytes(Basket basket);

private:
    SaleDocumentSources m_sources;
    PdfOutput m_output;
};
