/*
 * Maps each backend list read to the facts needed to make it: its path, its query keys, the key
 * its list sits under and the wording of a failure. The rows are compile-time constants, so a
 * lookup has no state to prepare and no order of calls to keep. A caller names a read by its id
 * and gets the row back. The path alone does not identify a read: /checksums serves a company by
 * cguid and a site by sguid, and /images serves two reads that differ in their first key.
 */
#include "backend/read_endpoints.h"

#include <stdexcept>

namespace {

// clang-format off
constexpr ReadEndpoint kReadEndpoints[] = {
    {ReadId::users, "/users", {"cguid", nullptr}, "users", "Failed to load users", nullptr, true},
    {ReadId::sites, "/sites", {"cguid", nullptr}, "sites", "Failed to load sites", nullptr, true},
    {ReadId::userPermissions, "/userpermissions", {"uguid", nullptr}, "user_permissions", "Failed to load user permissions", nullptr, true},
    {ReadId::permissions, "/permissions", {nullptr, nullptr}, "permissions", "Failed to load permissions", nullptr, true},
    {ReadId::roles, "/roles", {"sguid", nullptr}, "roles", "Failed to load roles", nullptr, true},
    {ReadId::rolesBuilt, "/rolesbuilt", {"rguid", nullptr}, "rolesbuilt", "Failed to load roles built", nullptr, true},
    {ReadId::companyCheckSum, "/checksums", {"cguid", nullptr}, "CheckSum", "Failed to load company checksum", nullptr, true},
    {ReadId::siteCheckSum, "/checksums", {"sguid", nullptr}, "CheckSum", "Failed to load site checksum", nullptr, true},
    {ReadId::tenderTypes, "/tender_types", {"cguid", nullptr}, "tender_types", "Failed to load tender types", nullptr, true},
    {ReadId::products, "/products", {"cguid", "sguid"}, "products", "Failed to load products", "Failed to load checksum products", true},
    {ReadId::compositeProducts, "/composite_products", {"main_product_id", nullptr}, "composite_products", "Failed to load composite products", nullptr, false},
    {ReadId::variantJoins, "/variants", {"cguid", nullptr}, "variants", "Failed to load variant joins", "Failed to load checksum variant joins", true},
    {ReadId::attributes, "/attributes", {"cguid", nullptr}, "attributes", "Failed to load attributes", "Failed to load checksum attributes", true},
    {ReadId::attributeLines, "/attributelines", {"cguid", nullptr}, "attributes", "Failed to load attribute lines", "Failed to load checksum attribute lines", true},
    {ReadId::categories, "/categories", {"cguid", nullptr}, "categories", "Failed to load categories", "Failed to load checksum categories", true},
    {ReadId::brands, "/brands", {"cguid", nullptr}, "brands", "Failed to load brands", "Failed to load checksum brands", true},
    {ReadId::productTags, "/tags", {"cguid", nullptr}, "tags", "Failed to load product tags", "Failed to load checksum product tags", true},
    {ReadId::communities, "/communities", {"cguid", nullptr}, "communities", "Failed to load communities", "Failed to load checksum communities", true},
    {ReadId::barcodes, "/barcodes", {"cguid", nullptr}, "barcodes", "Failed to load barcodes", nullptr, true},
    {ReadId::images, "/images", {"cguid", "type"}, "images", "Failed to load images", nullptr, true},
    {ReadId::promotions, "/promotions", {"cguid", nullptr}, "promotions", "Failed to load promotions", nullptr, true},
    {ReadId::promotionProducts, "/product_promotions", {"sguid", nullptr}, "product_promotions", "Failed to load promotion products", nullptr, true},
    {ReadId::generalSettings, "/settings", {"cguid", "sguid"}, "settings", "Failed to load general settings", nullptr, true},
    {ReadId::receiptLines, "/receiptlines", {"sguid", nullptr}, "receiptlines", "Failed to load receipt lines", nullptr, true},
    {ReadId::onhand, "/onhand", {"sguid", nullptr}, "onhand", "Failed to load onhand", "Failed to load onhand", true},
    {ReadId::tenders, "/tenders", {"sguid", nullptr}, "tenders", "Failed to load tenders", "Failed to load checksum tenders", true},
    {ReadId::baskets, "/baskets", {"sguid", nullptr}, "baskets", "Failed to load baskets", "Failed to load checksum baskets", true},
    {ReadId::basketLines, "/basketlines", {"basket_guid", nullptr}, "basketlines", "Failed to load basket lines", nullptr, true},
    {ReadId::cashups, "/cashups", {"sguid", nullptr}, "cashups", "Failed to load cashups", "Failed to load checksum cashups", true},
    {ReadId::cashupLines, "/cashuplines", {"cashup_guid", nullptr}, "cashuplines", "Failed to load cashup lines", nullptr, true},
    {ReadId::stocktakes, "/stocktake", {"sguid", nullptr}, "stocktake", "Failed to load stocktakes", "Failed to load checksum stocktakes", true},
    {ReadId::stocktakeLines, "/stocktakelines", {"stocktakeguid", nullptr}, "stocktakelines", "Failed to load stocktake lines", nullptr, true},
    {ReadId::orders, "/supplierorder", {"sguid", nullptr}, "supplierorders", "Failed to load orders", "Failed to load checksum orders", true},
    {ReadId::ordersReceived, "/receiving-supplier-order", {"sguid", nullptr}, "supplierorders", "Failed to load orders", nullptr, true},
    {ReadId::orderLines, "/supplierorderlines", {"order_guid", nullptr}, "supplierorderlines", "Failed to load order lines", nullptr, true},
    {ReadId::advises, "/advises", {"mid", "tid"}, "advises", "Failed to load advises", nullptr, true},
    {ReadId::managerPins, "/managerpins", {"cguid", nullptr}, "manager_pins", "Failed to load manager actions user permissions", nullptr, true},
    {ReadId::singleImage, "/images", {"guid", "type"}, "images", "Failed to load images", nullptr, true},
};
// clang-format on

} // namespace

// The reference points into the constant table, so it stays valid for the whole run and may be
// kept without copying the row. The order of a row's keys matters to callers: for products the
// first value given belongs to cguid and the second to sguid, so swapping the keys in the row
// would pair the values wrongly without any compile error. A row with one key has it in the first
// slot, and permissions has none, which gives a queryKeyCount() of 0.
const ReadEndpoint& readEndpoint(ReadId id)
{
    // Rows are matched by id and not by position, so the enum and the table can be reordered
    // independently. A search for siteCheckSum, for example, passes over companyCheckSum although
    // both have the path /checksums. If two rows had the same id, the earlier one would win.
    for (const ReadEndpoint& row : kReadEndpoints) {
        if (row.id == id)
            return row;
    }
    // Reached when an enumerator has no row, which the compiler does not report: the gap shows
    // only once that read is asked for, so a new ReadId needs its row added in the same change.
    throw std::logic_error("readEndpoint: no row for this read");
}
