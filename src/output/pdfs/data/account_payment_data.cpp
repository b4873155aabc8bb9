/*
 * Turns a basket into the plain data that the account payment, declined payment and payout
 * documents are filled from. Each function first awaits the records gathered for the basket, then
 * copies them into its own type together with the basket's note and, except for a declined
 * payment, its total. The basket is taken by value, so it is still there to read after the wait.
 */
#include "output/pdfs/data/account_payment_data.h"

#include "models/tender_type.h"
#include "output/pdfs/data/document_lookups.h"

using namespace document_lookups;

QCoro::Task<AccountPaymentDTO> prepareAccountPaymentData(Basket basket, SaleDocumentSources sources)
{
    DocumentRecords records = co_await gatherDocumentRecords(basket, sources);

    AccountPaymentDTO dto;
    fillDocumentHeader(dto, records);
    dto.date = records.date;
    dto.reference = basket.note.value_or(QString());
    dto.amount = basket.incl.value_or(0);
    dto.tenders = std::move(records.tenders);
    dto.paymentMethod = QStringLiteral("Unknown");
    // Only the first tender names the method, so a payment split over two types shows the first
    // one's name. The test also keeps front() from being called on an empty list.
    if (!dto.tenders.empty()) {
        const auto type
            = firstWhere<TenderType>(sources.tenderTypeBox, &TenderType::guid, dto.tenders.front()->tenderTypeGuid);
        // A tender whose type this till no longer holds keeps "Unknown".
        if (type)
            dto.paymentMethod = type->name.value_or(QStringLiteral("Unknown"));
    }
    co_return dto;
}

QCoro::Task<UnsuccessfulAccountPaymentDTO> prepareUnsuccessfulAccountPaymentData(
    Basket basket, SaleDocumentSources sources)
{
    DocumentRecords records = co_await gatherDocumentRecords(basket, sources);

    UnsuccessfulAccountPaymentDTO dto;
    fillDocumentHeader(dto, records);
    dto.date = records.date;
    dto.reference = basket.note.value_or(QString());
    dto.tenders = std::move(records.tenders);
    co_return dto;
}

QCoro::Task<PayoutReceiptDTO> preparePayOutReceiptData(Basket basket, SaleDocumentSources sources)
{
    DocumentRecords records = co_await gatherDocumentRecords(basket, sources);

    // Filled field by field, as a payout has no company, address or tax fields. The basket's note
    // serves as the reason here, and the customer's contact as the person paid.
    PayoutReceiptDTO dto;
    dto.guid = records.guid;
    dto.documentNumber = records.documentNumber;
    dto.storeName = records.storeName;
    dto.logo = std::move(records.logo);
    dto.date = records.date;
    dto.cashierName = records.cashierName;
    dto.reason = basket.note.value_or(QString());
    dto.paidOutTo = records.customerContact;
    dto.amount = basket.incl.value_or(0);
    co_return dto;
}
