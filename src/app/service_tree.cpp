/*
 * Keeps one ordered table that pairs a name with a function registering one service type, and
 * derives the rest from it. registerServices walks the table with the caller's registry, then
 * gives the settings and inventory screens callbacks that open or build widgets defined elsewhere,
 * and runs two further setup calls. The two name functions read the same table, so their lists
 * keep its order.
 */
#include "app/service_tree.h"

#include "blocs/attribute_bloc.h"
#include "blocs/attribute_line_bloc.h"
#include "blocs/barcode_bloc.h"
#include "blocs/basket_bloc.h"
#include "blocs/brand_bloc.h"
#include "blocs/cash_up_bloc.h"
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
#include "blocs/receipt_line_bloc.h"
#include "blocs/receipt_printer_bloc.h"
#include "blocs/role_bloc.h"
#include "blocs/role_built_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/sns_profile_bloc.h"
#include "blocs/socket_mobile_bloc.h"
#include "blocs/stock_take_bloc.h"
#include "blocs/supplier_order_bloc.h"
#include "blocs/tax_type_bloc.h"
#include "blocs/tender_bloc.h"
#include "blocs/tender_type_bloc.h"
#include "blocs/user_bloc.h"
#include "blocs/user_permission_bloc.h"
#include "blocs/v_image_bloc.h"
#include "blocs/variant_bloc.h"
#include "blocs/vuvez_bloc.h"
#include "blocs/vuvez_saf_block.h"
#include "flows/payments/terminal_card_steps.h"
#include "screens/card_terminal/vuvez_settings_widget.h"
#include "screens/inventory/inventory_screen.h"
#include "screens/payments/payment_till_services.h"
#include "screens/products/product_editor.h"
#include "screens/products/products_manage.h"
#include "screens/settings/general/general_settings_screen.h"

namespace {

using Register = void (*)(ServiceRegistry&);

// Gives each type's registration the same plain function signature, so a table row can hold it as
// a pointer with no captured state.
template<class T> void add(ServiceRegistry& registry)
{
    registry.add<T>();
}

struct ServiceRow
{
    // Nothing ties this text to the type registered beside it, so a renamed class needs both
    // edited. It is read as Latin-1 when the name lists are built.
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
    {"TenderTypeBloc", add<TenderTypeBloc>},
    {"BasketBloc", add<BasketBloc>},
    {"ProductVariantAttributeJoinBloc", add<ProductVariantAttributeJoinBloc>},
    {"AttributeBloc", add<AttributeBloc>},
    {"AttributeLineBloc", add<AttributeLineBloc>},
    {"TaxTypeBloc", add<TaxTypeBloc>},
    {"SNSProfileBloc", add<SNSProfileBloc>},
    {"CashUpBloc", add<CashUpBloc>},
    {"StockTakeBloc", add<StockTakeBloc>},
    {"SupplierOrderBloc", add<SupplierOrderBloc>},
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
    {"ReceiptPrinterBloc", add<ReceiptPrinterBloc>},
    {"ReceiptLineBloc", add<ReceiptLineBloc>},
    {"BarcodeBloc", add<BarcodeBloc>},
    {"GeneralSettingBloc", add<GeneralSettingBloc>},
    {"SocketMobileBloc", add<SocketMobileBloc>},
    {"VUVEZBloc", add<VUVEZBloc>},
    {"VUVEZSafBlock", add<VUVEZSafBlock>},
    {"PromotionBloc", add<PromotionBloc>},
    {"PromotionProductBloc", add<PromotionProductBloc>},
    {"DeviceBloc", add<DeviceBloc>},
    {"VariantBloc", add<VariantBloc>},
};
// Counts rows, including any with a null function, so adding or dropping a service stops the build
// until this number is changed with it.
static_assert(std::size(kServiceTree) == 40);

} // namespace

void registerServices(ServiceRegistry& registry)
{
    for (const ServiceRow& row : kServiceTree) {
        // A null function pointer must not be called; such a row is passed over here but still
        // named by serviceTreeNames.
        if (row.registerService)
            row.registerService(registry);
    }
    // The general settings open the card-terminal form from their vuVEZ block.
    GeneralSettingsScreen::setCardTerminalDialog([](QWidget* over) { VUVEZSettingsWidget::openDialog(over); });
    // The inventory hub's Products tab: the product list and the product editor.
    InventoryScreen::setProductsPages(
        [](std::function<void(std::shared_ptr<Product>)> onOpen, std::function<void()> onMenu) -> QWidget* {
            // No parent is passed, so the raw pointer leaves it to the caller to place the widget
            // or delete it. The callbacks arrive by value and are moved on, not copied.
            return new ProductsManageScreen(std::move(onOpen), std::move(onMenu));
        },
        [](std::shared_ptr<Product> product, std::function<void()> onMenu, std::function<void()> onClose) -> QWidget* {
            // The product travels as a shared pointer, so the editor is given the caller's own
            // object and not a copy of it.
            return new ProductsEditorScreen(std::move(product), std::move(onMenu), std::move(onClose));
        });
    // Neither call takes the registry, so calling registerServices with another one repeats this
    // setup as well as the screen callbacks above.
    PaymentTillServices::install();
    installTerminalCardSteps();
}

QStringList serviceTreeNames()
{
    QStringList names;
    for (const ServiceRow& row : kServiceTree)
        names << QLatin1String(row.name);
    return names;
}

// Reads the table and not a registry, so the answer is the same before and after registerServices
// has run. With one null row among the 40 it would return 39 names, still in table order; with
// none it equals serviceTreeNames.
QStringList registeredServiceNames()
{
    QStringList names;
    for (const ServiceRow& row : kServiceTree) {
        if (row.registerService)
            names << QLatin1String(row.name);
    }
    return names;
}
