/*
 * Each public method turns one basket into one document by pairing it with a free coroutine that
 * gathers the data, waits for it, then hands it on to be viewed or returned as bytes. The methods
 * themselves are plain functions: they read the basket's lines at once where the document needs
 * them, pass copies of the sources and output along, and return the coroutine's task. Nothing in a
 * coroutine refers back to the SaleDocuments object, so that object may be destroyed while a
 * document is still in progress. Turning a method into a coroutine that reads its members after a
 * wait would break this.
 */
#include "output/pdfs/sale_documents.h"

#include "backend/detached_task.h"
#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "output/pdfs/data/account_payment_data.h"
#include "output/pdfs/data/logo_fetcher.h"
#include "output/pdfs/data/tax_invoice_data.h"
#include "output/pdfs/pdf_account_payment.h"
#include "output/pdfs/pdf_delivery_note.h"
#include "output/pdfs/pdf_pay_out_receipt.h"
#include "output/pdfs/pdf_pro_forma_invoice.h"
#include "output/pdfs/pdf_quote.h"
#include "output/pdfs/pdf_tax_invoice.h"
#include "output/pdfs/pdf_unsuccessful_transaction.h"
#include "store/box.h"

SaleDocuments::SaleDocuments(SaleDocumentSources sources, PdfOutput output)
    : m_sources(sources)
    , m_output(output)
{ }

SaleDocuments SaleDocuments::fromServices(ServiceRegistry& services)
{
    // No output is passed, so the constructor's default, PdfOutput::system(), applies here.
    return SaleDocuments(SaleDocumentSources::fromServices(localStore(), services, LogoFetcher::shared()));
}

void SaleDocuments::runInBackground(QCoro::Task<QString> view, const QString& what)
{
    // The task is handed over as a parameter and not as a capture. A coroutine's parameters are
    // moved into its own frame, whereas captures stay in the lambda object, a temporary that is
    // gone once this statement ends. The path the view completes with is dropped.
    runDetached(
        [](QCoro::Task<QString> task) -> QCoro::Task<void> { co_await std::move(task); }(std::move(view)), what);
}

std::vector<std::shared_ptr<BasketLine>> SaleDocuments::linesOf(const Basket& basket) const
{
    // A line removed from the sale (offline too) is on none of its documents.
    if (m_sources.baskets)
        return m_sources.baskets->linesOf(basket);
    // Without a basket source the lines are read straight from the box, in the order it visits
    // them, and the deleted ones have to be filtered out here.
    std::vector<std::shared_ptr<BasketLine>> lines;
    // A basket without a guid has no lines. Going on to the scan would let an unset guid compare
    // equal to that of a line which also has none.
    if (!m_sources.basketLineBox || !basket.guid)
        return lines;
    m_sources.basketLineBox->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        // The cast yields null for a record that is not a BasketLine, and the test below skips it.
        // A line whose deletedAt is a valid time counts as removed.
        auto line = std::dynamic_pointer_cast<BasketLine>(record);
        if (line && line->basketGuid == basket.guid && !line->deletedAt.isValid())
            lines.push_back(std::move(line));
    });
    return lines;
}

namespace {

// Every document's work owns copies of what it reads: the SaleDocuments that started it is often a
// local gone long before the logo fetch returns.
using Lines = std::vector<std::shared_ptr<BasketLine>>;

// The frame owns the sources for the whole wait, so they can be passed on without a move. The
// basket and lines are moved because nothing here reads them after the data is prepared.
QCoro::Task<QString> taxInvoiceWork(Basket basket, Lines lines, SaleDocumentSources sources, PdfOutput output)
{
    TaxInvoiceDTO data = co_await prepareTaxInvoiceData(std::move(basket), std::move(lines), sources);
    co_return co_await viewTaxInvoicePdf(std::move(data), output);
}

QCoro::Task<QString> proFormaWork(Basket basket, Lines lines, SaleDocumentSources sources, PdfOutput output)
{
    TaxInvoiceDTO data = co_await prepareTaxInvoiceData(std::move(basket), std::move(lines), sources);
    co_return co_await viewProFormaInvoicePdf(std::move(data), output);
}

QCoro::Task<QString> quoteWork(Basket basket, Lines lines, SaleDocumentSources sources, PdfOutput output)
{
    TaxInvoiceDTO data = co_await prepareTaxInvoiceData(std::move(basket), std::move(lines), sources);
    co_return co_await viewQuotePdf(std::move(data), output);
}

QCoro::Task<QString> deliveryNoteWork(Basket basket, Lines lines, SaleDocumentSources sources, PdfOutput output)
{
    TaxInvoiceDTO data = co_await prepareTaxInvoiceData(std::move(basket), std::move(lines), sources);
    co_return co_await viewDeliveryNotePdf(std::move(data), output);
}

// Takes no basket lines: this document is prepared from the basket and the sources alone.
QCoro::Task<QString> accountPaymentWork(Basket basket, SaleDocumentSources sources, PdfOutput output)
{
    AccountPaymentDTO data = co_await prepareAccountPaymentData(std::move(basket), sources);
    co_return co_await viewAccountPaymentPdf(std::move(data), output);
}

QCoro::Task<QString> payOutWork(Basket basket, SaleDocumentSources sources, PdfOutput output)
{
    PayoutReceiptDTO data = co_await preparePayOutReceiptData(std::move(basket), sources);
    co_return co_await viewPayOutPdf(std::move(data), output);
}

// The declined tender and the amount text sit in this frame while the data is gathered and are
// moved on only for the drawing. They come from the caller because the prepared data is built
// without them.
QCoro::Task<QString> unsuccessfulWork(
    Basket basket, Lines lines, Tender declined, QString amountCentsText, SaleDocumentSources sources, PdfOutput output)
{
    TaxInvoiceDTO data = co_await prepareTaxInvoiceData(std::move(basket), std::move(lines), sources);
    co_return co_await viewUnsuccessfulTransactionPdf(
        std::move(data), std::move(declined), std::move(amountCentsText), output);
}

QCoro::Task<QString> unsuccessfulAccountPaymentWork(
    Basket basket, Tender declined, QString amountCentsText, SaleDocumentSources sources, PdfOutput output)
{
    // The declined account payment has a data type of its own, so it can't share the preparation
    // step of the successful one.
    UnsuccessfulAccountPaymentDTO data = co_await prepareUnsuccessfulAccountPaymentData(std::move(basket), sources);
    co_return co_await viewUnsuccessfulAccountPaymentPdf(
        std::move(data), std::move(declined), std::move(amountCentsText), output);
}

// Has no output parameter, since the bytes go back to the caller and no viewer is involved.
QCoro::Task<QByteArray> taxInvoiceBytesWork(Basket basket, Lines lines, SaleDocumentSources sources)
{
    TaxInvoiceDTO data = co_await prepareTaxInvoiceData(std::move(basket), std::move(lines), sources);
    co_return co_await generateTaxInvoicePdf(std::move(data));
}

QCoro::Task<QByteArray> proFormaBytesWork(Basket basket, Lines lines, SaleDocumentSources sources)
{
    TaxInvoiceDTO data = co_await prepareTaxInvoiceData(std::move(basket), std::move(lines), sources);
    co_return co_await generatePdfProForma(std::move(data));
}

} // namespace

