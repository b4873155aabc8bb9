/*
 * Ties each record type's typeId, box name and adapter factory together in one constant table, and
 * works entirely from that table. Registration walks the rows from top to bottom, builds each
 * row's adapter, checks it against the row and hands it to the registry. The two name functions
 * read the same rows, so box order and registration order cannot drift apart. The table is fixed
 * at compile time and is the only thing the functions share.
 */
#include "models/record_adapters.h"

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
#include "models/company.h"
#include "models/composite.h"
#include "models/currency.h"
#include "models/device.h"
#include "models/general_setting.h"
#include "models/onhand.h"
#include "models/permission.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/product_tag_join.h"
#include "models/product_variant_attribute.h"
#include "models/promotion.h"
#include "models/promotion_product.h"
#include "models/receipt_line.h"
#include "models/receipt_printer.h"
#include "models/role.h"
#include "models/role_built.h"
#include "models/site.h"
#include "models/sns_profile.h"
#include "models/stock_take.h"
#include "models/stock_take_line.h"
#include "models/supplier_order.h"
#include "models/supplier_order_line.h"
#include "models/tax_type.h"
#include "models/tender.h"
#include "models/tender_type.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "models/v_category.h"
#include "models/v_image.h"
#include "models/v_local_config.h"
#include "store/adapter_registry.h"

#include <memory>

namespace {

using AdapterFactory = std::shared_ptr<const TypeAdapter> (*)();

// Gives each adapter class a function of one common signature, so that its address fits the
// table's factory column. The adapter is made when the function is called, not when the table is
// set up, which lets the table stay constexpr.
template<class A> std::shared_ptr<const TypeAdapter> make()
{
    return std::make_shared<const A>();
}

// Holds only an int and plain pointers, because a QString or shared_ptr member would keep the
// table from being constexpr.
struct RecordTypeRow
{
    // Must equal what the adapter's own typeId() returns; registration stops the program when they
    // differ.
    int typeId;
    // A Latin-1 literal, turned into a QString each time a name is asked for.
    const char* box;
    // Null until the record type exists.
    AdapterFactory adapter;
};

// Registration order, which is also the order in which start-up opens (and recovery deletes) the boxes.
// The typeIds are stored with every record, so they are part of the file format.
constexpr RecordTypeRow recordTypes[] = {
    {4, "companyBox", make<CompanyAdapter>},
    {0, "siteBox", make<SiteAdapter>},
    {1, "userBox", make<UserAdapter>},
    {2, "communityBox", make<CommunityAdapter>},
    {3, "productBox", make<ProductAdapter>},
    {5, "categoryBox", make<VCategoryAdapter>},
    {6, "brandBox", make<BrandAdapter>},
    {7, "productTagBox", make<ProductTagAdapter>},
    {8, "tenderBox", make<TenderAdapter>},
    {18, "tenderTypeBox", make<TenderTypeAdapter>},
    {9, "basketBox", make<BasketAdapter>},
    {10, "basketLineBox", make<BasketLineAdapter>},
    {14, "productVariantAttributeJoinBox", make<ProductVariantAttributeJoinAdapter>},
    {11, "attributeBox", make<AttributeAdapter>},
    {12, "attributeLineBox", make<AttributeLineAdapter>},
    {13, "compositeBox", make<CompositeAdapter>},
    {15, "taxTypeBox", make<TaxTypeAdapter>},
    {16, "snsProfileBox", make<SNSProfileAdapter>},
    {17, "cashUpBox", make<CashUpAdapter>},
    {19, "cashUpLineBox", make<CashUpLineAdapter>},
    {20, "stockTakeBox", make<StockTakeAdapter>},
    {21, "stockTakeLineBox", make<StockTakeLineAdapter>},
    {22, "supplierOrderBox", make<SupplierOrderAdapter>},
    {23, "supplierOrderLineBox", make<SupplierOrderLineAdapter>},
    {24, "checkSumBox", make<CheckSumAdapter>},
    {25, "productTagJoinBox", make<ProductTagJoinAdapter>},
    {26, "roleBox", make<RoleAdapter>},
    {27, "permissionBox", make<PermissionAdapter>},
    {28, "roleBuiltBox", make<RoleBuiltAdapter>},
    {29, "userPermissionBox", make<UserPermissionAdapter>},
    {30, "onhandBox", make<OnhandAdapter>},
    {37, "currencyBox", make<CurrencyAdapter>},
    {38, "imageBox", make<VImageAdapter>},
    {39, "localConfigBox", make<VLocalConfigAdapter>},
    {40, "receiptPrinterBox", make<ReceiptPrinterAdapter>},
    {41, "receiptLineBox", make<ReceiptLineAdapter>},
    {42, "barcodeBox", make<BarcodeAdapter>},
    {43, "generalSettingBox", make<GeneralSettingAdapter>},
    {44, "adviseBox", make<AdviseAdapter>},
    {45, "promotionBox", make<PromotionAdapter>},
    {46, "promotionProductBox", make<PromotionProductAdapter>},
    {48, "deviceBox", make<DeviceAdapter>},
};

} // namespace

// Asks each adapter for its typeId before registering it, so a mismatched row never reaches the
// registry.
void registerRecordAdapters(AdapterRegistry& registry)
{
    for (const RecordTypeRow& row : recordTypes) {
        // A row without a factory registers nothing, yet its box name is still listed and found by
        // the functions below.
        if (!row.adapter)
            continue;
        std::shared_ptr<const TypeAdapter> adapter = row.adapter();
        // The typeId is written down twice, in the adapter and in the row. If the row for
        // "productBox" says 3 and its adapter says 5, qFatal ends the program here, before records
        // can be tied to the wrong box.
        if (adapter->typeId() != row.typeId)
            qFatal("%s has typeId %d, its box row says %d", qPrintable(adapter->recordClassName()), adapter->typeId(),
                row.typeId);
        // The pointer is given away here, so the check above has to come first.
        registry.registerAdapter(std::move(adapter));
    }
}

QStringList recordBoxNames()
{
    QStringList names;
    for (const RecordTypeRow& row : recordTypes)
        names.append(QString::fromLatin1(row.box));
    return names;
}

// Searches by value because typeIds are not row positions: 18 stands in the tenth row and gives
// "tenderTypeBox". Each typeId occurs once, so the first match is the only one.
QString recordBoxName(int typeId)
{
    for (const RecordTypeRow& row : recordTypes) {
        if (row.typeId == typeId)
            return QString::fromLatin1(row.box);
    }
    // Reached for the unused numbers too, such as 31 to 36 and 47.
    return {};
}
