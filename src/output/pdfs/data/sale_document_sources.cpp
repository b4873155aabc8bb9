/*
 * Fills the set of pointers that document gathering reads from. fromStore supplies the boxes, the
 * settings and the logo fetcher; fromServices starts from that and adds the service indexes. The
 * result owns nothing, so the store, services and fetcher must outlive its use, including any wait
 * for a logo.
 */
#include "output/pdfs/data/sale_document_sources.h"

#include "blocs/basket_bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "store/store.h"

SaleDocumentSources SaleDocumentSources::fromStore(
    const Store& store, const GeneralSettingBloc* generalSettings, LogoFetcher& logos)
{
    const auto box = [&](const char* name) { return store.box(QString::fromLatin1(name)); };
    // The values are matched to the fields by position. The boxes share one type, so two swapped
    // entries would still compile and send lookups to the wrong box.
    return {box("siteBox"), box("userBox"), box("companyBox"), box("productBox"), box("communityBox"),
        box("receiptLineBox"), box("tenderBox"), box("tenderTypeBox"), box("basketLineBox"), generalSettings, &logos};
}

SaleDocumentSources SaleDocumentSources::fromServices(const Store& store, ServiceRegistry& services, LogoFetcher& logos)
{
    SaleDocumentSources sources
        = fromStore(store, services.has<GeneralSettingBloc>() ? &services.get<GeneralSettingBloc>() : nullptr, logos);
    if (services.has<BasketBloc>())
        sources.baskets = &services.get<BasketBloc>();
    if (services.has<ProductBloc>())
        sources.products = &services.get<ProductBloc>();
    if (services.has<TenderBloc>())
        sources.tenders = &services.get<TenderBloc>();
    if (services.has<CommunityBloc>())
        sources.communities = &services.get<CommunityBloc>();
    return sources;
}
