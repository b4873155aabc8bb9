/*
 * Gathers what a promotion sheet prints. The company is found from the promotion and a site from
 * the company, whose logo is then awaited; customer names, location names and product rows are
 * read after that wait. namesListed turns guid lists into names, while products are looked up one
 * by one through the product bloc. Missing names are replaced by "Unknown" texts, so a row is kept
 * even when its product is gone.
 */
#include "output/pdfs/data/promotion_data.h"

#include "blocs/community_bloc.h"
#include "blocs/company_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/site_bloc.h"
#include "models/community.h"
#include "models/company.h"
#include "models/site.h"
#include "output/pdfs/data/document_lookups.h"
#include "output/pdfs/data/logo_fetcher.h"
#include "rules/payment_money.h"

#include <QSet>

using namespace document_lookups;

namespace {

// The names of the box's records whose guid is listed, in the box's order (a guid listed twice
// gives one name; one not in the box gives none).
template<class T> QStringList namesListed(Box* box, const std::optional<QStringList>& guids, const QString& fallback)
{
    QStringList names;
    if (!box || !guids || guids->isEmpty())
        return names;
    // The set lets a single pass over the box test each record's guid without searching the list
    // again.
    const QSet<QString> wanted(guids->begin(), guids->end());
    box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        const auto typed = std::dynamic_pointer_cast<T>(record);
        if (typed && typed->guid && wanted.contains(*typed->guid))
            names << typed->name.value_or(fallback);
    });
    return names;
}

} // namespace

QCoro::Task<PromotionDTO> preparePromotionData(Promotion promotion,
    std::vector<std::shared_ptr<PromotionProduct>> promotionProducts, const SiteBloc& siteBloc,
    const CompanyBloc& companyBloc, const ProductBloc& productBloc, const CommunityBloc& communityBloc, QString summary,
    LogoFetcher* logos)
{
    const auto company = firstWhere<Company>(companyBloc.companyBox(), &Company::guid, promotion.cguid);
    // The logo comes from the first site in box order that belongs to the company, not from the
    // sites listed in the promotion's `sguids`. The company must therefore be looked up first.
    const auto site = firstWhere<Site>(siteBloc.siteBox(), &Site::cguid, company->guid);
    std::optional<QByteArray> logo = co_await fetchSiteLogo(site, logos ? logos : &LogoFetcher::shared());

    PromotionDTO dto;
    dto.guid = promotion.guid.value_or(QString());
    dto.companyName = company->name.value_or(QStringLiteral("Unknown Company"));
    dto.logo = std::move(logo);
    dto.name = promotion.name.value_or(QStringLiteral("Unknown Promotion"));
    dto.summary = std::move(summary);
    dto.discountValue = promotion.discountValue.value_or(0);
    dto.couponCode = promotion.couponCode.value_or(QString());
    // An invalid date leaves the optional unset, so readers can test for presence alone.
    if (promotion.startDate.isValid())
        dto.startDate = promotion.startDate;
    if (promotion.endDate.isValid())
        dto.endDate = promotion.endDate;
    dto.customers = namesListed<Community>(
        communityBloc.communityBox(), promotion.internalLinks, QStringLiteral("Unknown Customer"));
    dto.locations = namesListed<Site>(siteBloc.siteBox(), promotion.sguids, QStringLiteral("Unknown Location"));
    dto.products.reserve(promotionProducts.size());
    for (const auto& rule : promotionProducts) {
        // The result can be null, so each field below tests it; a missing product still gives a
        // row, with a price of 0.
        const auto product = productBloc.productByGuid(rule->productGuid);
        PromotionProductDTO row;
        row.productName = product && product->name ? *product->name : QStringLiteral("Unknown Product");
        row.sku = product && product->sku ? *product->sku : QStringLiteral("Unknown SKU");
        row.sell = product ? product->sell.value_or(0) : 0;
        row.discount = rule->discountPercentage.value_or(0);
        // The discount is worked out in full and only the result is brought to cents: 19.99 less
        // 15 percent is 16.9915, which becomes 1699 cents and then 16.99.
        row.newSell = money::amount(money::cents(row.sell - row.sell * row.discount / 100));
        dto.products.push_back(std::move(row));
    }
    co_return dto;
}
