// The named list reads of HttpUtility: each is one row of the read table and its record type.
#include "backend/http_utility.h"

#include "models/advise.h"
#include "models/attribute.h"
#include "models/attribute_line.h"
#include "models/barcode.h"
#include "models/basket.h"
#include "models/basket_line.h"
#include "models/brand.h"
#include "models/cash_up.h"
#include "models/cash_up_line.h"
#include "models/check_sum.h"
#include "models/community.h"
#include "models/composite.h"
#include "models/general_setting.h"
#include "models/onhand.h"
#include "models/permission.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/product_variant_attribute.h"
#include "models/promotion.h"
#include "models/promotion_product.h"
#include "models/receipt_line.h"
#include "models/role.h"
#include "models/role_built.h"
#include "models/site.h"
#include "models/stock_take.h"
#include "models/stock_take_line.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"
#include "models/tender.h"
#include "models/tender_type.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "models/v_category.h"
#include "models/v_image.h"

// The ReadId picks the read and the template argument picks the record type, so the two must be
// chosen as a pair. Like the other methods here, this is no coroutine: it hands back the task it
// gets from getList.
QCoro::Task<std::vector<std::shared_ptr<Product>>> HttpUtility::getProducts(QString cguid, QString sguid)
{
    // The ids are a positional list, cguid before sguid. Both are plain strings, so the compiler
    // would not notice a swap.
    return getList<Product>(ReadId::products, {cguid, sguid});
}

// Names the same ReadId and the same ids as getProducts; the two must stay in step. Only since is
// added, and it travels beside the ids, not in their list.
QCoro::Task<std::vector<std::shared_ptr<Product>>> HttpUtility::getCheckSumProducts(
    QString cguid, QString sguid, QString since)
{
    // The text is passed on without being parsed or checked here. sinceText gives the form meant
    // for change reads, such as "2024-05-01 10:20:30".
    return getChanges<Product>(ReadId::products, {cguid, sguid}, since);
}

// Needs cguid alone, where the product read also takes sguid.
QCoro::Task<std::vector<std::shared_ptr<VCategory>>> HttpUtility::getCategories(QString cguid)
{
    return getList<VCategory>(ReadId::categories, {cguid});
}

QCoro::Task<std::vector<std::shared_ptr<VCategory>>> HttpUtility::getCheckSumCategories(QString cguid, QString since)
{
    return getChanges<VCategory>(ReadId::categories, {cguid}, since);
}

QCoro::Task<std::vector<std::shared_ptr<Brand>>> HttpUtility::getBrands(QString cguid)
{
    return getList<Brand>(ReadId::brands, {cguid});
}

QCoro::Task<std::vector<std::shared_ptr<Brand>>> HttpUtility::getCheckSumBrands(QString cguid, QString since)
{
    // Goes through getChanges with the ReadId of the full read; there is no separate id for the
    // changes.
    return getChanges<Brand>(ReadId::brands, {cguid}, since);
}

QCoro::Task<std::vector<std::shared_ptr<ProductTag>>> HttpUtility::getProductTags(QString cguid)
{
    return getList<ProductTag>(ReadId::productTags, {cguid});
}

QCoro::Task<std::vector<std::shared_ptr<ProductTag>>> HttpUtility::getCheckSumProductTags(QString cguid, QString since)
{
    return getChanges<ProductTag>(ReadId::productTags, {cguid}, since);
}

// Has no counterpart taking since, so a refresh reads the whole list again. The same holds for
// sites, permissions and roles.
QCoro::Task<std::vector<std::shared_ptr<User>>> HttpUtility::getUsers(QString cguid)
{
    return getList<User>(ReadId::users, {cguid});
}

QCoro::Task<std::vector<std::shared_ptr<Site>>> HttpUtility::getSites(QString cguid)
{
    return getList<Site>(ReadId::sites, {cguid});
}

// Keyed by uguid, so a caller that needs the permissions of several users makes one call for each.
QCoro::Task<std::vector<std::shared_ptr<UserPermission>>> HttpUtility::getUserPermissions(QString uguid)
{
    return getList<UserPermission>(ReadId::userPermissions, {uguid});
}

QCoro::Task<std::vector<std::shared_ptr<Permission>>> HttpUtility::getPermissions()
{
    // This read takes no ids, but the empty list is still passed to fill the argument.
    return getList<Permission>(ReadId::permissions, {});
}

// Keyed by sguid, although getUsers takes cguid; the two keys are not interchangeable.
QCoro::Task<std::vector<std::shared_ptr<Role>>> HttpUtility::getRoles(QString sguid)
{
    return getList<Role>(ReadId::roles, {sguid});
}

