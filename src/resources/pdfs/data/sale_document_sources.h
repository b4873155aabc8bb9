#pragma once

class Box;
class GeneralSettingBloc;
class LogoFetcher;
class Store;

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

    // The open boxes of the store, by their names.
    static SaleDocumentSources fromStore(
        const Store& store, const GeneralSettingBloc* generalSettings, LogoFetcher& logos);
};
