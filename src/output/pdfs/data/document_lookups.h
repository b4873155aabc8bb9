#pragma once

#include "models/basket.h"
#include "models/community.h"
#include "models/company.h"
#include "models/site.h"
#include "models/tender.h"
#include "models/user.h"
#include "output/pdfs/data/sale_document_sources.h"
#include "store/box.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class LogoFetcher;

// The lookups every document's gathering shares: first match in box order, an empty record when
// nothing matches, and the texts formed from them.
namespace document_lookups {

template<class T, class Key> std::shared_ptr<T> firstWhere(Box* box, Key key, const std::optional<QString>& wanted)
{
    if (box && wanted) {
        std::shared_ptr<T> found;
        box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
            if (found)
                return;
            auto typed = std::dynamic_pointer_cast<T>(record);
            if (typed && typed.get()->*key == wanted)
                found = std::move(typed);
        });
        if (found)
            return found;
    }
    return std::make_shared<T>();
}

// Up to four parts joined with two spaces, which the documents print as line breaks: the first
// address line; the second and third; city and state; country code and zip (a pair joined by
// ", " when both are set). Empty parts are left out.
QString joinAddressParts(const QString& address1, const QString& address2, const QString& address3, const QString& city,
    const QString& state, const QString& countryCode, const QString& zip);
template<class R> QString joinAddress(const R& record)
{
    const auto value = [](const std::optional<QString>& field) { return field.value_or(QString()); };
    return joinAddressParts(value(record.address1), value(record.address2), value(record.address3), value(record.city),
        value(record.states), value(record.countryCode), value(record.zip));
}

// What every document's gathering reads, in the same order: the basket's site (not the signed-in
// one), its logo (the only wait, so everything after it is read afresh), the site's company, the
// cashier, the customer or payee and the basket's tenders, with the texts formed from them.
struct DocumentRecords
{
    std::shared_ptr<Site> site;
    std::optional<QByteArray> logo;
    std::shared_ptr<Company> company;
    std::shared_ptr<User> cashier;
    std::shared_ptr<Community> customer;
    std::vector<std::shared_ptr<Tender>> tenders;

    QString guid;
    QString documentNumber;
    QString storeName;
    QString companyName;
    QString storeAddress;
    QDateTime date; // createdAt, or now
    QString cashierName;
    QString customerName;
    QString customerContact;
};
QCoro::Task<DocumentRecords> gatherDocumentRecords(Basket basket, SaleDocumentSources sources);
// The date a sale document gives the basket (its own, and a credit note's for the sale it credits).
QDateTime documentDateOf(const Basket& basket);

// The shop, sale and customer fields every sale document's data object starts with; the logo is
// moved out of the records.
template<class Dto> void fillDocumentHeader(Dto& dto, DocumentRecords& records)
{
    const Site& site = *records.site;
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
    dto.cashierName = records.cashierName;
    dto.customerName = records.customerName;
    dto.customerContact = records.customerContact;
}

// The basket's tenders in the tender box's order.
std::vector<std::shared_ptr<Tender>> basketTenders(Box* tenderBox, const std::optional<QString>& basketGuid);
// The site's logo when it names one (also an empty address, which then yields nothing).
QCoro::Task<std::optional<QByteArray>> fetchSiteLogo(std::shared_ptr<Site> site, LogoFetcher* logos);

QString cashierName(const User& cashier);
QString contactName(const Community& customer);
QString twoDecimals(double value);

} // namespace document_lookups
