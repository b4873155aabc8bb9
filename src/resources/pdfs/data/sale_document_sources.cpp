/*
 * Fills the struct by position: the box names must follow the field order, because a swap of two
 * Box pointers would still compile. The pointers are borrowed and must outlive the result.
 */
#include "resources/pdfs/data/sale_document_sources.h"

#include "store/store.h"

SaleDocumentSources SaleDocumentSources::fromStore(
    const Store& store, const GeneralSettingBloc* generalSettings, LogoFetcher& logos)
{
    const auto box = [&](const char* name) { return store.box(QString::fromLatin1(name)); };
    return {box("siteBox"), box("userBox"), box("companyBox"), box("productBox"), box("communityBox"),
        box("receiptLineBox"), box("tenderBox"), box("tenderTypeBox"), box("basketLineBox"), generalSettings, &logos};
}
