#include "resources/pdfs/data/account_payment_data.h"

#include "models/community.h"
#include "models/company.h"
#include "models/site.h"
#include "models/tender_type.h"
#include "models/user.h"
#include "resources/pdfs/data/document_lookups.h"
#include "resources/pdfs/data/tax_invoice_data.h"

using namespace document_lookups;

namespace {

std::vector<std::shared_ptr<Tender>> basketTenders(Box* tenderBox, const std::optional<QString>& basketGuid)
{
    std::vector<std::shared_ptr<Tender>> tenders;
    if (!tenderBox || !basketGuid)
        return tenders;
    tenderBox->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto tender = std::dynamic_pointer_cast<Tender>(record);
        if (tender && tender->basketGuid == basketGuid)
            tenders.push_back(std::move(tender));
    });
    return tenders;
}

} // namespace

QCoro::Task<AccountPaymentDTO> prepareAccountPaymentData(Basket basket, SaleDocumentSources sources)
{
    const auto site = firstWhere<Site>(sources.siteBox, &Site::guid, basket.sguid);
    std::optional<QByteArray> logo = co_await fetchSiteLogo(*site, sources.logos);
    const auto company = firstWhere<Company>(sources.companyBox, &Company::guid, site->cguid);
    const auto cashier = firstWhere<User>(sources.userBox, &User::guid, basket.cashierGuid);
    const auto customer = firstWhere<Community>(sources.communityBox, &Community::guid, basket.communityGuid);

    AccountPaymentDTO dto;
    dto.guid = basket.guid.value_or(QString());
    dto.documentNumber = basket.documentNumber.value_or(QString());
    dto.storeName = site->name.value_or(QStringLiteral("Unknown Store"));
    dto.logo = std::move(logo);
    dto.companyName = company->name.value_or(QStringLiteral("Unknown Company"));
    dto.storeAddress = joinAddress(*site);
    dto.email = site->email.value_or(QString());
    dto.phoneNumber = site->phoneNumber.value_or(QString());
    dto.taxNumber = site->taxNumber.value_or(QString());
    dto.registrationNumber = site->registrationNumber.value_or(QString());
    dto.date = basket.createdAt.isValid() ? basket.createdAt : QDateTime::currentDateTime();
    dto.cashierName = cashierName(*cashier);
    dto.customerName = customer->name.value_or(QString());
    dto.customerContact = contactName(*customer);
    dto.reference = basket.note.value_or(QString());
    dto.amount = basket.incl.value_or(0);
    dto.tenders = basketTenders(sources.tenderBox, basket.guid);
    dto.paymentMethod = QStringLiteral("Unknown");
    if (!dto.tenders.empty()) {
        const auto type
            = firstWhere<TenderType>(sources.tenderTypeBox, &TenderType::guid, dto.tenders.front()->tenderTypeGuid);
        dto.paymentMethod = type->name.value_or(QStringLiteral("Unknown"));
    }
    co_return dto;
}

QCoro::Task<UnsuccessfulAccountPaymentDTO> prepareUnsuccessfulAccountPaymentData(
    Basket basket, SaleDocumentSources sources)
{
    const auto site = firstWhere<Site>(sources.siteBox, &Site::guid, basket.sguid);
    std::optional<QByteArray> logo = co_await fetchSiteLogo(*site, sources.logos);
    const auto company = firstWhere<Company>(sources.companyBox, &Company::guid, site->cguid);
    const auto cashier = firstWhere<User>(sources.userBox, &User::guid, basket.cashierGuid);
    const auto customer = firstWhere<Community>(sources.communityBox, &Community::guid, basket.communityGuid);

    UnsuccessfulAccountPaymentDTO dto;
    dto.guid = basket.guid.value_or(QString());
    dto.documentNumber = basket.documentNumber.value_or(QString());
    dto.storeName = site->name.value_or(QStringLiteral("Unknown Store"));
    dto.taxNumber = site->taxNumber.value_or(QString());
    dto.registrationNumber = site->registrationNumber.value_or(QString());
    dto.logo = std::move(logo);
    dto.companyName = company->name.value_or(QStringLiteral("Unknown Company"));
    dto.storeAddress = joinAddress(*site);
    dto.email = site->email.value_or(QString());
    dto.phoneNumber = site->phoneNumber.value_or(QString());
    dto.date = basket.createdAt.isValid() ? basket.createdAt : QDateTime::currentDateTime();
    dto.cashierName = cashierName(*cashier);
    dto.reference = basket.note.value_or(QString());
    dto.customerName = customer->name.value_or(QString());
    dto.customerContact = contactName(*customer);
    dto.tenders = basketTenders(sources.tenderBox, basket.guid);
    co_return dto;
}

QCoro::Task<PayoutReceiptDTO> preparePayOutReceiptData(Basket basket, SaleDocumentSources sources)
{
    const auto site = firstWhere<Site>(sources.siteBox, &Site::guid, basket.sguid);
    std::optional<QByteArray> logo = co_await fetchSiteLogo(*site, sources.logos);
    const auto cashier = firstWhere<User>(sources.userBox, &User::guid, basket.cashierGuid);
    const auto payee = firstWhere<Community>(sources.communityBox, &Community::guid, basket.communityGuid);

    PayoutReceiptDTO dto;
    dto.guid = basket.guid.value_or(QString());
    dto.documentNumber = basket.documentNumber.value_or(QString());
    dto.storeName = site->name.value_or(QStringLiteral("Unknown Store"));
    dto.logo = std::move(logo);
    dto.date = basket.createdAt.isValid() ? basket.createdAt : QDateTime::currentDateTime();
    dto.cashierName = cashierName(*cashier);
    dto.reason = basket.note.value_or(QString());
    dto.paidOutTo = contactName(*payee);
    dto.amount = basket.incl.value_or(0);
    co_return dto;
}
