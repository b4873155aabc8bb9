/*
 * Gathers the plain data behind three documents: an account payment, an unsuccessful account
 * payment and a payout. Each function waits for gatherDocumentRecords, then copies the shared
 * texts from its result and the note, and where needed the amount, from the basket. Unset optional
 * fields become empty strings or 0, so the DTOs carry plain values. The boxes behind the sources
 * must stay open until the task finishes.
 */
#include "resources/pdfs/data/account_payment_data.h"

#include "models/tender_type.h"
#include "resources/pdfs/data/document_lookups.h"

using namespace document_lookups;

// Basket and sources are taken by value because the coroutine may suspend while gathering, after
// the caller's own copies are gone. The pointers inside the sources are still borrowed.
QCoro::Task<AccountPaymentDTO> prepareAccountPaymentData(Basket basket, SaleDocumentSources sources)
{
    DocumentRecords records = co_await gatherDocumentRecords(basket, sources);
    // A reference into records, so records must stay alive while it is used. The logo and tenders
    // are moved out below and are not read from records again.
    const Site& site = *records.site;

    AccountPaymentDTO dto;
    dto.guid = records.guid;
    dto.documentNumber = records.documentNumber;
    dto.storeName = records.storeName;
    dto.logo = std::move(records.logo);
    dto.companyName = records.companyName;
    dto.storeAddress = records.storeAddress;
    dto.email = site.email.value_or(QString());
    dto.phoneNumber = site.phoneNumber.value_or(QString());
    dto.taxNumber = site.taxNumber.value_or(QString());
    dto.registrationNumber = site.registrationNumber.value_or(QString());
    dto.date = records.date;
    dto.cashierName = records.cashierName;
    dto.customerName = records.customerName;
    dto.customerContact = records.customerContact;
    dto.reference = basket.note.value_or(QString());
    dto.amount = basket.incl.value_or(0);
    dto.tenders = std::move(records.tenders);
    // Stays "Unknown" when there is no tender, when the first tender's type is not found, or when
    // that type has no name.
    dto.paymentMethod = QStringLiteral("Unknown");
    if (!dto.tenders.empty()) {
        // The first tender alone names the method: cash followed by card shows the cash type's
        // name. firstWhere returns an empty record when nothing matches, so the pointer can be
        // read without a null test.
        const auto type
            = firstWhere<TenderType>(sources.tenderTypeBox, &TenderType::guid, dto.tenders.front()->tenderTypeGuid);
        dto.paymentMethod = type->name.value_or(QStringLiteral("Unknown"));
    }
    co_return dto;
}

// Carries the tenders but, unlike the successful payment, sets neither an amount nor a payment
// method.
QCoro::Task<UnsuccessfulAccountPaymentDTO> prepareUnsuccessfulAccountPaymentData(
    Basket basket, SaleDocumentSources sources)
{
    DocumentRecords records = co_await gatherDocumentRecords(basket, sources);
    const Site& site = *records.site;

    UnsuccessfulAccountPaymentDTO dto;
    dto.guid = records.guid;
    dto.documentNumber = records.documentNumber;
    dto.storeName = records.storeName;
    dto.taxNumber = site.taxNumber.value_or(QString());
    dto.registrationNumber = site.registrationNumber.value_or(QString());
    dto.logo = std::move(records.logo);
    dto.companyName = records.companyName;
    dto.storeAddress = records.storeAddress;
    dto.email = site.email.value_or(QString());
    dto.phoneNumber = site.phoneNumber.value_or(QString());
    dto.date = records.date;
    dto.cashierName = records.cashierName;
    dto.reference = basket.note.value_or(QString());
    dto.customerName = records.customerName;
    dto.customerContact = records.customerContact;
    dto.tenders = std::move(records.tenders);
    co_return dto;
}

QCoro::Task<PayoutReceiptDTO> preparePayOutReceiptData(Basket basket, SaleDocumentSources sources)
{
    DocumentRecords records = co_await gatherDocumentRecords(basket, sources);

    PayoutReceiptDTO dto;
    dto.guid = records.guid;
    dto.documentNumber = records.documentNumber;
    dto.storeName = records.storeName;
    dto.logo = std::move(records.logo);
    dto.date = records.date;
    dto.cashierName = records.cashierName;
    dto.reason = basket.note.value_or(QString());
    // The payee is the basket's customer contact, and the reason above is the basket's note.
    dto.paidOutTo = records.customerContact;
    dto.amount = basket.incl.value_or(0);
    co_return dto;
}