// Takes an rguid, so it is called once for each role of interest.
QCoro::Task<std::vector<std::shared_ptr<RoleBuilt>>> HttpUtility::getRolesBuilt(QString rguid)
{
    return getList<RoleBuilt>(ReadId::rolesBuilt, {rguid});
}

// In spite of the similar name this is not one of the getCheckSum... change reads: it goes through
// getList and takes no since.
QCoro::Task<std::vector<std::shared_ptr<CheckSum>>> HttpUtility::getCompanyCheckSum(QString cguid)
{
    return getList<CheckSum>(ReadId::companyCheckSum, {cguid});
}

// Yields the same record type as the company read, so only the ReadId and the key tell the two
// apart.
QCoro::Task<std::vector<std::shared_ptr<CheckSum>>> HttpUtility::getSiteCheckSum(QString sguid)
{
    return getList<CheckSum>(ReadId::siteCheckSum, {sguid});
}

QCoro::Task<std::vector<std::shared_ptr<TenderType>>> HttpUtility::getTenderTypes(QString cguid)
{
    return getList<TenderType>(ReadId::tenderTypes, {cguid});
}

// The main product's id is the only key, so each call covers one main product.
QCoro::Task<std::vector<std::shared_ptr<Composite>>> HttpUtility::getCompositeProducts(QString mainProductId)
{
    return getList<Composite>(ReadId::compositeProducts, {mainProductId});
}

QCoro::Task<std::vector<std::shared_ptr<ProductVariantAttributeJoin>>> HttpUtility::getVariantJoins(QString cguid)
{
    return getList<ProductVariantAttributeJoin>(ReadId::variantJoins, {cguid});
}

// Shares ReadId::variantJoins with the full read, and both must return the same join type.
QCoro::Task<std::vector<std::shared_ptr<ProductVariantAttributeJoin>>> HttpUtility::getCheckSumVariantJoins(
    QString cguid, QString since)
{
    return getChanges<ProductVariantAttributeJoin>(ReadId::variantJoins, {cguid}, since);
}

QCoro::Task<std::vector<std::shared_ptr<Attribute>>> HttpUtility::getAttributes(QString cguid)
{
    return getList<Attribute>(ReadId::attributes, {cguid});
}

QCoro::Task<std::vector<std::shared_ptr<Attribute>>> HttpUtility::getCheckSumAttributes(QString cguid, QString since)
{
    return getChanges<Attribute>(ReadId::attributes, {cguid}, since);
}

QCoro::Task<std::vector<std::shared_ptr<AttributeLine>>> HttpUtility::getAttributeLines(QString cguid)
{
    return getList<AttributeLine>(ReadId::attributeLines, {cguid});
}

// The lines have a change read of their own; asking for changed attributes does not fetch changed
// lines.
QCoro::Task<std::vector<std::shared_ptr<AttributeLine>>> HttpUtility::getCheckSumAttributeLines(
    QString cguid, QString since)
{
    return getChanges<AttributeLine>(ReadId::attributeLines, {cguid}, since);
}

QCoro::Task<std::vector<std::shared_ptr<Community>>> HttpUtility::getCommunities(QString cguid)
{
    return getList<Community>(ReadId::communities, {cguid});
}

QCoro::Task<std::vector<std::shared_ptr<Community>>> HttpUtility::getCheckSumCommunities(QString cguid, QString since)
{
    return getChanges<Community>(ReadId::communities, {cguid}, since);
}

QCoro::Task<std::vector<std::shared_ptr<Barcode>>> HttpUtility::getBarcodes(QString cguid)
{
    return getList<Barcode>(ReadId::barcodes, {cguid});
}

// The second id is the image type, not an sguid as in getProducts. Its place in the list matters,
// since it is a string like the first.
QCoro::Task<std::vector<std::shared_ptr<VImage>>> HttpUtility::getImages(QString cguid, QString type)
{
    return getList<VImage>(ReadId::images, {cguid, type});
}

QCoro::Task<std::vector<std::shared_ptr<Promotion>>> HttpUtility::getPromotions(QString cguid)
{
    return getList<Promotion>(ReadId::promotions, {cguid});
}

// Keyed by sguid while getPromotions is keyed by cguid, so a caller that wants promotions with
// their products needs both.
QCoro::Task<std::vector<std::shared_ptr<PromotionProduct>>> HttpUtility::getPromotionProducts(QString sguid)
{
    return getList<PromotionProduct>(ReadId::promotionProducts, {sguid});
}

QCoro::Task<std::vector<std::shared_ptr<GeneralSetting>>> HttpUtility::getGeneralSettings(QString cguid, QString sguid)
{
    // Same key order as the product read: cguid first, then sguid.
    return getList<GeneralSetting>(ReadId::generalSettings, {cguid, sguid});
}

QCoro::Task<std::vector<std::shared_ptr<ReceiptLine>>> HttpUtility::getReceiptLine(QString sguid)
{
    return getList<ReceiptLine>(ReadId::receiptLines, {sguid});
}

