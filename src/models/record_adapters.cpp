#include "models/record_adapters.h"

#include "models/brand.h"
#include "models/product.h"
#include "models/product_tag.h"
#include "models/product_tag_join.h"
#include "models/v_category.h"
#include "store/adapter_registry.h"

#include <memory>

namespace {

using AdapterFactory = std::shared_ptr<const TypeAdapter> (*)();

template<class A> std::shared_ptr<const TypeAdapter> make()
{
    return std::make_shared<const A>();
}

struct RecordTypeRow
{
    int typeId;
    const char* box;
    // Null until the record type exists.
    AdapterFactory adapter;
};

// Registration order, which is also the order in which start-up opens (and recovery deletes) the boxes.
// The typeIds are stored with every record, so they are part of the file format.
constexpr RecordTypeRow recordTypes[] = {
    {4, "companyBox", nullptr},
    {0, "siteBox", nullptr},
    {1, "userBox", nullptr},
    {2, "communityBox", nullptr},
    {3, "productBox", make<ProductAdapter>},
    {5, "categoryBox", make<VCategoryAdapter>},
    {6, "brandBox", make<BrandAdapter>},
    {7, "productTagBox", make<ProductTagAdapter>},
    {8, "tenderBox", nullptr},
    {18, "tenderTypeBox", nullptr},
    {9, "basketBox", nullptr},
    {10, "basketLineBox", nullptr},
    {14, "productVariantAttributeJoinBox", nullptr},
    {11, "attributeBox", nullptr},
    {12, "attributeLineBox", nullptr},
    {13, "compositeBox", nullptr},
    {15, "taxTypeBox", nullptr},
    {16, "snsProfileBox", nullptr},
    {17, "cashUpBox", nullptr},
    {19, "cashUpLineBox", nullptr},
    {20, "stockTakeBox", nullptr},
    {21, "stockTakeLineBox", nullptr},
    {22, "supplierOrderBox", nullptr},
    {23, "supplierOrderLineBox", nullptr},
    {24, "checkSumBox", nullptr},
    {25, "productTagJoinBox", make<ProductTagJoinAdapter>},
    {26, "roleBox", nullptr},
    {27, "permissionBox", nullptr},
    {28, "roleBuiltBox", nullptr},
    {29, "userPermissionBox", nullptr},
    {30, "onhandBox", nullptr},
    {37, "currencyBox", nullptr},
    {38, "imageBox", nullptr},
    {39, "localConfigBox", nullptr},
    {40, "receiptPrinterBox", nullptr},
    {41, "receiptLineBox", nullptr},
    {42, "barcodeBox", nullptr},
    {43, "generalSettingBox", nullptr},
    {44, "adviseBox", nullptr},
    {45, "promotionBox", nullptr},
    {46, "promotionProductBox", nullptr},
    {48, "deviceBox", nullptr},
};

} // namespace

void registerRecordAdapters(AdapterRegistry& registry)
{
    for (const RecordTypeRow& row : recordTypes) {
        if (!row.adapter)
            continue;
        std::shared_ptr<const TypeAdapter> adapter = row.adapter();
        if (adapter->typeId() != row.typeId)
            qFatal("%s has typeId %d, its box row says %d", qPrintable(adapter->recordClassName()), adapter->typeId(),
                row.typeId);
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

QString recordBoxName(int typeId)
{
    for (const RecordTypeRow& row : recordTypes) {
        if (row.typeId == typeId)
            return QString::fromLatin1(row.box);
    }
    return {};
}
