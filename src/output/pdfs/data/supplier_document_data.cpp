/*
 * Turns one supplier record and its lines into the print data of an order, a receipt, a return or
 * a transfer. A constant table row per document says which parties are looked up, which fallback
 * texts apply, whether delivery details are filled in and whose logo is fetched. One shared
 * coroutine follows that row, reads the boxes, sums the lines in cents and waits for the logo
 * last. The public functions pick the kind, move the shared part into their own type and copy the
 * party and delivery fields which that type has.
 */
#include "output/pdfs/data/supplier_document_data.h"

#include "blocs/community_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/site_bloc.h"
#include "models/community.h"
#include "models/site.h"
#include "output/pdfs/data/document_lookups.h"
#include "output/pdfs/data/logo_fetcher.h"
#include "rules/payment_money.h"

using namespace document_lookups;

namespace {

// A new kind needs both a row and a case in rowOf: whatever the switch does not return for ends up
// with the transfer row.
enum class Kind { order, receipt, supplierReturn, transfer };
// `sendingLocation` needs looksUpSending in the same row, since gather fills `sending` under that
// flag alone and would otherwise pass a null site to the logo fetch.
enum class LogoFrom { documentSite, sendingLocation };

// What tells the four documents apart; everything else is shared.
struct KindRow
{
    // Takes effect only with a community bloc; without one the supplier fields stay empty and the
    // fallback is not used either.
    bool looksUpSupplier;
    const char* supplierFallback;
    bool looksUpReceiving;
    const char* receivingFallback;
    bool looksUpSending;
    const char* sendingFallback;
    // Set for the order and the return, the two results with delivery fields to copy into.
    bool hasDelivery;
    LogoFrom logoFrom;
};

// The rows are static constants, so the reference gather holds stays valid across its wait.
const KindRow& rowOf(Kind kind)
{
    // Values go by position: supplier flag and text, receiving flag and text, sending flag and
    // text, delivery, logo. Two swapped pairs would still compile.
    static const KindRow order {true, "", false, "", false, "", true, LogoFrom::documentSite};
    static const KindRow receipt {
        true, "Unknown Supplier", true, "Unknown Location", false, "", false, LogoFrom::documentSite};
    static const KindRow supplierReturn {
        true, "Unknown Supplier", false, "", true, "Unknown Site", true, LogoFrom::sendingLocation};
    static const KindRow transfer {
        false, "", true, "Unknown Location", true, "Unknown Location", false, LogoFrom::documentSite};
    switch (kind) {
    case Kind::order:
        return order;
    case Kind::receipt:
        return receipt;
    case Kind::supplierReturn:
        return supplierReturn;
    case Kind::transfer:
        break;
    }
    return transfer;
}

// Everything any of the four documents prints, gathered the one way.
struct Gathered
{
    // withCommon moves this part out; the fields below stay readable for the public function that
    // copies them.
    SupplierDocumentDTO common;
    QString supplierName;
    QString supplierTaxReference;
    QString receivingLocationName;
    QString sendingLocationName;
    QString deliveryAddress;
    // Empty when the kind has no delivery or the record's date is not valid.
    std::optional<QDateTime> deliveryDate;
};

// The fallback replaces an absent value only. A value that is present but empty passes through
// unchanged, unlike the product name in gather, which is also tested for blanks.
QString text(const std::optional<QString>& value, const char* fallback = "")
{
    return value.value_or(QString::fromUtf8(fallback));
}

// The record and the line list come by value, so the coroutine owns them while it is suspended.
// The blocs are borrowed and read before the wait.
QCoro::Task<Gathered> gather(Kind kind, SupplierOrder document, std::vector<std::shared_ptr<SupplierOrderLine>> lines,
    const CommunityBloc* communityBloc, const ProductBloc& productBloc, const SiteBloc& siteBloc, LogoFetcher* logos)
{
    const KindRow& row = rowOf(kind);
    Gathered out;

    // Parties: the first match in box order; none only brings in the fallback text.
    if (row.looksUpSupplier && communityBloc) {
        // The result is dereferenced at once, so this relies on firstWhere giving an empty record,
        // not null, when nothing matches. The site lookups below rely on the same.
        const auto supplier
            = firstWhere<Community>(communityBloc->communityBox(), &Community::guid, document.supplierGuid);
        out.supplierName = text(supplier->name, row.supplierFallback);
        out.supplierTaxReference = text(supplier->taxReference);
    }
    // Declared outside the branch because the choice of logo site at the end needs it too.
    std::shared_ptr<Site> sending;
    if (row.looksUpSending) {
        sending = firstWhere<Site>(siteBloc.siteBox(), &Site::guid, document.sendingLocationGuid);
        out.sendingLocationName = text(sending->name, row.sendingFallback);
    }
    if (row.looksUpReceiving) {
        const auto receiving = firstWhere<Site>(siteBloc.siteBox(), &Site::guid, document.receivingLocationGuid);
        out.receivingLocationName = text(receiving->name, row.receivingFallback);
    }

    // Lines, and their sums in cents.
    SupplierDocumentDTO& dto = out.common;
    // Whole cents keep rounding errors out of the sums. A line with cost 10.01 and VAT 1.50 adds
    // 1001 and 150, and its including price is 1151 cents, or 11.51.
    qint64 excl = 0;
    qint64 vat = 0;
    dto.lines.reserve(lines.size());
    for (const auto& line : lines) {
        const auto product = productBloc.productByGuid(line->productGuid);
        const qint64 lineExcl = money::cents(line->cost);
        const qint64 lineVat = money::cents(line->vat);
        // Gone, or never named: an empty name prints as no line at all.
        const bool named = product && product->name && !product->name->trimmed().isEmpty();
        // Cost and VAT go in as stored, while the including price is built from the rounded cents.
        dto.lines.push_back({named ? *product->name : QStringLiteral("Unknown Product"), line->qty.value_or(0),
            line->cost.value_or(0), line->vat.value_or(0), money::amount(lineExcl + lineVat)});
        excl += lineExcl;
        vat += lineVat;
    }
    dto.excl = money::amount(excl);
    dto.vat = money::amount(vat);
    // Equals the sum of the rows' including prices, because those are made from the same lineExcl
    // and lineVat.
    dto.incl = money::amount(excl + vat);

    if (row.hasDelivery) {
        out.deliveryAddress
            = joinAddressParts(text(document.address1), text(document.address2), text(document.address3),
                text(document.city), text(document.state), text(document.countryCode), text(document.zip));
        if (document.deliveryDate.isValid())
            out.deliveryDate = document.deliveryDate;
    }

    // The document's own site supplies the store name and its tax and registration numbers, even
    // for a return, whose logo comes from the sending location.
    const auto site = firstWhere<Site>(siteBloc.siteBox(), &Site::guid, document.sguid);
    dto.guid = text(document.guid);
    dto.documentNumber = text(document.name);
    dto.storeName = text(site->name, "Unknown Store");
    dto.taxNumber = text(site->taxNumber);
    dto.registrationNumber = text(site->registrationNumber);
    dto.reference = text(document.docNumber);
    dto.note = text(document.note);
    dto.orderDate = document.createdAt.isValid() ? document.createdAt : QDateTime::currentDateTime();

    // The only wait, once everything else has been read.
    const auto logoSite = row.logoFrom == LogoFrom::sendingLocation ? sending : site;
    dto.logo = co_await fetchSiteLogo(logoSite, logos ? logos : &LogoFetcher::shared());
    co_return out;
}

// Call this once per Gathered, as it leaves `common` moved from. The cast selects the base class
// assignment, so the fields that the derived type adds keep their defaults until the caller sets
// them.
template<class Dto> Dto withCommon(Gathered& gathered)
{
    Dto dto;
    static_cast<SupplierDocumentDTO&>(dto) = std::move(gathered.common);
    return dto;
}

} // namespace

