/*
 * Constant tables say which paths the backend serves, which verbs each takes and, for record
 * resources, which JSON kind every key has. Key lists feed the resource rows, and a row also
 * carries the query keys that narrow its records; plain endpoints have a smaller table with just a
 * path, verbs and a prefix flag. Lookups scan the tables in order and hand out pointers, spans and
 * literals with static storage, so callers keep them without owning them. A request's verb is
 * checked in two steps: verbsOf finds the path's verb list, then verbAllowed tests the method
 * against it. Nothing here changes at run time.
 */
#include "resource_table.h"

#include <QList>
#include <cstring>

namespace {

using K = JsonKind;
using S = ChecksumScope;
using M = ScopeMatch;

// The keys every record of the backend carries; the lists below add their own.
#define TUVANE_DATES                                                                                                   \
    {"created_at", K::httpDate}, {"updated_at", K::httpDate},                                                          \
    {                                                                                                                  \
        "deleted_at", K::httpDate                                                                                      \
    }

// clang-format off
constexpr KeyKind kCompany[] = {
    {"id", K::integer}, {"guid", K::text}, {"name", K::text}, {"trading_as", K::text}, {"live", K::integer},
    {"country_code", K::text}, {"OnBoarded", K::integer}, {"created_at", K::isoDate}, {"updated_at", K::isoDate},
    {"deleted_at", K::isoDate}, {"isSignedIn", K::boolean},
};
// The dates come from the shared macro as K::httpDate, unlike kCompany just above, which spells
// out its three dates as K::isoDate. The macro ends without a comma, so each list adds its own
// after it.
constexpr KeyKind kSite[] = {
    {"id", K::integer}, {"guid", K::text}, {"cguid", K::text}, {"name", K::text}, {"live", K::integer},
    {"address1", K::text}, {"address2", K::text}, {"address3", K::text}, {"city", K::text}, {"states", K::text},
    {"zip", K::text}, {"country_code", K::text}, {"latitude", K::text}, {"longitude", K::text},
    {"isSignedIn", K::boolean}, {"phone_number", K::text}, {"email", K::text}, {"tax_number", K::text},
    {"registration_number", K::text}, TUVANE_DATES,
};
constexpr KeyKind kUser[] = {
    {"id", K::integer}, {"guid", K::text}, {"cguid", K::text}, {"fname", K::text}, {"sname", K::text},
    {"email", K::text}, {"password", K::text}, {"live", K::integer}, {"isSignedIn", K::boolean},
    {"login_pin", K::text}, TUVANE_DATES,
};
// There is uguid here but no cguid, so the resource row narrows these records by uguid, although
// its checksum scope is S::company.
constexpr KeyKind kUserPermission[] = {
    {"id", K::integer}, {"guid", K::text}, {"uguid", K::text}, {"pguid", K::text}, TUVANE_DATES,
};
// No key ties a permission to a company or site, so its row has an empty filter.
constexpr KeyKind kPermission[] = {
    {"id", K::integer}, {"guid", K::text}, {"name", K::text}, {"live", K::integer}, TUVANE_DATES,
};
// Roles carry sguid and no cguid. Their row therefore filters by site while its checksum scope is
// still S::company.
constexpr KeyKind kRole[] = {
    {"id", K::integer}, {"guid", K::text}, {"sguid", K::text}, {"name", K::text}, {"live", K::integer}, TUVANE_DATES,
};
constexpr KeyKind kRoleBuilt[] = {
    {"id", K::integer}, {"guid", K::text}, {"name", K::text}, {"pguid", K::text}, {"rguid", K::text},
    {"sguid", K::text}, {"live", K::integer}, TUVANE_DATES,
};
// These records have neither id nor guid, and their path takes GET alone.
constexpr KeyKind kManagerPin[] = {
    {"cguid", K::text}, {"uguid", K::text}, {"pguid", K::text}, {"login_pin", K::text}, TUVANE_DATES,
};
// A setting holds both cguid and sguid. The row matches the first exactly and the second with
// M::exactOrUnset, so both keys have to stay in this list.
constexpr KeyKind kSetting[] = {
    {"guid", K::text}, {"cguid", K::text}, {"sguid", K::text}, {"setting", K::text}, {"value", K::text},
    {"active", K::integer}, TUVANE_DATES,
};
// Here "live" is text, while every other list that has the key makes it an integer. Code that
// handles "live" must ask kindOf for the row at hand and not assume one kind.
constexpr KeyKind kTenderType[] = {
    {"id", K::integer}, {"guid", K::text}, {"cguid", K::text}, {"name", K::text}, {"category", K::text},
    {"index", K::integer}, {"live", K::text}, TUVANE_DATES,
};
// Prices are K::decimalText, but weight and qty are K::number, so the kind can't be told from a
// value merely being numeric.
constexpr KeyKind kProduct[] = {
    {"id", K::integer}, {"guid", K::text}, {"cguid", K::text}, {"name", K::text}, {"description", K::text},
    {"live", K::integer}, {"sku", K::text}, {"category_id", K::text}, {"brand_id", K::text},
    {"cost", K::decimalText}, {"sell", K::decimalText}, {"markup", K::decimalText}, {"vat", K::decimalText},
    {"tax_id", K::text}, {"weight", K::number}, {"parent", K::text}, {"type", K::integer}, {"favourite", K::integer},
    {"print_label", K::integer}, {"unit", K::text}, {"is_physical", K::integer}, {"qty", K::number},
    {"low_stock_warning_amount", K::integer}, {"ecommerce", K::integer}, {"ecommerce_manage_stock", K::integer},
    TUVANE_DATES,
};
// The same names as in kProduct have other kinds here: cost, sell, markup and vat are K::number,
// not K::decimalText. Sharing one list between the two would change how these values are typed.
constexpr KeyKind kComposite[] = {
    {"id", K::integer}, {"guid", K::text}, {"main_product_id", K::text}, {"qty", K::number}, {"cost", K::number},
    {"sell", K::number}, {"markup", K::number}, {"vat", K::number}, {"disc", K::number},
    {"discount_percentage", K::number}, {"product_id", K::text}, {"live", K::integer}, TUVANE_DATES,
};
constexpr KeyKind kVariantJoin[] = {
    {"id", K::integer}, {"guid", K::text}, {"cguid", K::text}, {"live", K::integer}, {"attribute_guid", K::text},
    {"parent_product_guid", K::text}, {"product_guid", K::text}, {"attribute_line_guid", K::text}, TUVANE_DATES,
};
// "lines" is a list of texts inside the attribute, while the lines are also records of their own
// under "/attributelines", typed by kAttributeLine.
constexpr KeyKind kAttribute[] = {
    {"id", K::integer}, {"guid", K::text}, {"cguid", K::text}, {"name", K::text}, {"live", K::integer},
    {"lines", K::textList}, TUVANE_DATES,
};
constexpr KeyKind kAttributeLine[] = {
    {"id", K::integer}, {"guid", K::text}, {"cguid", K::text}, {"name", K::text}, {"live", K::integer},
    {"attribute_guid", K::text}, TUVANE_DATES,
};
constexpr KeyKind kCategory[] = {
    {"id", K::integer}, {"guid", K::text}, {"cguid", K::text}, {"name", K::text}, {"color", K::text},
    {"live", K::integer}, TUVANE_DATES,
};
// Brands and product tags.
constexpr KeyKind kNamed[] = {
    {"id", K::integer}, {"guid", K::text}, {"cguid", K::text}, {"name", K::text}, {"live", K::integer}, TUVANE_DATES,
};
// With no id or guid, a join is told apart by its two guids together, which is why its row names
// "product_guid" and "tag_guid" as the identifying pair.
constexpr KeyKind kTagJoin[] = {
    {"product_guid", K::text}, {"tag_guid", K::text}, TUVANE_DATES,
};
// Key lookups are case-sensitive, so "billingEmail" has to keep its mixed case among the
// "billing_" keys; "billing_email" would find no kind.
constexpr KeyKind kCommunity[] = {
    {"id", K::integer}, {"guid", K::text}, {"cguid", K::text}, {"name", K::text}, {"description", K::text},
    {"fname", K::text}, {"sname", K::text}, {"email", K::text}, {"number", K::text}, {"type", K::integer},
    {"live", K::integer}, {"current_balance", K::decimalText}, {"daily_limit", K::decimalText},
    {"credit_limit", K::decimalText}, {"tax_reference", K::text}, {"address1", K::text}, {"address2", K::text},
    {"address3", K::text}, {"city", K::text}, {"states", K::text}, {"zip", K::text}, {"country_code", K::text},
    {"latitude", K::text}, {"longitude", K::text}, {"billing_fname", K::text}, {"billing_sname", K::text},
    {"billingEmail", K::text}, {"billing_address1", K::text}, {"billing_address2", K::text},
    {"billing_address3", K::text}, {"billing_city", K::text}, {"billing_states", K::text}, {"billing_zip", K::text},
    {"billing_country_code", K::text}, {"billing_latitude", K::text}, {"billing_longitude", K::text}, TUVANE_DATES,
};
constexpr KeyKind kBarcode[] = {
    {"guid", K::text}, {"cguid", K::text}, {"sguid", K::text}, {"pguid", K::text}, {"barcode", K::text},
    TUVANE_DATES,
};
// Like kCompany, images use K::isoDate for their dates, so the shared date macro can't serve here.
// "size" is text, not a number.
constexpr KeyKind kImage[] = {
    {"id", K::integer}, {"guid", K::text}, {"cguid", K::text}, {"url", K::text}, {"size", K::text},
    {"type", K::text}, {"live", K::integer}, {"created_at", K::isoDate}, {"updated_at", K::isoDate},
    {"deleted_at", K::isoDate},
};
// "sites" and "customers" are lists of texts, so one promotion can name several sites; there is no
// single sguid to compare.
constexpr KeyKind kPromotion[] = {
    {"guid", K::text}, {"cguid", K::text}, {"name", K::text}, {"type", K::text}, {"sites", K::textList},
    {"customers", K::textList}, {"discount_value", K::decimalText}, {"start_date", K::httpDate},
    {"end_date", K::httpDate}, {"priority", K::integer}, {"stackable", K::integer}, {"coupon_code", K::text},
    {"active", K::integer}, TUVANE_DATES,
};
// A promotion's product has no site key, only promotion_id. Its row therefore gives a null record
// key and M::promotionSites instead of comparing a key of the record.
constexpr KeyKind kPromotionProduct[] = {
    {"guid", K::text}, {"promotion_id", K::text}, {"product_id", K::text}, {"discount_percentage", K::decimalText},
    {"discount_value", K::decimalText}, TUVANE_DATES,
};
constexpr KeyKind kReceiptLine[] = {
    {"guid", K::text}, {"cguid", K::text}, {"sguid", K::text}, {"index", K::integer}, {"content", K::text},
    {"top", K::integer}, {"active", K::integer}, TUVANE_DATES,
};
// There is an id but no guid, so sguid and pguid together identify a record.
constexpr KeyKind kOnhand[] = {
    {"id", K::integer}, {"sguid", K::text}, {"pguid", K::text}, {"onhand", K::decimalText}, {"checked", K::integer},
    {"sell", K::decimalText}, {"cost", K::decimalText}, TUVANE_DATES,
};
// Codes such as res_code are text, so a value like "00" keeps its leading zero, which a number
// would lose.
constexpr KeyKind kTender[] = {
    {"id", K::integer}, {"guid", K::text}, {"sguid", K::text}, {"basket_guid", K::text},
    {"tender_type_id", K::text}, {"category", K::text}, {"title", K::text}, {"amount", K::decimalText},
    {"checked", K::integer}, {"mid", K::text}, {"tid", K::text}, {"rrn", K::text}, {"auth_id", K::text},
    {"card_masked", K::text}, {"res_code", K::text}, {"res_desc", K::text}, {"pos_entry_code", K::text},
    {"cvr", K::text}, {"identifier", K::text}, {"tvr", K::text}, {"statusinfo", K::text}, {"certificate", K::text},
    {"cvmresults", K::text}, {"budgetperiod", K::text}, {"transaction_type", K::text}, {"eftuuid", K::text},
    TUVANE_DATES,
};
// The totals are K::decimalText while lineqty and status are integers. A basket names its site but
// no company, so its row filters by sguid.
constexpr KeyKind kBasket[] = {
    {"id", K::integer}, {"guid", K::text}, {"sguid", K::text}, {"status", K::integer},
    {"document_number", K::text}, {"excl", K::decimalText}, {"vat", K::decimalText}, {"incl", K::decimalText},
    {"tender_total", K::decimalText}, {"tender_change", K::decimalText}, {"deviceguid", K::text},
    {"longitude", K::text}, {"latitude", K::text}, {"customertaxnumber", K::text}, {"lineqty", K::integer},
    {"note", K::text}, {"community_guid", K::text}, {"ecommerce", K::integer}, {"cashier", K::text},
    {"tillguid", K::text}, {"discount", K::decimalText}, {"discount_percent", K::decimalText},
    {"tip", K::decimalText}, {"tip_percent", K::decimalText}, {"original_guid", K::text}, {"coupon", K::text},
    TUVANE_DATES,
};
// A line has no site of its own and is reached through basket_guid, the key its row filters by.
// Here qty is K::decimalText, unlike qty in kProduct.
constexpr KeyKind kBasketLine[] = {
    {"id", K::integer}, {"guid", K::text}, {"basket_guid", K::text}, {"line_no", K::integer},
    {"product_guid", K::text}, {"sku", K::text}, {"qty", K::decimalText}, {"serial", K::text},
    {"cost", K::decimalText}, {"sell", K::decimalText}, {"discount", K::decimalText},
    {"discount_percentage", K::decimalText}, {"vat", K::decimalText}, {"movementguid", K::text}, {"note", K::text},
    {"tax_type_id", K::text}, {"parent_guid", K::text}, {"isWeighted", K::boolean}, TUVANE_DATES,
};
// This is the one list with "createdAt", "updatedAt" and "deletedAt" in place of the underscored
// names. createdKey, updatedKey and deletedKey exist to hide that difference.
constexpr KeyKind kAdvise[] = {
    {"id", K::integer}, {"guid", K::text}, {"cguid", K::text}, {"sguid", K::text}, {"createdAt", K::isoDate},
    {"updatedAt", K::isoDate}, {"deletedAt", K::isoDate}, {"xml", K::text}, {"status", K::integer},
    {"mid", K::text}, {"tid", K::text}, {"isSynced", K::boolean}, {"isUploaded", K::boolean},
};
constexpr KeyKind kCashUp[] = {
    {"id", K::integer}, {"guid", K::text}, {"sguid", K::text}, {"user_id", K::text}, {"cashup_type", K::integer},
    {"difference", K::decimalText}, {"total", K::decimalText}, {"checked", K::integer}, {"devicename", K::text},
    {"deviceguid", K::text}, {"note", K::text}, {"step", K::integer}, TUVANE_DATES,
};
// Lines are found by cashup_guid, since they carry no sguid. Both declared and calculated are kept
// as decimal text.
constexpr KeyKind kCashUpLine[] = {
    {"id", K::integer}, {"guid", K::text}, {"cashup_guid", K::text}, {"tender_type_guid", K::text},
    {"tender_name", K::text}, {"declared", K::decimalText}, {"calculated", K::decimalText}, {"index", K::integer},
    TUVANE_DATES,
};
constexpr KeyKind kStockTake[] = {
    {"id", K::integer}, {"guid", K::text}, {"sguid", K::text}, {"type", K::integer}, {"expected", K::decimalText},
    {"actual", K::decimalText}, {"difference", K::decimalText}, {"total", K::decimalText}, {"status", K::integer},
    {"device_id", K::text}, {"supplier_guid", K::text}, {"brand_guid", K::text}, {"category_guid", K::text},
    TUVANE_DATES,
};
// The parent key is "stocktakeguid", without an underscore, unlike "cashup_guid" or "order_guid".
// The filter in the resource row must use the same spelling.
constexpr KeyKind kStockTakeLine[] = {
    {"id", K::integer}, {"guid", K::text}, {"stocktakeguid", K::text}, {"pguid", K::text},
    {"expected", K::decimalText}, {"actual", K::decimalText}, {"difference", K::decimalText}, {"note", K::text},
    {"checked", K::integer}, {"counted", K::integer}, TUVANE_DATES,
};
// Two rows share this list: "/supplierorder" filters on sguid and "/receiving-supplier-order" on
// receiving_location_guid. A change to a key here affects both paths.
constexpr KeyKind kSupplierOrder[] = {
    {"id", K::integer}, {"guid", K::text}, {"sguid", K::text}, {"supplierguid", K::text}, {"type", K::integer},
    {"excl", K::decimalText}, {"incl", K::decimalText}, {"taxtype", K::number}, {"vat", K::decimalText},
    {"status", K::integer}, {"doc_number", K::text}, {"note", K::text}, {"parent_guid", K::text}, {"name", K::text},
    {"address1", K::text}, {"address2", K::text}, {"address3", K::text}, {"latitude", K::text},
    {"longitude", K::text}, {"states", K::text}, {"zip", K::text}, {"country_code", K::text}, {"city", K::text},
    {"delivery_date", K::httpDate}, {"sending_location_guid", K::text}, {"receiving_location_guid", K::text},
    TUVANE_DATES,
};
// The order is named by order_guid, which the row filters by; parent_guid is a separate key and
// takes no part in that filter.
constexpr KeyKind kSupplierOrderLine[] = {
    {"id", K::integer}, {"guid", K::text}, {"order_guid", K::text}, {"parent_guid", K::text}, {"line_no", K::integer},
    {"status", K::integer}, {"product_guid", K::text}, {"qty", K::decimalText}, {"serial", K::text},
    {"cost", K::decimalText}, {"sell", K::decimalText}, {"discount", K::decimalText},
    {"discount_percentage", K::decimalText}, {"vat", K::decimalText}, {"tax_type_id", K::text},
    {"movementguid", K::text}, {"note", K::text}, TUVANE_DATES,
};

// One pair is given, a query key and the record key it is compared with; the other two entries
// keep ScopeKey's defaults.
constexpr ScopeKey byCompany[3] = {{"cguid", "cguid"}};
constexpr ScopeKey bySite[3] = {{"sguid", "sguid"}};

// Copies a plain array into the std::array a row holds, since an array can't initialise a
// std::array directly. For scope(byCompany), N is 3: the cguid pair lands in slot 0 and two
// default entries follow it.
template<size_t N> constexpr std::array<ScopeKey, 3> scope(const ScopeKey (&keys)[N])
{
    std::array<ScopeKey, 3> out {};
    // The second bound keeps the write inside the three slots if a longer array is passed; its
    // extra entries are dropped. A shorter array leaves the remaining slots at their defaults.
    for (size_t i = 0; i < N && i < 3; ++i)
        out[i] = keys[i];
    return out;
}

// Rows are filled by position, so a value for a later field needs the earlier ones written out:
// "/receiving-supplier-order" states {"guid", nullptr} to reach its last field, "/supplierorder".
// In every row the fourth value is null exactly when the checksum scope is S::none. Each record
// key named in a filter must also be in that row's key list, as receiving_location_guid is in
// kSupplierOrder. Paths are unique, so the order of rows doesn't affect a lookup.
const ResourceRow kResources[] = {
    {"/companies", "PATCH", "companies", nullptr, S::none, false, kCompany, {}},
    {"/sites", "GET POST PATCH DELETE", "sites", "sites", S::company, false, kSite, scope(byCompany)},
    {"/users", "GET POST PATCH DELETE", "users", "users", S::company, false, kUser, scope(byCompany)},
    {"/userpermissions", "GET POST DELETE", "user_permissions", "user_permissions", S::company, false, kUserPermission, {{{"uguid", "uguid"}}}},
    {"/permissions", "GET", "permissions", nullptr, S::none, false, kPermission, {}},
    {"/roles", "GET", "roles", "roles", S::company, false, kRole, scope(bySite)},
    {"/rolesbuilt", "GET", "rolesbuilt", nullptr, S::none, false, kRoleBuilt, {{{"rguid", "rguid"}}}},
    {"/managerpins", "GET", "manager_pins", nullptr, S::none, false, kManagerPin, scope(byCompany)},
    {"/settings", "GET POST PATCH DELETE", "settings", nullptr, S::none, false, kSetting,
        {{{"cguid", "cguid"}, {"sguid", "sguid", M::exactOrUnset}}}},
    {"/tender_types", "GET POST PATCH DELETE", "tender_types", "tenderTypes", S::company, false, kTenderType, scope(byCompany)},
    // Products belong to the company; the site in the query only says who asks.
    {"/products", "GET POST PATCH DELETE", "products", "products", S::company, true, kProduct, scope(byCompany)},
    {"/composite_products", "GET POST PATCH DELETE", "composite_products", nullptr, S::none, false, kComposite,
        {{{"main_product_id", "main_product_id"}}}},
    {"/variants", "GET POST PATCH DELETE", "variants", "variants", S::company, true, kVariantJoin, scope(byCompany)},
    {"/attributes", "GET POST PATCH DELETE", "attributes", "attributes", S::company, true, kAttribute, scope(byCompany)},
    {"/attributelines", "GET POST PATCH DELETE", "attributes", "attribute_lines", S::company, true, kAttributeLine, scope(byCompany)},
    {"/categories", "GET POST PATCH DELETE", "categories", "categories", S::company, true, kCategory, scope(byCompany)},
    {"/brands", "GET POST PATCH DELETE", "brands", "brands", S::company, true, kNamed, scope(byCompany)},
    {"/tags", "GET POST PATCH", "tags", "tags", S::company, true, kNamed, scope(byCompany)},
    {"/product_tags", "POST", "product_tags", nullptr, S::none, false, kTagJoin, {{{"product_guid", "product_guid"}}},
        {"product_guid", "tag_guid"}},
    {"/communities", "GET POST PATCH DELETE", "communities", "community", S::company, true, kCommunity, scope(byCompany)},
    {"/barcodes", "GET POST PATCH DELETE", "barcodes", nullptr, S::none, false, kBarcode, scope(byCompany)},
    {"/images", "GET POST", "images", "images", S::company, false, kImage,
        {{{"cguid", "cguid"}, {"type", "type"}, {"guid", "guid"}}}},
    {"/promotions", "GET POST PATCH DELETE", "promotions", nullptr, S::none, false, kPromotion, scope(byCompany)},
    {"/product_promotions", "GET POST PATCH DELETE", "product_promotions", nullptr, S::none, false, kPromotionProduct,
        {{{"sguid", nullptr, M::promotionSites}}}},
    {"/receiptlines", "GET POST PATCH", "receiptlines", nullptr, S::none, false, kReceiptLine, scope(bySite)},
    // One record per product and site, written without a guid.
    {"/onhand", "GET POST", "onhand", "onhand", S::site, false, kOnhand, scope(bySite), {"sguid", "pguid"}},
    {"/tenders", "GET POST PATCH DELETE", "tenders", "tenders", S::site, false, kTender, scope(bySite)},
    {"/baskets", "GET POST PATCH DELETE", "baskets", "baskets", S::site, false, kBasket, scope(bySite)},
    {"/basketlines", "GET POST PATCH DELETE", "basketlines", nullptr, S::none, false, kBasketLine, {{{"basket_guid", "basket_guid"}}}},
    {"/advises", "GET POST", "advises", nullptr, S::none, false, kAdvise, {{{"mid", "mid", M::trimmed}, {"tid", "tid"}}}},
    {"/cashups", "GET POST DELETE", "cashups", "cashups", S::site, false, kCashUp, scope(bySite)},
    {"/cashuplines", "GET POST PATCH", "cashuplines", nullptr, S::none, false, kCashUpLine, {{{"cashup_guid", "cashup_guid"}}}},
    {"/stocktake", "GET POST", "stocktake", "stocktakes", S::site, false, kStockTake, scope(bySite)},
    {"/stocktakelines", "GET POST PATCH", "stocktakelines", nullptr, S::none, false, kStockTakeLine,
        {{{"stocktakeguid", "stocktakeguid"}}}},
    {"/supplierorder", "GET POST PATCH DELETE", "supplierorders", "supplier_orders", S::site, false, kSupplierOrder, scope(bySite)},
    {"/receiving-supplier-order", "GET", "supplierorders", nullptr, S::none, false, kSupplierOrder,
        {{{"sguid", "receiving_location_guid"}}}, {"guid", nullptr}, "/supplierorder"},
    {"/supplierorderlines", "GET POST PATCH DELETE", "supplierorderlines", nullptr, S::none, false, kSupplierOrderLine,
        {{{"order_guid", "order_guid"}}}},
};

// A third value of true makes the path a prefix. The closing slash matters there: "/files/a.png"
// matches "/files/", but "/files" doesn't. Matching starts at the first character, so
// "/releases/files/x" is not caught by "/files/". No path here repeats one of kResources.
const EndpointRow kEndpoints[] = {
    {"/health", "GET"},
    {"/validation", "GET"},
    {"/checksums", "GET POST"},
    {"/support_login", "POST"},
    {"/authenticate", "POST"},
    {"/pin-login", "POST"},
    {"/mfalogin", "POST"},
    {"/signup", "POST"},
    {"/reset_password_email", "POST"},
    {"/process-order", "POST"},
    {"/apply-promotions", "GET"},
    {"/impex", "GET POST"},
    {"/invoice_email", "POST"},
    {"/cashup_diff_email", "GET"},
    {"/cashup_cancel_email", "GET"},
    {"/sales_report", "GET"},
    {"/stock_report", "GET"},
    {"/movement_report", "GET"},
    {"/top_report", "GET"},
    {"/community_report", "GET"},
    {"/releases/metadata.json", "GET"},
    {"/releases/files/", "GET", true},
    {"/files/", "GET", true},
};
// clang-format on

#undef TUVANE_DATES

} // namespace

