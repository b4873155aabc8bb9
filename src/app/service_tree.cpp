#include "app/service_tree.h"

#include "blocs/attribute_bloc.h"
#include "blocs/attribute_line_bloc.h"
#include "blocs/barcode_bloc.h"
#include "blocs/basket_bloc.h"
#include "blocs/brand_bloc.h"
#include "blocs/category_bloc.h"
#include "blocs/check_sum_bloc.h"
#include "blocs/community_bloc.h"
#include "blocs/company_bloc.h"
#include "blocs/currency_bloc.h"
#include "blocs/device_bloc.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/local_config_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/permission_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/product_tag_bloc.h"
#include "blocs/product_tag_join_bloc.h"
#include "blocs/product_variant_attribute_join_bloc.h"
#include "blocs/promotion_bloc.h"
#include "blocs/promotion_product_bloc.h"
#include "blocs/role_bloc.h"
#include "blocs/role_built_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/sns_profile_bloc.h"
#include "blocs/tax_type_bloc.h"
#include "blocs/tender_bloc.h"
#include "blocs/user_bloc.h"
#include "blocs/user_permission_bloc.h"
#include "blocs/v_image_bloc.h"
#include "blocs/variant_bloc.h"

namespace {

using Register = void (*)(ServiceRegistry&);

template<class T> void add(ServiceRegistry& registry)
{
    registry.add<T>();
}

struct ServiceRow
{
    const char* name;
    // Null while the service's class is not built; each arrives as `add<Its Bloc>`.
    Register registerService;
};

// The first entry is the outermost. VUVEZBloc is created with a screen context of its own
// place in the tree; the payment screens make their own, so the tree's is never made in practice.
const ServiceRow kServiceTree[] = {
    {"CompanyBloc", add<CompanyBloc>},
    {"SiteBloc", add<SiteBloc>},
    {"UserBloc", add<UserBloc>},
    {"CommunityBloc", add<CommunityBloc>},
    {"ProductBloc", add<ProductBloc>},
    {"CategoryBloc", add<CategoryBloc>},
    {"BrandBloc", add<BrandBloc>},
    {"ProductTagBloc", add<ProductTagBloc>},
    {"TenderBloc", add<TenderBloc>},
    {"TenderTypeBloc", nullptr},
    {"BasketBloc", add<BasketBloc>},
    {"ProductVariantAttributeJoinBloc", add<ProductVariantAttributeJoinBloc>},
    {"AttributeBloc", add<AttributeBloc>},
    {"AttributeLineBloc", add<AttributeLineBloc>},
    {"TaxTypeBloc", add<TaxTypeBloc>},
    {"SNSProfileBloc", add<SNSProfileBloc>},
    {"CashUpBloc", nullptr},
    {"StockTakeBloc", nullptr},
    {"SupplierOrderBloc", nullptr},
    {"CheckSumBloc", add<CheckSumBloc>},
    {"ProductTagJoinBloc", add<ProductTagJoinBloc>},
    {"RoleBloc", add<RoleBloc>},
    {"PermissionBloc", add<PermissionBloc>},
    {"RoleBuiltBloc", add<RoleBuiltBloc>},
    {"UserPermissionBloc", add<UserPermissionBloc>},
    {"OnhandBloc", add<OnhandBloc>},
    {"CurrencyBloc", add<CurrencyBloc>},
    {"VImageBloc", add<VImageBloc>},
    {"LocalConfigBloc", add<LocalConfigBloc>},
    {"ReceiptPrinterBloc", nullptr},
    {"ReceiptLineBloc", nullptr},
    {"BarcodeBloc", add<BarcodeBloc>},
    {"GeneralSettingBloc", add<GeneralSettingBloc>},
    {"SocketMobileBloc", nullptr},
    {"VUVEZBloc", nullptr},
    {"VUVEZSafBlock", nullptr},
    {"PromotionBloc", add<PromotionBloc>},
    {"PromotionProductBloc", add<PromotionProductBloc>},
    {"DeviceBloc", add<DeviceBloc>},
    {"VariantBloc", add<VariantBloc>},
};
static_assert(std::size(kServiceTree) == 40);

} // namespace

void registerServices(ServiceRegistry& registry)
{
    for (const ServiceRow& row : kServiceTree) {
        if (row.registerService)
            row.registerService(registry);
    }
}

QStringList serviceTreeNames()
{
    QStringList names;
    for (const ServiceRow& row : kServiceTree)
        names << QLatin1String(row.name);
    return names;
}

QStringList registeredServiceNames()
{
    QStringList names;
    for (const ServiceRow& row : kServiceTree) {
        if (row.registerService)
            names << QLatin1String(row.name);
    }
    return names;
}
