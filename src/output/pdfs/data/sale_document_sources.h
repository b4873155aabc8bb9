#pragma once

class BasketBloc;
class Box;
class CommunityBloc;
class GeneralSettingBloc;
class LogoFetcher;
class ProductBloc;
class ServiceRegistry;
class Store;
class TenderBloc;

// The boxes the sale documents read (first match in box order, never written) and the two
// services they ask: the setting test and the logo fetch.
struct SaleDocumentSources
{
    Box* siteBox = nullptr;
    Box* userBox = nullptr;
    Box* companyBox = nullptr;
    Box* productBox = nullptr;
    Box* communityBox = nullptr;
    Box* receiptLineBox = nullptr;
    Box* tenderBox = nullptr;
    Box* tenderTypeBox = nullptr;
    Box* basketLineBox = nullptr;
    const GeneralSettingBloc* generalSettings = nullptr;
    LogoFetcher* logos = nullptr;
    // The services' indexes: a sale's lines, its products, tenders and customer are looked up, never
    // walked for. Without them the boxes above are walked.
    const BasketBloc* baskets = nullptr;
    const ProductBloc* products = nullptr;
    const TenderBloc* tenders = nullptr;
    const CommunityBloc* communities = nullptr;

    // The open boxes of the store, by their names.
    static SaleDocumentSources fromStore(
        const Store& store, const GeneralSettingBloc* generalSettings, LogoFetcher& logos);
    // The same, with the indexes of the services registered (those that are not stay null).
    static SaleDocumentSources fromServices(const Store& store, ServiceRegistry& services, LogoFetcher& logos);
};
