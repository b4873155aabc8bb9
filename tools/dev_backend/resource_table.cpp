#include "resource_table.h"

namespace {

using S = ChecksumScope;

// clang-format off
constexpr ResourceRow kResources[] = {
    {"/companies", "companies", nullptr, S::none, false},
    {"/sites", "sites", "sites", S::company, false},
    {"/users", "users", "users", S::company, false},
    {"/userpermissions", "user_permissions", "user_permissions", S::company, false},
    {"/permissions", "permissions", nullptr, S::none, false},
    {"/roles", "roles", "roles", S::company, false},
    {"/rolesbuilt", "rolesbuilt", nullptr, S::none, false},
    {"/managerpins", "manager_pins", nullptr, S::none, false},
    {"/settings", "settings", nullptr, S::none, false},
    {"/tender_types", "tender_types", "tenderTypes", S::company, false},
    {"/products", "products", "products", S::company, true},
    {"/composite_products", "composite_products", nullptr, S::none, false},
    {"/variants", "variants", "variants", S::company, true},
    {"/attributes", "attributes", "attributes", S::company, true},
    {"/attributelines", "attributes", "attribute_lines", S::company, true},
    {"/categories", "categories", "categories", S::company, true},
    {"/brands", "brands", "brands", S::company, true},
    {"/tags", "tags", "tags", S::company, true},
    {"/product_tags", "product_tags", nullptr, S::none, false},
    {"/communities", "communities", "community", S::company, true},
    {"/barcodes", "barcodes", nullptr, S::none, false},
    {"/images", "images", "images", S::company, false},
    {"/promotions", "promotions", nullptr, S::none, false},
    {"/product_promotions", "product_promotions", nullptr, S::none, false},
    {"/receiptlines", "receiptlines", nullptr, S::none, false},
    {"/onhand", "onhand", "onhand", S::site, false},
    {"/tenders", "tenders", "tenders", S::site, false},
    {"/baskets", "baskets", "baskets", S::site, false},
    {"/basketlines", "basketlines", nullptr, S::none, false},
    {"/advises", "advises", nullptr, S::none, false},
    {"/cashups", "cashups", "cashups", S::site, false},
    {"/cashuplines", "cashuplines", nullptr, S::none, false},
    {"/stocktake", "stocktake", "stocktakes", S::site, false},
    {"/stocktakelines", "stocktakelines", nullptr, S::none, false},
    {"/supplierorder", "supplierorders", "supplier_orders", S::site, false},
    {"/receiving-supplier-order", "supplierorders", nullptr, S::none, false},
    {"/supplierorderlines", "supplierorderlines", nullptr, S::none, false},
};
// clang-format on

} // namespace

const ResourceRow* findResource(const QString& path)
{
    for (const ResourceRow& row : kResources) {
        if (path == QLatin1String(row.path))
            return &row;
    }
    return nullptr;
}

const ResourceRow* resourcesBegin()
{
    return std::begin(kResources);
}

const ResourceRow* resourcesEnd()
{
    return std::end(kResources);
}