// Picks the document by status and returns the chosen method's task unchanged, so there is no
// extra coroutine in between. A pettyCash basket fails the first test and is caught by the second;
// a status that matches neither falls through to the tax invoice.
QCoro::Task<QString> SaleDocuments::viewSaleDocument(Basket basket)
{
    if (basket.status == BasketStatus::accountPayment)
        return viewAccountPayment(std::move(basket));
    if (basket.status == BasketStatus::pettyCash)
        return viewPayOutReceipt(std::move(basket));
    return viewTaxInvoice(std::move(basket));
}

QCoro::Task<QString> SaleDocuments::viewTaxInvoice(Basket basket)
{
    // The lines must be fetched in a statement of their own before the basket is moved. Function
    // arguments are evaluated in no fixed order, so calling linesOf inside the call below could
    // read a basket that has already been emptied. The other methods that need lines follow the
    // same order.
    auto lines = linesOf(basket);
    return taxInvoiceWork(std::move(basket), std::move(lines), m_sources, m_output);
}

QCoro::Task<QString> SaleDocuments::viewProFormaInvoice(Basket basket)
{
    auto lines = linesOf(basket);
    return proFormaWork(std::move(basket), std::move(lines), m_sources, m_output);
}

QCoro::Task<QString> SaleDocuments::viewQuote(Basket basket)
{
    auto lines = linesOf(basket);
    return quoteWork(std::move(basket), std::move(lines), m_sources, m_output);
}

QCoro::Task<QString> SaleDocuments::viewDeliveryNote(Basket basket)
{
    auto lines = linesOf(basket);
    return deliveryNoteWork(std::move(basket), std::move(lines), m_sources, m_output);
}

QCoro::Task<QString> SaleDocuments::viewAccountPayment(Basket basket)
{
    return accountPaymentWork(std::move(basket), m_sources, m_output);
}

QCoro::Task<QString> SaleDocuments::viewPayOutReceipt(Basket basket)
{
    return payOutWork(std::move(basket), m_sources, m_output);
}

QCoro::Task<QString> SaleDocuments::viewUnsuccessfulTransaction(Basket basket, Tender declined, QString amountCentsText)
{
    // Reads the lines as they are when the call is made, not when the drawing starts, so a later
    // change to which lines belong to the sale doesn't alter this list.
    auto lines = linesOf(basket);
    return unsuccessfulWork(
        std::move(basket), std::move(lines), std::move(declined), std::move(amountCentsText), m_sources, m_output);
}

QCoro::Task<QString> SaleDocuments::viewUnsuccessfulAccountPayment(
    Basket basket, Tender declined, QString amountCentsText)
{
    return unsuccessfulAccountPaymentWork(
        std::move(basket), std::move(declined), std::move(amountCentsText), m_sources, m_output);
}

QCoro::Task<QByteArray> SaleDocuments::taxInvoiceBytes(Basket basket)
{
    auto lines = linesOf(basket);
    return taxInvoiceBytesWork(std::move(basket), std::move(lines), m_sources);
}

QCoro::Task<QByteArray> SaleDocuments::proFormaBytes(Basket basket)
{
    auto lines = linesOf(basket);
    return proFormaBytesWork(std::move(basket), std::move(lines), m_sources);
}
