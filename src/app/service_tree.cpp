#include "app/service_tree.h"

#include "blocs/service_registry.h"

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
constexpr ServiceRow kServiceTree[] = {
    {"CompanyBloc", nullptr},
    {"SiteBloc", nullptr},
    {"UserBloc", nullptr},
    {"CommunityBloc", nullptr},
    {"ProductBloc", nullptr},
    {"CategoryBloc", nullptr},
    {"BrandBloc", nullptr},
    {"ProductTagBloc", nullptr},
    {"TenderBloc", nullptr},
    {"TenderTypeBloc", nullptr},
    {"BasketBloc", nullptr},
    {"ProductVariantAttributeJoinBloc", nullptr},
    {"AttributeBloc", nullptr},
    {"AttributeLineBloc", nullptr},
    {"TaxTypeBloc", nullptr},
    {"SNSProfileBloc", nullptr},
    {"CashUpBloc", nullptr},
    {"StockTakeBloc", nullptr},
    {"SupplierOrderBloc", nullptr},
    {"CheckSumBloc", nullptr},
    {"ProductTagJoinBloc", nullptr},
    {"RoleBloc", nullptr},
    {"PermissionBloc", nullptr},
    {"RoleBuiltBloc", nullptr},
    {"UserPermissionBloc", nullptr},
    {"OnhandBloc", nullptr},
    {"CurrencyBloc", nullptr},
    {"VImageBloc", nullptr},
    {"LocalConfigBloc", nullptr},
    {"ReceiptPrinterBloc", nullptr},
    {"ReceiptLineBloc", nullptr},
    {"BarcodeBloc", nullptr},
    {"GeneralSettingBloc", nullptr},
    {"SocketMobileBloc", nullptr},
    {"VUVEZBloc", nullptr},
    {"VUVEZSafBlock", nullptr},
    {"PromotionBloc", nullptr},
    {"PromotionProductBloc", nullptr},
    {"DeviceBloc", nullptr},
    {"VariantBloc", nullptr},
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