// Picks the spelling by looking in the row's own key list: "/advises" gives "createdAt",
// "/baskets" gives "created_at". The underscored name is also the fallback for a list with
// neither, though each list above has one of them.
const char* ResourceRow::createdKey() const
{
    return hasKey("createdAt") ? "createdAt" : "created_at";
}

// Chosen separately from the created key, so a list that mixed the two spellings would still get
// the right name for each date.
const char* ResourceRow::updatedKey() const
{
    return hasKey("updatedAt") ? "updatedAt" : "updated_at";
}

// The result is a string literal, so the pointer stays valid for the whole run, as with the other
// two date keys.
const char* ResourceRow::deletedKey() const
{
    return hasKey("deletedAt") ? "deletedAt" : "deleted_at";
}

// Scans the key list and returns the first exact, case-sensitive match. An empty optional means
// the record has no such key, which differs from a key whose value is null.
std::optional<JsonKind> ResourceRow::kindOf(const QString& key) const
{
    // QLatin1String wraps the literal, so no QString is built for each entry compared.
    for (const KeyKind& entry : keys) {
        if (key == QLatin1String(entry.key))
            return entry.kind;
    }
    return std::nullopt;
}

// Gives the same answers as the QString overload for a key held as raw bytes, without making a
// QString first. The view needn't end in a zero byte, since the comparison goes by its length.
std::optional<JsonKind> ResourceRow::kindOf(std::string_view key) const
{
    // The first-byte test spares measuring most literals: for "qty", the entry "guid" is dropped
    // on 'g' alone. An empty view has no byte 0 to read, so '\0' stands in for it and can match
    // just an empty entry.
    for (const KeyKind& entry : keys) {
        // Most keys differ in their first byte (an empty key in its terminating one).
        if (entry.key[0] == (key.empty() ? '\0' : key[0]) && key == entry.key)
            return entry.kind;
    }
    return std::nullopt;
}