// The bloc is a reference here but travels on as a pointer, because the transfer has none to give.
QCoro::Task<SupplierOrderDTO> prepareSupplierOrderData(SupplierOrder document,
    std::vector<std::shared_ptr<SupplierOrderLine>> lines, const CommunityBloc& communityBloc,
    const ProductBloc& productBloc, const SiteBloc& siteBloc, LogoFetcher* logos)
{
    Gathered gathered = co_await gather(
        Kind::order, std::move(document), std::move(lines), &communityBloc, productBloc, siteBloc, logos);
    auto dto = withCommon<SupplierOrderDTO>(gathered);
    dto.supplierName = gathered.supplierName;
    dto.supplierTaxReference = gathered.supplierTaxReference;
    dto.deliveryAddress = gathered.deliveryAddress;
    dto.deliveryDate = gathered.deliveryDate;
    co_return dto;
}

// Copies neither a sending location nor delivery details: the receipt row has both switched off,
// so they would be empty.
QCoro::Task<StockReceiptDTO> prepareStockReceiptData(SupplierOrder document,
    std::vector<std::shared_ptr<SupplierOrderLine>> lines, const CommunityBloc& communityBloc,
    const ProductBloc& productBloc, const SiteBloc& siteBloc, LogoFetcher* logos)
{
    Gathered gathered = co_await gather(
        Kind::receipt, std::move(document), std::move(lines), &communityBloc, productBloc, siteBloc, logos);
    auto dto = withCommon<StockReceiptDTO>(gathered);
    dto.supplierName = gathered.supplierName;
    dto.supplierTaxReference = gathered.supplierTaxReference;
    dto.receivingLocationName = gathered.receivingLocationName;
    co_return dto;
}

// Takes both the supplier and the sending location, which is the site whose logo is printed.
QCoro::Task<SupplierReturnDTO> prepareSupplierReturnData(SupplierOrder document,
    std::vector<std::shared_ptr<SupplierOrderLine>> lines, const CommunityBloc& communityBloc,
    const ProductBloc& productBloc, const SiteBloc& siteBloc, LogoFetcher* logos)
{
    Gathered gathered = co_await gather(
        Kind::supplierReturn, std::move(document), std::move(lines), &communityBloc, productBloc, siteBloc, logos);
    auto dto = withCommon<SupplierReturnDTO>(gathered);
    dto.supplierName = gathered.supplierName;
    dto.supplierTaxReference = gathered.supplierTaxReference;
    dto.sendingLocationName = gathered.sendingLocationName;
    dto.deliveryAddress = gathered.deliveryAddress;
    dto.deliveryDate = gathered.deliveryDate;
    co_return dto;
}

// Passes null for the community bloc, which gather accepts; the transfer row asks for no supplier,
// so both parties are sites.
QCoro::Task<StockTransferDTO> prepareStockTransferData(SupplierOrder document,
    std::vector<std::shared_ptr<SupplierOrderLine>> lines, const ProductBloc& productBloc, const SiteBloc& siteBloc,
    LogoFetcher* logos)
{
    Gathered gathered
        = co_await gather(Kind::transfer, std::move(document), std::move(lines), nullptr, productBloc, siteBloc, logos);
    auto dto = withCommon<StockTransferDTO>(gathered);
    dto.sendingLocationName = gathered.sendingLocationName;
    dto.receivingLocationName = gathered.receivingLocationName;
    co_return dto;
}
