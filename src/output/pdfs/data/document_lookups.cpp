/*
 * Collects the records and texts that documents share. gatherDocumentRecords drives most of it: it
 * finds the site, waits for the logo, follows the site to its company, adds cashier, customer and
 * tenders, and forms the printed texts. A firstWhere lookup that matches nothing gives an empty
 * record instead of a null pointer, so the text helpers can take references and fall back on
 * default words.
 */
#include "output/pdfs/data/document_lookups.h"

#include "blocs/community_bloc.h"
#include "blocs/tender_bloc.h"
#include "output/pdfs/data/logo_fetcher.h"

#include <cmath>

namespace document_lookups {

std::vector<std::shared_ptr<Tender>> basketTenders(Box* tenderBox, const std::optional<QString>& basketGuid)
{
    std::vector<std::shared_ptr<Tender>> tenders;
    // Without a guid there is nothing to match, so an unset guid is never compared with a
    // tender's.
    if (!tenderBox || !basketGuid)
        return tenders;
    tenderBox->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto tender = std::dynamic_pointer_cast<Tender>(record);
        // A void card tender is no payment of the document.
        if (tender && tender->basketGuid == basketGuid && !tender->deletedAt.isValid())
            tenders.push_back(std::move(tender));
    });
    return tenders;
}

QCoro::Task<std::optional<QByteArray>> fetchSiteLogo(std::shared_ptr<Site> site, LogoFetcher* logos)
{
    if (!site->imagePath || !logos)
        co_return std::nullopt;
    co_return co_await logos->fetch(*site->imagePath);
}

QCoro::Task<DocumentRecords> gatherDocumentRecords(Basket basket, SaleDocumentSources sources)
{
    DocumentRecords records;
    records.site = firstWhere<Site>(sources.siteBox, &Site::guid, basket.sguid);
    records.logo = co_await fetchSiteLogo(records.site, sources.logos);
    // The site has to be found first, because its `cguid` leads to the company.
    records.company = firstWhere<Company>(sources.companyBox, &Company::guid, records.site->cguid);
    records.cashier = firstWhere<User>(sources.userBox, &User::guid, basket.cashierGuid);
    if (sources.communities && basket.communityGuid)
        records.customer = sources.communities->communityByGuid(*basket.communityGuid);
    // With the index at hand the box is passed as null, so firstWhere skips the walk and returns
    // an empty Community. Either way `customer` is set before it is dereferenced below.
    if (!records.customer)
        records.customer = firstWhere<Community>(
            sources.communities ? nullptr : sources.communityBox, &Community::guid, basket.communityGuid);
    records.tenders = sources.tenders && basket.guid ? sources.tenders->standingTendersOf(*basket.guid)
                                                     : basketTenders(sources.tenderBox, basket.guid);

    records.guid = basket.guid.value_or(QString());
    records.documentNumber = basket.documentNumber.value_or(QString());
    records.storeName = records.site->name.value_or(QStringLiteral("Unknown Store"));
    records.companyName = records.company->name.value_or(QStringLiteral("Unknown Company"));
    records.storeAddress = joinAddress(*records.site);
    records.date = documentDateOf(basket);
    records.cashierName = cashierName(*records.cashier);
    records.customerName = records.customer->name.value_or(QString());
    records.customerContact = contactName(*records.customer);
    co_return records;
}

QDateTime documentDateOf(const Basket& basket)
{
    // A void's documents are dated by the void; the sale's by the sale.
    if (basket.status == BasketStatus::voided && basket.voidedAt.isValid())
        return basket.voidedAt;
    // A voided basket without a valid `voidedAt` is dated here too.
    return basket.madeAt.isValid()   ? basket.madeAt
        : basket.createdAt.isValid() ? basket.createdAt
                                     : QDateTime::currentDateTime();
}

QString joinAddressParts(const QString& address1, const QString& address2, const QString& address3, const QString& city,
    const QString& state, const QString& countryCode, const QString& zip)
{
    const auto pair = [](const QString& a, const QString& b) {
        if (!a.isEmpty() && !b.isEmpty())
            return a + QStringLiteral(", ") + b;
        return a.isEmpty() ? b : a;
    };
    QStringList parts;
    // With address1 "1 Main Rd", address3 "Unit 4", city "Springfield", zip "1234" and the rest
    // empty, the pairs shrink to their one set half and the result is "1 Main Rd  Unit 4
    // Springfield  1234".
    for (const QString& part : {address1, pair(address2, address3), pair(city, state), pair(countryCode, zip)}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QStringLiteral("  "));
}

QString cashierName(const User& cashier)
{
    return cashier.fname.value_or(QStringLiteral("Unknown Cashier")) + QLatin1Char(' ')
        + cashier.sname.value_or(QString());
}

QString contactName(const Community& customer)
{
    // The blank is added even when both names are unset, so the result is then a single blank and
    // not an empty string.
    return customer.fname.value_or(QString()) + QLatin1Char(' ') + customer.sname.value_or(QString());
}

QString twoDecimals(double value)
{
    // Rounded to cents first, so that a tiny negative value never prints as "-0.00".
    double cents = std::round(value * 100) / 100;
    // Negative zero compares equal to 0, and assigning plain 0 drops its sign: -0.004 gives
    // round(-0.4) = -0.0, which then prints as "0.00".
    if (cents == 0)
        cents = 0;
    return QString::number(cents, 'f', 2);
}

} // namespace document_lookups