// Compares with strcmp, so the argument must be a non-null, zero-terminated string; the date key
// methods pass literals.
bool ResourceRow::hasKey(const char* key) const
{
    for (const KeyKind& entry : keys) {
        if (std::strcmp(entry.key, key) == 0)
            return true;
    }
    return false;
}

// Gives the path under which the row's records are kept. "/receiving-supplier-order" yields
// "/supplierorder", so both paths work on the same records, while "/baskets" has no such setting
// and yields itself.
QString ResourceRow::recordsPath() const
{
    return QString::fromLatin1(recordsOf ? recordsOf : path);
}

// Needs the bare path: a query string or a closing slash prevents a match. The pointer leads into
// the static table, so callers must not free it, and is null for an unknown path.
const ResourceRow* findResource(const QString& path)
{
    for (const ResourceRow& row : kResources) {
        if (path == QLatin1String(row.path))
            return &row;
    }
    return nullptr;
}

// The span views the table itself, in its written order, and copies no rows.
std::span<const ResourceRow> resources()
{
    return kResources;
}

// Returns the first matching row, or null. Should a prefix row ever cover another row's path, the
// more specific one would have to come first.
const EndpointRow* findEndpoint(const QString& path)
{
    // Prefix rows accept anything that begins with their path, the bare prefix included; other
    // rows need the whole path to be equal.
    for (const EndpointRow& row : kEndpoints) {
        if (row.prefix ? path.startsWith(QLatin1String(row.path)) : path == QLatin1String(row.path))
            return &row;
    }
    return nullptr;
}

std::span<const EndpointRow> endpoints()
{
    return kEndpoints;
}

// Null means that neither table knows the path, so a caller can tell an unknown path from a known
// one that refuses the verb.
const char* verbsOf(const QString& path)
{
    // Resources are tried before endpoints. As no path is in both tables, the order doesn't change
    // the result today, but a path added to both would take its verbs from the resource row.
    if (const ResourceRow* row = findResource(path))
        return row->verbs;
    if (const EndpointRow* row = findEndpoint(path))
        return row->verbs;
    return nullptr;
}

// Tests for a whole word in the space-separated list, so "GET POST" accepts "POST" but neither
// "POS" nor "post".
bool verbAllowed(const char* verbs, const QByteArray& method)
{
    // A null list comes from verbsOf for an unknown path and allows nothing. The empty method is
    // refused here because split yields empty pieces for doubled spaces, and an empty method would
    // equal one of those.
    if (!verbs || method.isEmpty())
        return false;
    // The pieces are byte arrays of their own, held by the list for the length of the loop, so
    // they don't depend on the temporary that was split.
    for (const QByteArray& verb : QByteArray(verbs).split(' ')) {
        if (verb == method)
            return true;
    }
    return false;
}