QCoro::Task<std::vector<std::shared_ptr<Onhand>>> HttpUtility::getOnhand(QString sguid)
{
    return getList<Onhand>(ReadId::onhand, {sguid});
}

// The stock read and its changes are keyed by sguid alone, unlike the cguid-keyed catalogue lists
// such as brands.
QCoro::Task<std::vector<std::shared_ptr<Onhand>>> HttpUtility::getCheckSumOnhand(QString sguid, QString since)
{
    return getChanges<Onhand>(ReadId::onhand, {sguid}, since);
}

QCoro::Task<std::vector<std::shared_ptr<Tender>>> HttpUtility::getTenders(QString sguid)
{
    return getList<Tender>(ReadId::tenders, {sguid});
}

QCoro::Task<std::vector<std::shared_ptr<Tender>>> HttpUtility::getCheckSumTenders(QString sguid, QString since)
{
    return getChanges<Tender>(ReadId::tenders, {sguid}, since);
}

QCoro::Task<std::vector<std::shared_ptr<Basket>>> HttpUtility::getBaskets(QString sguid)
{
    return getList<Basket>(ReadId::baskets, {sguid});
}

QCoro::Task<std::vector<std::shared_ptr<Basket>>> HttpUtility::getCheckSumBaskets(QString sguid, QString since)
{
    return getChanges<Basket>(ReadId::baskets, {sguid}, since);
}

// Lines are read whole, one basket at a time, and have no since variant. After getCheckSumBaskets
// a caller reads the lines again for each basket it needs.
QCoro::Task<std::vector<std::shared_ptr<BasketLine>>> HttpUtility::getBasketLines(QString basketGuid)
{
    return getList<BasketLine>(ReadId::basketLines, {basketGuid});
}

QCoro::Task<std::vector<std::shared_ptr<CashUp>>> HttpUtility::getCashups(QString sguid)
{
    return getList<CashUp>(ReadId::cashups, {sguid});
}

QCoro::Task<std::vector<std::shared_ptr<CashUp>>> HttpUtility::getCheckSumCashups(QString sguid, QString since)
{
    return getChanges<CashUp>(ReadId::cashups, {sguid}, since);
}

// Takes the guid of one cash-up, not the sguid used to list them.
QCoro::Task<std::vector<std::shared_ptr<CashUpLine>>> HttpUtility::getCashupLines(QString cashupGuid)
{
    return getList<CashUpLine>(ReadId::cashupLines, {cashupGuid});
}

QCoro::Task<std::vector<std::shared_ptr<StockTake>>> HttpUtility::getStocktakes(QString sguid)
{
    return getList<StockTake>(ReadId::stocktakes, {sguid});
}

QCoro::Task<std::vector<std::shared_ptr<StockTake>>> HttpUtility::getCheckSumStocktakes(QString sguid, QString since)
{
    return getChanges<StockTake>(ReadId::stocktakes, {sguid}, since);
}

// As with baskets and cash-ups, only the parent list has a change read; the lines come whole for
// one stock take.
QCoro::Task<std::vector<std::shared_ptr<StockTakeLine>>> HttpUtility::getStocktakeLines(QString stocktakeguid)
{
    return getList<StockTakeLine>(ReadId::stocktakeLines, {stocktakeguid});
}

QCoro::Task<std::vector<std::shared_ptr<SupplierOrder>>> HttpUtility::getOrders(QString sguid)
{
    return getList<SupplierOrder>(ReadId::orders, {sguid});
}

QCoro::Task<std::vector<std::shared_ptr<SupplierOrder>>> HttpUtility::getCheckSumOrders(QString sguid, QString since)
{
    return getChanges<SupplierOrder>(ReadId::orders, {sguid}, since);
}

// Returns the same record type as getOrders but uses its own ReadId. getCheckSumOrders covers
// ReadId::orders only, so this list has no change read.
QCoro::Task<std::vector<std::shared_ptr<SupplierOrder>>> HttpUtility::getOrdersReceived(QString sguid)
{
    return getList<SupplierOrder>(ReadId::ordersReceived, {sguid});
}

// Works from one order's guid, whichever of the two order lists that order came from.
QCoro::Task<std::vector<std::shared_ptr<SupplierOrderLine>>> HttpUtility::getOrderLines(QString orderGuid)
{
    return getList<SupplierOrderLine>(ReadId::orderLines, {orderGuid});
}

QCoro::Task<std::vector<std::shared_ptr<Advise>>> HttpUtility::getAdvises(QString mid, QString tid)
{
    // Both ids are needed, mid first; neither stands in for the cguid or sguid of the other reads.
    return getList<Advise>(ReadId::advises, {mid, tid});
}
