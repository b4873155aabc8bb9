// Every download, upsert and upload row of the synchronisation tables, run once against the
// in-process stand-in with records in the backend's own shapes. The list of rows comes from the
// tables: a row without a recipe below fails, so a new row is covered the day it is added.

#include "../app/app_fixture.h"

#include "backend/form_encoding.h"
#include "backend/write_through.h"
#include "blocs/cashup_notices_owed.h"
#include "blocs/community_bloc.h"
#include "blocs/onhand_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/site_bloc.h"
#include "blocs/user_permission_bloc.h"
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
#include "platform/analytics.h"
#include "platform/secret_protector.h"
#include "rules/payment_money.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"
#include "sync/sync_rows.h"
#include "sync/upload_templates.h"

#include <QtTest>
#include <boost/json/serialize.hpp>
#include <map>

namespace json = boost::json;

namespace {

const QString kCompany = QStringLiteral("c-rows");
const QString kSite = QStringLiteral("s-rows");
const QString kUser = QStringLiteral("u-rows");
const char* const kAdviceXml
    = "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:eft=\"http://127.0.0.1/EFT\"><soapenv:Header/><soapenv:Body><eft:eftAdvReq>"
      "<Merchant><MerchantID>12345          </MerchantID><TerminalID>T1</TerminalID></Merchant>"
      "<TransID><RRN>261201100000</RRN></TransID></eft:eftAdvReq></soapenv:Body>"
      "</soapenv:Envelope>";

// What a row has to find on the stand-in, and what it must leave in its box.
struct DownloadRecipe
{
    QString path;
    // Seeded through the stand-in's own table; records of another scope included, to be left out.
    std::vector<json::object> records;
    QString box;
    int expected = 0; // records in the box after the first run
    // A record another till writes afterwards; a second run of a download row must bring it.
    FormFields change;
    QStringList parameters; // for upserts
    std::function<void(Store&)> setUp;
    // An empty text when the box holds what it should.
    std::function<QString(Box&)> check;
    // Records of other paths the row's reply depends on (the promotions of override rows).
    std::function<void(DevBackend&)> seed;
};

struct UploadRecipe
{
    QString path; // where the stand-in keeps what arrives
    std::function<void(Store&, DevBackend&)> setUp; // the pending records
    std::function<QString(const std::vector<json::object>& stored)> check;
    // Whether the local record leaves the pending state.
    std::function<QString(Store&)> localCheck;
};

template<class T> std::shared_ptr<T> held(Box& box, const QString& guid)
{
    for (const auto& record : box.valuesAs<T>()) {
        if (record->guid == guid)
            return record;
    }
    return nullptr;
}

// Every downloaded record carries the backend's creation date (so it is not taken for one never
// uploaded) and, where the type has them, sync flags that keep it out of the upload pass.
template<class T> QString datedAndSynced(Box& box)
{
    for (const auto& record : box.valuesAs<T>()) {
        const QString name = record->guid.value_or(QStringLiteral("<no guid>"));
        if (!record->createdAt.isValid())
            return name + QStringLiteral(" has no createdAt");
        if constexpr (requires { record->isUploaded; }) {
            if (!record->isUploaded)
                return name + QStringLiteral(" is not marked uploaded");
        }
    }
    return {};
}

template<class T, class V>
QString fieldIs(Box& box, const QString& guid, V T::*field, const std::type_identity_t<V>& expected)
{
    const auto record = held<T>(box, guid);
    if (!record)
        return guid + QStringLiteral(" is not in the box");
    if (!((*record).*field == expected))
        return guid + QStringLiteral(": a field has another value than the backend's");
    return {};
}

QString firstProblem(std::initializer_list<QString> problems)
{
    for (const QString& problem : problems) {
        if (!problem.isEmpty())
            return problem;
    }
    return {};
}

// The stand-in's record of that guid read back by the record type's own reader.
template<class T>
std::shared_ptr<T> readBack(const std::vector<json::object>& stored, const char* key, const QString& value)
{
    for (const json::object& record : stored) {
        const json::value* found = record.if_contains(key);
        if (found && found->is_string() && QString::fromUtf8(found->get_string().c_str()) == value) {
            if constexpr (requires { T::fromJson(record); })
                return T::fromJson(record);
            else
                return std::make_shared<T>();
        }
    }
    return nullptr;
}

json::object product(const char* guid, const char* cguid, double sell)
{
    return {{"guid", guid}, {"cguid", cguid}, {"name", guid}, {"sku", "SKU"}, {"cost", 8.5}, {"sell", sell},
        {"vat", 15}, {"type", 1}, {"live", 1}, {"is_physical", 1}, {"qty", 4}};
}

json::object named(const char* guid, const char* cguid)
{
    return {{"guid", guid}, {"cguid", cguid}, {"name", guid}, {"live", 1}};
}

std::map<QString, DownloadRecipe> downloadRecipes()
{
    std::map<QString, DownloadRecipe> recipes;
    const std::string c = kCompany.toStdString();
    const std::string s = kSite.toStdString();

    recipes["product"] = {"/products",
        {product("p1", "c-rows", 25.0), product("p2", "c-rows", 12.5), product("px", "other", 1)}, "productBox", 2,
        {{"guid", "p-new"}, {"cguid", kCompany}, {"name", "New"}, {"cost", "4.0"}, {"sell", "9.5"}, {"live", "1"},
            {"type", "1"}, {"weight", "0.5"}},
        {}, {}, [](Box& box) {
            return firstProblem({datedAndSynced<Product>(box), fieldIs(box, "p1", &Product::sell, std::optional(25.0)),
                fieldIs(box, "p1", &Product::live, std::optional<QString>("1")),
                fieldIs(box, "p1", &Product::type, std::optional<qint64>(1))});
        }};
    recipes["category"] = {"/categories", {named("k1", "c-rows"), named("kx", "other")}, "categoryBox", 1,
        {{"guid", "k-new"}, {"cguid", kCompany}, {"name", "New"}, {"color", "FF0000"}, {"live", "1"}}, {}, {},
        [](Box& box) {
            return firstProblem(
                {datedAndSynced<VCategory>(box), fieldIs(box, "k1", &VCategory::live, std::optional<QString>("1"))});
        }};
    recipes["brand"] = {"/brands", {named("b1", "c-rows"), named("b2", "c-rows")}, "brandBox", 2,
        {{"guid", "b-new"}, {"cguid", kCompany}, {"name", "New"}, {"live", "1"}}, {}, {},
        [](Box& box) { return datedAndSynced<Brand>(box); }};
    recipes["productTag"] = {"/tags", {named("t1", "c-rows")}, "productTagBox", 1,
        {{"guid", "t-new"}, {"cguid", kCompany}, {"name", "New"}, {"live", "1"}}, {}, {},
        [](Box& box) { return datedAndSynced<ProductTag>(box); }};
    recipes["variantJoin"] = {"/variants",
        {{{"guid", "v1"}, {"cguid", c}, {"parent_product_guid", "p1"}, {"product_guid", "p2"}, {"attribute_guid", "a1"},
            {"attribute_line_guid", "l1"}, {"live", 1}}},
        "productVariantAttributeJoinBox", 1,
        {{"guid", "v-new"}, {"cguid", kCompany}, {"parent_product_guid", "p1"}, {"product_guid", "p3"},
            {"attribute_guid", "a1"}, {"attribute_line_guid", "l2"}, {"live", "1"}},
        {}, {}, [](Box& box) {
            return firstProblem({datedAndSynced<ProductVariantAttributeJoin>(box),
                fieldIs(box, "v1", &ProductVariantAttributeJoin::variantProductGuid, std::optional<QString>("p2"))});
        }};
    recipes["attribute"] = {"/attributes",
        {{{"guid", "a1"}, {"cguid", c}, {"name", "Size"}, {"live", 1}, {"lines", json::array {"S", "M"}}}},
        "attributeBox", 1, {{"guid", "a-new"}, {"cguid", kCompany}, {"name", "Colour"}, {"live", "1"}}, {}, {},
        [](Box& box) {
            return firstProblem({datedAndSynced<Attribute>(box),
                fieldIs(box, "a1", &Attribute::lines, std::optional(QStringList {"S", "M"}))});
        }};
    recipes["attributeLine"] = {"/attributelines",
        {{{"guid", "l1"}, {"cguid", c}, {"attribute_guid", "a1"}, {"name", "S"}, {"live", 1}}}, "attributeLineBox", 1,
        {{"guid", "l-new"}, {"cguid", kCompany}, {"attribute_guid", "a1"}, {"name", "M"}, {"live", "1"}}, {}, {},
        [](Box& box) { return datedAndSynced<AttributeLine>(box); }};
    recipes["community"] = {"/communities",
        {{{"guid", "m1"}, {"cguid", c}, {"name", "Cafe"}, {"type", 0}, {"live", 1}, {"credit_limit", 100.0}},
            {{"guid", "mx"}, {"cguid", "other"}, {"name", "Other"}, {"type", 1}, {"live", 1}}},
        "communityBox", 1, {{"guid", "m-new"}, {"cguid", kCompany}, {"name", "New"}, {"type", "1"}, {"live", "1"}}, {},
        {}, [](Box& box) {
            return firstProblem(
                {datedAndSynced<Community>(box), fieldIs(box, "m1", &Community::creditLimit, std::optional(100.0)),
                    fieldIs(box, "m1", &Community::type, std::optional<QString>("0"))});
        }};
    recipes["user"] = {"/users",
        {{{"guid", "u-rows"}, {"cguid", c}, {"fname", "Una"}, {"email", "una@rows.test"}, {"login_pin", "1234"},
             {"live", 1}},
            {{"guid", "u2"}, {"cguid", c}, {"fname", "Two"}, {"email", "two@rows.test"}, {"live", 1}},
            {{"guid", "ux"}, {"cguid", "other"}, {"fname", "Other"}, {"email", "x@rows.test"}, {"live", 1}}},
        "userBox", 2,
        {{"guid", "u-new"}, {"cguid", kCompany}, {"fname", "New"}, {"email", "n@rows.test"}, {"live", "1"}}, {}, {},
        [](Box& box) {
            return firstProblem({datedAndSynced<User>(box), fieldIs(box, "u2", &User::live, std::optional(true)),
                fieldIs(box, "u-rows", &User::isSignedIn, std::optional(true))});
        }};
    recipes["site"] = {"/sites",
        {{{"guid", "s-rows"}, {"cguid", c}, {"name", "Rows Store"}, {"live", 1}},
            {{"guid", "s2"}, {"cguid", c}, {"name", "Second"}, {"live", 1}},
            {{"guid", "sx"}, {"cguid", "other"}, {"name", "Other"}, {"live", 1}}},
        "siteBox", 2, {{"guid", "s-new"}, {"cguid", kCompany}, {"name", "New"}, {"live", "1"}}, {}, {}, [](Box& box) {
            return firstProblem({fieldIs(box, "s2", &Site::live, std::optional<qint64>(1)),
                fieldIs(box, "s-rows", &Site::name, std::optional<QString>("Rows Store"))});
        }};
    recipes["tenderType"] = {"/tender_types",
        {{{"guid", "tt1"}, {"cguid", c}, {"name", "Cash"}, {"category", "Cash"}, {"index", 0}, {"live", "1"}},
            {{"guid", "ttx"}, {"cguid", "other"}, {"name", "Card"}, {"category", "Card"}, {"index", 0}, {"live", "1"}}},
        "tenderTypeBox", 1,
        {{"guid", "tt-new"}, {"cguid", kCompany}, {"name", "Card"}, {"category", "Card"}, {"index", "1"},
            {"live", "1"}},
        {}, {}, [](Box& box) {
            return firstProblem(
                {datedAndSynced<TenderType>(box), fieldIs(box, "tt1", &TenderType::category, std::optional<qint64>(0)),
                    fieldIs(box, "tt1", &TenderType::live, std::optional<QString>("1"))});
        }};
    recipes["basket"] = {"/baskets",
        {{{"guid", "k1"}, {"sguid", s}, {"status", 3}, {"incl", 25.0}, {"excl", 21.74}, {"lineqty", 1}},
            {{"guid", "k2"}, {"sguid", s}, {"status", 4}, {"incl", 10.0}},
            {{"guid", "kx"}, {"sguid", "other"}, {"status", 3}}},
        "basketBox", 2, {{"guid", "k-new"}, {"sguid", kSite}, {"status", "3"}, {"incl", "5.0"}}, {}, {}, [](Box& box) {
            return firstProblem({datedAndSynced<Basket>(box), fieldIs(box, "k1", &Basket::incl, std::optional(25.0)),
                fieldIs(box, "k1", &Basket::status, std::optional<qint64>(3))});
        }};
    recipes["tender"] = {"/tenders",
        {{{"guid", "te1"}, {"sguid", s}, {"basket_guid", "k1"}, {"amount", 25.0}, {"category", "0"}, {"checked", 0}}},
        "tenderBox", 1, {{"guid", "te-new"}, {"sguid", kSite}, {"basket_guid", "k1"}, {"amount", "5.0"}}, {}, {},
        [](Box& box) {
            return firstProblem({datedAndSynced<Tender>(box), fieldIs(box, "te1", &Tender::amount, std::optional(25.0)),
                fieldIs(box, "te1", &Tender::category, std::optional<QString>("0"))});
        }};
    recipes["onhand"] = {"/onhand",
        {{{"sguid", s}, {"pguid", "p1"}, {"onhand", 7.0}, {"sell", 26.0}, {"cost", 9.0}, {"checked", 0}},
            {{"sguid", "other"}, {"pguid", "p1"}, {"onhand", 99.0}}},
        "onhandBox", 1, {{"sguid", kSite}, {"pguid", "p2"}, {"onhand", "3.0"}, {"checked", "0"}}, {},
        [](Store& store) {
            auto p1 = std::make_shared<Product>(ProductFields {.guid = "p1", .cguid = kCompany, .live = "1"});
            store.box("productBox")->add(p1);
        },
        [](Box& box) {
            for (const auto& onhand : box.valuesAs<Onhand>()) {
                if (onhand->sguid != kSite || !onhand->createdAt.isValid())
                    return QStringLiteral("an on-hand record of another site or without a date");
            }
            // The site's quantity and prices go into the product.
            const auto p1 = held<Product>(*localStore().box("productBox"), "p1");
            if (!p1 || p1->qty != 7.0 || p1->sell != 26.0 || p1->cost != 9.0)
                return QStringLiteral("p1 does not carry the site's quantity and prices");
            return QString();
        }};

    // The upserts.
    recipes["fetchUpsertCompositeProducts"] = {"/composite_products",
        {{{"guid", "co1"}, {"main_product_id", "main"}, {"product_id", "p1"}, {"qty", 2}, {"cost", 4.25},
             {"sell", 12.5}, {"live", 1}},
            {{"guid", "co2"}, {"main_product_id", "main"}, {"product_id", "p2"}, {"qty", 1}, {"live", 1}},
            {{"guid", "cox"}, {"main_product_id", "other"}, {"product_id", "p2"}, {"qty", 1}, {"live", 1}}},
        "compositeBox", 2, {}, {"main"}, {}, [](Box& box) {
            return firstProblem(
                {datedAndSynced<Composite>(box), fieldIs(box, "co1", &Composite::qty, std::optional(2.0)),
                    fieldIs(box, "co1", &Composite::cost, std::optional(4.25))});
        }};
    recipes["fetchUpsertImages"] = {"/images",
        {{{"guid", "p-img"}, {"cguid", c}, {"url", "http://127.0.0.1/files/p.png"}, {"type", "Product"}, {"live", 1}},
            {{"guid", "u-img"}, {"cguid", c}, {"url", "http://127.0.0.1/files/u.png"}, {"type", "User"}}},
        "imageBox", 1, {}, {kCompany, "Product"},
        [](Store& store) {
            store.box("productBox")
                ->add(std::make_shared<Product>(ProductFields {.guid = "p-img", .cguid = kCompany, .live = "1"}));
        },
        [](Box& box) {
            auto owner = held<Product>(*localStore().box("productBox"), "p-img");
            return firstProblem({datedAndSynced<VImage>(box),
                owner && owner->imagePath == QStringLiteral("http://127.0.0.1/files/p.png")
                    ? QString()
                    : QStringLiteral("the product did not get its picture")});
        }};
    recipes["cashup"] = {"/cashups",
        {{{"guid", "cu1"}, {"sguid", s}, {"user_id", "u1"}, {"cashup_type", 1}, {"total", "20.0"},
             {"difference", "-1.0"}},
            {{"guid", "cux"}, {"sguid", "other"}, {"cashup_type", 1}, {"total", "3.0"}}},
        "cashUpBox", 1, {{"guid", "cu-new"}, {"sguid", kSite}, {"cashup_type", "2"}, {"total", "5.0"}}, {}, {},
        [](Box& box) {
            const auto cashUp = held<CashUp>(box, "cu1");
            if (!cashUp || cashUp->total != 20.0 || cashUp->difference != -1.0 || cashUp->cashupType != 1)
                return QStringLiteral("the site's cash-up did not arrive whole");
            return cashUp->createdAt.isValid() ? QString() : QStringLiteral("the cash-up has no creation date");
        }};
    recipes["fetchUpsertCashupLines"] = {"/cashuplines",
        {{{"guid", "cl1"}, {"cashup_guid", "cu1"}, {"tender_type_guid", "tt1"}, {"tender_name", "Cash"},
             {"declared", "10.0"}, {"calculated", "9.0"}, {"index", 0}},
            {{"guid", "clx"}, {"cashup_guid", "other"}, {"tender_type_guid", "tt1"}, {"declared", "1.0"}}},
        "cashUpLineBox", 1, {}, {"cu1"}, {}, [](Box& box) {
            const auto line = held<CashUpLine>(box, "cl1");
            if (!line || line->declared != 10.0 || line->calculated != 9.0 || line->cashupGuid != QStringLiteral("cu1"))
                return QStringLiteral("the cash-up's line did not arrive whole");
            return QString();
        }};
    recipes["fetchUpsertReceiptLine"] = {"/receiptlines",
        {{{"guid", "rl1"}, {"cguid", c}, {"sguid", s}, {"content", "Open daily"}, {"top", 1}},
            {{"guid", "rlx"}, {"cguid", c}, {"sguid", "other"}, {"content", "Elsewhere"}, {"top", 1}}},
        "receiptLineBox", 1, {}, {}, {}, [](Box& box) {
            auto line = held<ReceiptLine>(box, "rl1");
            if (!line || line->content != QStringLiteral("Open daily") || line->top != 1)
                return QStringLiteral("the site's line did not arrive whole");
            return line->createdAt.isValid() ? QString() : QStringLiteral("the line has no creation date");
        }};
    recipes["fetchUpsertBarcodes"] = {"/barcodes",
        {{{"guid", "bc1"}, {"cguid", c}, {"sguid", s}, {"pguid", "p1"}, {"barcode", "6001"}},
            {{"guid", "bcx"}, {"cguid", "other"}, {"pguid", "p1"}, {"barcode", "6002"}}},
        "barcodeBox", 1, {}, {}, {}, [](Box& box) {
            return firstProblem({datedAndSynced<Barcode>(box),
                fieldIs(box, "bc1", &Barcode::productGuid, std::optional<QString>("p1"))});
        }};
    recipes["fetchUpsertUserPermissions"] = {"/userpermissions",
        {{{"guid", "g1"}, {"uguid", "u-rows"}, {"pguid", "perm1"}},
            {{"guid", "g2"}, {"uguid", "u-rows"}, {"pguid", "perm2"}},
            {{"guid", "gx"}, {"uguid", "other"}, {"pguid", "perm1"}}},
        "userPermissionBox", 2, {}, {kUser}, {}, [](Box& box) { return datedAndSynced<UserPermission>(box); }};
    recipes["fetchUpsertPermissions"] = {"/permissions",
        {{{"guid", "perm1"}, {"name", "Allow Sale"}, {"live", 1}},
            {{"guid", "perm2"}, {"name", "Allow Reports"}, {"live", 1}}},
        "permissionBox", 2, {}, {}, {}, [](Box& box) {
            return firstProblem(
                {datedAndSynced<Permission>(box), fieldIs(box, "perm1", &Permission::live, std::optional<qint64>(1))});
        }};
    recipes["fetchUpsertRoles"] = {"/roles",
        {{{"guid", "r1"}, {"sguid", s}, {"name", "Cashier"}, {"live", 1}},
            {{"guid", "rx"}, {"sguid", "other"}, {"name", "X"}}},
        "roleBox", 1, {}, {}, {}, [](Box& box) { return datedAndSynced<Role>(box); }};
    recipes["fetchUpsertRolesBuilt"] = {"/rolesbuilt",
        {{{"guid", "rb1"}, {"rguid", "r1"}, {"pguid", "perm1"}, {"sguid", s}, {"live", 1}},
            {{"guid", "rbx"}, {"rguid", "r2"}, {"pguid", "perm1"}}},
        "roleBuiltBox", 1, {}, {"r1"}, {}, [](Box& box) {
            return firstProblem({datedAndSynced<RoleBuilt>(box),
                fieldIs(box, "rb1", &RoleBuilt::permissionGuid, std::optional<QString>("perm1"))});
        }};
    recipes["fetchUpsertGeneralSettings"] = {"/settings",
        {{{"guid", "gs1"}, {"cguid", c}, {"sguid", s}, {"setting", "till_sort_order"}, {"value", "asc"}, {"active", 1}},
            {{"guid", "gs2"}, {"cguid", c}, {"setting", "doc_no_prefix"}, {"value", "S"}, {"active", 1}},
            {{"guid", "gsx"}, {"cguid", c}, {"sguid", "other"}, {"setting", "till_sort_order"}, {"value", "desc"}}},
        "generalSettingBox", 2, {}, {}, {}, [](Box& box) {
            return firstProblem({fieldIs(box, "gs1", &GeneralSetting::value, std::optional<QString>("asc")),
                fieldIs(box, "gs1", &GeneralSetting::active, std::optional<qint64>(1))});
        }};
    recipes["fetchUpsertManagerActions"] = {"/managerpins",
        {{{"cguid", c}, {"uguid", "u-rows"}, {"pguid", "perm-manager"}, {"login_pin", "1234"}},
            {{"cguid", "other"}, {"uguid", "ux"}, {"pguid", "perm-manager"}, {"login_pin", "9999"}}},
        "userPermissionBox", 1, {}, {},
        [](Store& store) {
            store.box("permissionBox")
                ->add(std::make_shared<Permission>(
                    PermissionFields {.guid = "perm-manager", .name = "Manager Actions", .live = 1}));
        },
        [](Box& box) {
            const auto grants = box.valuesAs<UserPermission>();
            return grants.size() == 1 && grants.front()->userGuid == kUser
                    && grants.front()->permissionGuid == QStringLiteral("perm-manager")
                ? QString()
                : QStringLiteral("the manager's grant is not in the box");
        }};
    recipes["fetchUpsertPromotions"] = {"/promotions",
        {{{"guid", "pr1"}, {"cguid", c}, {"name", "Coffee"}, {"sites", json::array {s}}, {"discount_value", 10.0},
             {"active", 0}},
            {{"guid", "prx"}, {"cguid", "other"}, {"name", "Other"}, {"discount_value", 5.0}}},
        "promotionBox", 1, {}, {}, {}, [](Box& box) {
            return firstProblem({datedAndSynced<Promotion>(box),
                fieldIs(box, "pr1", &Promotion::sguids, std::optional(QStringList {kSite})),
                fieldIs(box, "pr1", &Promotion::discountValue, std::optional(10.0))});
        }};
    recipes["stocktake"] = {"/stocktake",
        {{{"guid", "st1"}, {"sguid", s}, {"type", 0}, {"status", 1}, {"expected", "4.0"}, {"actual", "3.0"}},
            {{"guid", "stx"}, {"sguid", "elsewhere"}, {"type", 0}, {"status", 1}}},
        "stockTakeBox", 1, {{"guid", "st-new"}, {"sguid", kSite}, {"type", "1"}, {"status", "1"}}, {}, {},
        [](Box& box) { return fieldIs(box, "st1", &StockTake::status, std::optional<qint64>(1)); }};
    recipes["fetchUpsertStocktakeLines"] = {"/stocktakelines",
        {{{"guid", "sl1"}, {"stocktakeguid", "st1"}, {"pguid", "p1"}, {"expected", "4.0"}, {"actual", "3.0"},
             {"counted", 1}},
            {{"guid", "slx"}, {"stocktakeguid", "other"}, {"pguid", "p1"}}},
        "stockTakeLineBox", 1,
        {{"guid", "sl-new"}, {"stocktakeguid", "st1"}, {"pguid", "p2"}, {"expected", "1.0"}, {"actual", "1.0"}},
        {"st1"}, {}, [](Box& box) { return fieldIs(box, "sl1", &StockTakeLine::actual, std::optional(3.0)); }};
    // Stock orders, returns and transfers of the site; stock received comes with its own row.
    recipes["order"] = {"/supplierorder",
        {{{"guid", "o1"}, {"sguid", s}, {"type", 1}, {"status", 0}, {"name", "SO-1"}, {"doc_number", "PO-1"}},
            {{"guid", "ox"}, {"sguid", "elsewhere"}, {"type", 1}, {"status", 0}}},
        "supplierOrderBox", 1, {{"guid", "o-new"}, {"sguid", kSite}, {"type", "4"}, {"status", "0"}}, {}, {},
        [](Box& box) {
            return firstProblem({datedAndSynced<SupplierOrder>(box),
                fieldIs(box, "o1", &SupplierOrder::docNumber, std::optional<QString>("PO-1"))});
        }};
    // What waits to be received at the site, whichever site made it.
    recipes["fetchUpsertOrdersReceived"] = {"/receiving-supplier-order",
        {{{"guid", "r1"}, {"sguid", "second"}, {"type", 5}, {"status", 0}, {"receiving_location_guid", s},
             {"sending_location_guid", "second"}},
            {{"guid", "rx"}, {"sguid", "second"}, {"type", 5}, {"status", 0},
                {"receiving_location_guid", "elsewhere"}}},
        "supplierOrderBox", 1,
        {{"guid", "r-new"}, {"sguid", "second"}, {"type", "5"}, {"status", "0"}, {"receiving_location_guid", kSite}},
        {}, {}, [](Box& box) {
            return firstProblem({datedAndSynced<SupplierOrder>(box),
                fieldIs(box, "r1", &SupplierOrder::type, std::optional<qint64>(5))});
        }};
    recipes["fetchUpsertOrderLines"] = {"/supplierorderlines",
        {{{"guid", "ol1"}, {"order_guid", "o1"}, {"line_no", 1}, {"product_guid", "p1"}, {"qty", "2.0"},
             {"sell", "4.5"}, {"cost", "9.0"}},
            {{"guid", "olx"}, {"order_guid", "other"}, {"line_no", 1}, {"product_guid", "p1"}}},
        "supplierOrderLineBox", 1,
        {{"guid", "ol-new"}, {"order_guid", "o1"}, {"line_no", "2"}, {"product_guid", "p2"}, {"qty", "1.0"}}, {"o1"},
        {}, [](Box& box) { return fieldIs(box, "ol1", &SupplierOrderLine::qty, std::optional(2.0)); }};
    recipes["fetchUpsertPromotionProducts"] = {"/product_promotions",
        {{{"guid", "pp1"}, {"promotion_id", "pr1"}, {"product_id", "p1"}, {"discount_percentage", 15.0}},
            {{"guid", "pp2"}, {"promotion_id", "pr2"}, {"product_id", "p1"}, {"discount_percentage", 20.0}},
            {{"guid", "ppx"}, {"promotion_id", "prx"}, {"product_id", "p1"}, {"discount_percentage", 5.0}}},
        "promotionProductBox", 2, {}, {}, {},
        [](Box& box) {
            // One product overridden in two promotions keeps both rows.
            const auto rows = box.valuesAs<PromotionProduct>();
            return rows.size() == 2 && rows[0]->discountPercentage == 15.0 && rows[1]->discountPercentage == 20.0
                ? datedAndSynced<PromotionProduct>(box)
                : QStringLiteral("the two rows of p1 are not both kept");
        },
        [c, s](DevBackend& backend) {
            backend.addRecord("/promotions", {{"guid", "pr1"}, {"cguid", c}, {"sites", json::array {s}}});
            backend.addRecord("/promotions", {{"guid", "pr2"}, {"cguid", c}});
            backend.addRecord("/promotions", {{"guid", "prx"}, {"cguid", c}, {"sites", json::array {"elsewhere"}}});
        }};
    recipes["fetchUpsertBasketLines"] = {"/basketlines",
        {{{"guid", "bl1"}, {"basket_guid", "k1"}, {"line_no", 1}, {"product_guid", "p1"}, {"qty", 2.0}, {"sell", 25.0},
             {"isWeighted", false}},
            {{"guid", "blx"}, {"basket_guid", "k2"}, {"line_no", 1}, {"qty", 1.0}}},
        "basketLineBox", 1, {}, {"k1"}, {}, [](Box& box) {
            return firstProblem(
                {datedAndSynced<BasketLine>(box), fieldIs(box, "bl1", &BasketLine::qty, std::optional(2.0)),
                    fieldIs(box, "bl1", &BasketLine::isWeighted, std::optional(false))});
        }};
    recipes["fetchUpsertAdvises"] = {"/advises",
        {{{"guid", "ad1"}, {"cguid", c}, {"sguid", s}, {"xml", kAdviceXml}, {"mid", "12345"}, {"tid", "T1"},
             {"createdAt", "2026-12-01T10:00:00"}, {"isSynced", true}, {"isUploaded", true}},
            {{"guid", "adx"}, {"cguid", c}, {"sguid", s}, {"xml", kAdviceXml}, {"mid", "99999"}, {"tid", "T1"}}},
        "adviseBox", 1, {}, {},
        [](Store& store) {
            // The advices of this till's merchant and terminal.
            for (const auto& [key, value] : {std::pair {"merchant_id", "12345"}, std::pair {"terminal_id", "T1"}})
                store.box("generalSettingBox")
                    ->add(std::make_shared<GeneralSetting>(GeneralSettingFields {.guid = QString("gs-") + key,
                        .cguid = kCompany,
                        .sguid = kSite,
                        .setting = QString::fromLatin1(key),
                        .value = QString::fromLatin1(value),
                        .active = 1}));
        },
        [](Box& box) {
            const auto advice = held<Advise>(box, "ad1");
            if (!advice)
                return QStringLiteral("ad1 is not in the box");
            return advice->xml == QString::fromLatin1(kAdviceXml) && advice->isSynced
                ? QString()
                : QStringLiteral("ad1 differs from the backend's");
        }};
    return recipes;
}

// A record the till made and has not sent; the pass must leave it on the stand-in, readable by
// the type's own reader with the values the till holds.
template<class T>
UploadRecipe pendingRecord(const QString& path, const QString& boxName, std::shared_ptr<T> record,
    std::function<QString(const T& read)> compare, const char* key = "guid")
{
    const QString guid = [&] {
        if constexpr (requires { record->guid; })
            return record->guid.value_or(QString());
        else
            return QString();
    }();
    return {path, [record, boxName](Store& store, DevBackend&) { store.box(boxName)->add(record); },
        [guid, compare, key](const std::vector<json::object>& stored) {
            try {
                const auto read = readBack<T>(stored, key, guid);
                if (!read)
                    return QStringLiteral("the stand-in holds no record %1").arg(guid);
                return compare(*read);
            } catch (const std::exception& e) {
                return QStringLiteral("the stand-in's record cannot be read: %1").arg(QString::fromUtf8(e.what()));
            }
        },
        [record](Store&) { return record->isUploaded ? QString() : QStringLiteral("the record is still pending"); }};
}

// A record deleted on this till whose DELETE did not get through: the stand-in still has it; after
// the row it does not, and the local record (kept, marked deleted) counts as sent.
template<class T> UploadRecipe pendingDelete(const QString& path, const QString& boxName, std::shared_ptr<T> record)
{
    const QString guid = record->guid.value_or(QString());
    return {path,
        [record, boxName, path, guid](Store& store, DevBackend& backend) {
            backend.addRecord(path, {{"guid", guid.toStdString()}, {"cguid", kCompany.toStdString()}});
            record->createdAt = QDateTime(QDate(2024, 3, 1), QTime(9, 0));
            record->deletedAt = QDateTime::currentDateTime();
            record->live = QStringLiteral("0");
            store.box(boxName)->add(record);
        },
        [guid](const std::vector<json::object>& stored) {
            // Gone, or marked deleted where the backend keeps deleted records.
            for (const json::object& held : stored) {
                const auto deleted = held.find("deleted_at");
                if (held.at("guid") == json::value(guid.toStdString())
                    && (deleted == held.end() || deleted->value().is_null()))
                    return QStringLiteral("the record is still on the backend");
            }
            return QString();
        },
        [record](Store&) { return record->isUploaded ? QString() : QStringLiteral("the delete is still pending"); }};
}

QString same(bool equal, const char* what)
{
    return equal ? QString() : QStringLiteral("%1 differs").arg(QLatin1String(what));
}

std::shared_ptr<Basket> knownBasket(const char* guid)
{
    auto basket = std::make_shared<Basket>(BasketFields {.guid = guid, .sguid = kSite, .status = 3, .incl = 25.0});
    basket->createdAt = QDateTime::currentDateTime();
    basket->isUploaded = true;
    basket->isSynced = true;
    return basket;
}

std::map<QString, UploadRecipe> uploadRecipes()
{
    std::map<QString, UploadRecipe> recipes;
    recipes["uploadCashUpData"] = [] {
        auto cashUp = std::make_shared<CashUp>(CashUpFields {
            .guid = "cu-up", .sguid = kSite, .userGuid = kUser, .cashupType = 1, .difference = -1.5, .total = 20.0});
        cashUp->step = 3;
        cashUp->createdAt = QDateTime::currentDateTime();
        return pendingRecord<CashUp>("/cashups", "cashUpBox", cashUp, [](const CashUp& c) {
            return firstProblem({same(c.total == 20.0, "total"), same(c.difference == -1.5, "difference"),
                same(c.cashupType == 1, "cashupType"), same(c.sguid == kSite, "sguid")});
        });
    }();
    {
        // A correction's notice, owed by a cash-up the backend holds now: it goes, and leaves the
        // file; the one of a cash-up still unsent stays.
        auto backendSeen = std::make_shared<DevBackend*>(nullptr);
        UploadRecipe notices;
        notices.path = "/cashup_diff_email";
        notices.setUp = [backendSeen](Store& store, DevBackend& backend) {
            *backendSeen = &backend;
            for (const char* guid : {"cu-held", "cu-unsent"}) {
                auto cashUp = std::make_shared<CashUp>(CashUpFields {.guid = guid, .sguid = kSite, .cashupType = 0});
                cashUp->step = 3;
                cashUp->isUploaded = cashUp->isSynced = QByteArray(guid) == "cu-held";
                store.box("cashUpBox")->add(cashUp);
            }
            cashup_notices::owe({CashUpNotice {"cu-held", "owner@example.test", "Ann", "Bob", "Main"},
                CashUpNotice {"cu-unsent", "owner@example.test", "Ann", "Bob", "Main"}});
        };
        notices.check = [backendSeen](const std::vector<json::object>&) {
            QStringList sent;
            for (const auto& email : (*backendSeen)->cashUpEmails())
                sent << email.guid;
            return sent == QStringList {"cu-held"} ? QString() : QStringLiteral("notices sent for: ") + sent.join(',');
        };
        notices.localCheck = [](Store&) {
            const auto left = cashup_notices::owed();
            return left.size() == 1 && left.front().guid == QLatin1String("cu-unsent")
                ? QString()
                : QStringLiteral("%1 notices still owed").arg(left.size());
        };
        recipes["sendCashUpNotices"] = notices;
    }
    recipes["uploadCashUpLinesData"] = {"/cashuplines",
        [](Store& store, DevBackend&) {
            auto cashUp = std::make_shared<CashUp>(CashUpFields {.guid = "cu-done", .sguid = kSite, .cashupType = 1});
            cashUp->step = 3;
            cashUp->isUploaded = true;
            cashUp->isSynced = true;
            store.box("cashUpBox")->add(cashUp);
            auto line = std::make_shared<CashUpLine>(CashUpLineFields {.guid = "cl-up",
                .cashupGuid = "cu-done",
                .tenderTypeGuid = "tt1",
                .tenderName = "Cash",
                .declared = 10.0,
                .calculated = 9.5,
                .index = 0});
            store.box("cashUpLineBox")->add(line);
        },
        [](const std::vector<json::object>& stored) {
            const auto read = readBack<CashUpLine>(stored, "guid", QStringLiteral("cl-up"));
            if (!read)
                return QStringLiteral("the stand-in holds no line cl-up");
            return firstProblem({same(read->declared == 10.0, "declared"), same(read->calculated == 9.5, "calculated"),
                same(read->cashupGuid == QStringLiteral("cu-done"), "cashupGuid")});
        },
        [](Store& store) {
            const auto line = held<CashUpLine>(*store.box("cashUpLineBox"), QStringLiteral("cl-up"));
            return line && line->isUploaded ? QString() : QStringLiteral("the line is still pending");
        }};
    recipes["uploadProductData"] = pendingRecord<Product>("/products", "productBox",
        std::make_shared<Product>(ProductFields {.guid = "p-up",
            .cguid = kCompany,
            .name = "Up",
            .live = "1",
            .cost = 8.5,
            .sell = 25.0,
            .vat = 15.0,
            .weight = 0.5,
            .type = 1,
            .favourite = 2,
            .printLabel = "1",
            .isPhysical = 1}),
        [](const Product& p) {
            return firstProblem({same(p.sell == 25.0, "sell"), same(p.cost == 8.5, "cost"), same(p.live == "1", "live"),
                same(p.type == 1, "type"), same(p.favourite == 2, "favourite"), same(p.printLabel == "1", "printLabel"),
                same(p.weight == 0.5, "weight"), same(p.createdAt.isValid(), "createdAt")});
        });
    recipes["uploadBarcodeData"] = pendingRecord<Barcode>("/barcodes", "barcodeBox",
        std::make_shared<Barcode>(
            BarcodeFields {.guid = "bc-up", .cguid = kCompany, .sguid = kSite, .productGuid = "p1", .barcode = "6001"}),
        [](const Barcode& b) {
            return firstProblem({same(b.barcode == "6001", "barcode"), same(b.productGuid == "p1", "productGuid")});
        });
    {
        // A removed code the backend has: its DELETE goes again, and the record leaves the box.
        auto removed = std::make_shared<Barcode>(BarcodeFields {
            .guid = "bc-del", .cguid = kCompany, .sguid = kSite, .productGuid = "p1", .barcode = "7001"});
        removed->createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
        removed->deletedAt = QDateTime(QDate(2024, 2, 2), QTime(3, 4, 5));
        recipes["uploadBarcodeDeletions"] = {"/barcodes",
            [removed](Store& store, DevBackend& backend) {
                json::object known;
                known["guid"] = "bc-del";
                known["pguid"] = "p1";
                known["barcode"] = "7001";
                backend.addRecord(QStringLiteral("/barcodes"), known);
                store.box("barcodeBox")->add(removed);
            },
            [](const std::vector<json::object>& stored) {
                for (const auto& record : stored) {
                    if (const auto* guid = record.if_contains("guid");
                        guid && guid->is_string() && guid->as_string() == "bc-del")
                        return QStringLiteral("the stand-in still holds bc-del");
                }
                return QString();
            },
            [removed](Store&) {
                return removed->isInBox() ? QStringLiteral("the removed code is still in the box") : QString();
            }};
    }
    recipes["uploadCompositeData"] = pendingRecord<Composite>("/composite_products", "compositeBox",
        std::make_shared<Composite>(CompositeFields {.guid = "co-up",
            .parentGuid = "main",
            .qty = 2.0,
            .cost = 4.25,
            .sell = 12.5,
            .productGuid = "p1",
            .live = "1"}),
        [](const Composite& row) {
            return firstProblem({same(row.qty == 2.0, "qty"), same(row.sell == 12.5, "sell"),
                same(row.parentGuid == "main", "parentGuid"), same(row.live == "1", "live")});
        });
    recipes["uploadVariantJoinData"]
        = pendingRecord<ProductVariantAttributeJoin>("/variants", "productVariantAttributeJoinBox",
            std::make_shared<ProductVariantAttributeJoin>(ProductVariantAttributeJoinFields {.guid = "v-up",
                .cguid = kCompany,
                .parentProductGuid = "p1",
                .variantProductGuid = "p2",
                .attributeGuid = "a1",
                .attributeLineGuid = "l1",
                .live = "1"}),
            [](const ProductVariantAttributeJoin& j) {
                return firstProblem({same(j.variantProductGuid == "p2", "variant"),
                    same(j.attributeLineGuid == "l1", "line"), same(j.live == "1", "live")});
            });
    recipes["uploadProductTagJoinData"] = pendingRecord<ProductTagJoin>(
        "/product_tags", "productTagJoinBox", std::make_shared<ProductTagJoin>("p1", "t1"),
        [](const ProductTagJoin&) { return QString(); }, "product_guid");
    // The join has no guid: it is found by its product.
    recipes["uploadProductTagJoinData"].check = [](const std::vector<json::object>& stored) {
        for (const json::object& record : stored) {
            if (record.contains("tag_guid") && record.at("tag_guid") == json::value("t1")
                && record.at("product_guid") == json::value("p1"))
                return QString();
        }
        return QStringLiteral("the stand-in holds no tag join");
    };
    recipes["uploadAttributeData"] = pendingRecord<Attribute>("/attributes", "attributeBox",
        std::make_shared<Attribute>(AttributeFields {.guid = "a-up", .cguid = kCompany, .name = "Size", .live = "1"}),
        [](const Attribute& a) {
            return firstProblem({same(a.name == "Size", "name"), same(a.live == "1", "live")});
        });
    recipes["uploadAttributeLinesData"] = pendingRecord<AttributeLine>("/attributelines", "attributeLineBox",
        std::make_shared<AttributeLine>(
            AttributeLineFields {.guid = "l-up", .cguid = kCompany, .name = "M", .live = "1", .attributeGuid = "a1"}),
        [](const AttributeLine& l) {
            return firstProblem({same(l.attributeGuid == "a1", "attributeGuid"), same(l.live == "1", "live")});
        });
    recipes["uploadCategoryData"] = pendingRecord<VCategory>("/categories", "categoryBox",
        std::make_shared<VCategory>(
            VCategoryFields {.guid = "k-up", .cguid = kCompany, .name = "Drinks", .color = "59B55A", .live = "1"}),
        [](const VCategory& k) {
            return firstProblem({same(k.color == "59B55A", "color"), same(k.live == "1", "live")});
        });
    recipes["uploadBrandData"] = pendingRecord<Brand>("/brands", "brandBox",
        std::make_shared<Brand>(BrandFields {.guid = "b-up", .cguid = kCompany, .name = "Acme", .live = "1"}),
        [](const Brand& b) {
            return firstProblem({same(b.name == "Acme", "name"), same(b.live == "1", "live")});
        });
    recipes["uploadProductTagData"] = pendingRecord<ProductTag>("/tags", "productTagBox",
        std::make_shared<ProductTag>(BrandFields {.guid = "t-up", .cguid = kCompany, .name = "Hot", .live = "1"}),
        [](const ProductTag& t) {
            return firstProblem({same(t.name == "Hot", "name"), same(t.live == "1", "live")});
        });
    recipes["uploadCommunityData"] = pendingRecord<Community>("/communities", "communityBox",
        std::make_shared<Community>(CommunityFields {.guid = "m-up",
            .cguid = kCompany,
            .name = "Corner Cafe",
            .fname = "Ann",
            .type = "0",
            .live = "1",
            .currentBalance = 12.5,
            .dailyLimit = 1.0,
            .creditLimit = 500.0}),
        [](const Community& m) {
            return firstProblem({same(m.name == "Corner Cafe", "name"), same(m.type == "0", "type"),
                same(m.currentBalance == 12.5, "balance"), same(m.creditLimit == 500.0, "credit limit")});
        });
    recipes["uploadBasketData"] = pendingRecord<Basket>("/baskets", "basketBox",
        std::make_shared<Basket>(BasketFields {.guid = "k-up",
            .sguid = kSite,
            .status = 3,
            .documentNumber = "S-1",
            .excl = 21.74,
            .vat = 3.26,
            .incl = 25.0,
            .tenderTotal = 30.0,
            .tenderChange = 5.0,
            .lineQty = 1}),
        [](const Basket& b) {
            return firstProblem({same(b.status == 3, "status"), same(b.incl == 25.0, "incl"),
                same(b.tenderChange == 5.0, "tenderChange"), same(b.lineQty == 1, "lineQty"),
                same(b.documentNumber == "S-1", "documentNumber")});
        });
    {
        UploadRecipe lines = pendingRecord<BasketLine>("/basketlines", "basketLineBox",
            std::make_shared<BasketLine>(BasketLineFields {.guid = "bl-up",
                .basketGuid = "k-known",
                .lineNumber = 1,
                .productGuid = "p1",
                .qty = 2.0,
                .cost = 8.5,
                .sell = 25.0,
                .vat = 15.0,
                .isWeighted = false}),
            [](const BasketLine& l) {
                return firstProblem({same(l.qty == 2.0, "qty"), same(l.sell == 25.0, "sell"),
                    same(l.lineNumber == 1, "lineNumber"), same(l.basketGuid == "k-known", "basketGuid")});
            });
        const auto addLine = lines.setUp;
        lines.setUp = [addLine](Store& store, DevBackend& backend) {
            store.box("basketBox")->add(knownBasket("k-known"));
            addLine(store, backend);
        };
        recipes["uploadBasketLinesData"] = lines;
    }
    {
        // A sale deleted on this till while offline: the basket and its line wait, marked deleted,
        // until the backend has taken both DELETEs; then they leave the boxes.
        UploadRecipe deletes;
        deletes.path = "/baskets";
        deletes.setUp = [](Store& store, DevBackend& backend) {
            backend.addRecord(QStringLiteral("/baskets"),
                json::object {{"guid", "k-del"}, {"sguid", kSite.toStdString()}, {"status", 1}});
            backend.addRecord(QStringLiteral("/basketlines"),
                json::object {{"guid", "bl-del"}, {"basket_guid", "k-del"}, {"line_no", 1}});
            auto basket = knownBasket("k-del");
            basket->status = 1;
            basket->deletedAt = QDateTime::currentDateTime();
            basket->isUploaded = false;
            store.box("basketBox")->add(basket);
            auto line = std::make_shared<BasketLine>(BasketLineFields {.guid = "bl-del", .basketGuid = "k-del"});
            line->deletedAt = basket->deletedAt;
            store.box("basketLineBox")->add(line);
        };
        deletes.check = [](const std::vector<json::object>& stored) {
            for (const json::object& record : stored) {
                const json::value* guid = record.if_contains("guid");
                if (guid && guid->is_string() && guid->get_string() == "k-del")
                    return QStringLiteral("the stand-in still holds the deleted basket");
            }
            return QString();
        };
        deletes.localCheck = [](Store& store) {
            if (held<Basket>(*store.box("basketBox"), "k-del"))
                return QStringLiteral("the deleted basket is still in its box");
            if (held<BasketLine>(*store.box("basketLineBox"), "bl-del"))
                return QStringLiteral("the deleted line is still in its box");
            return QString();
        };
        recipes["uploadBasketDeletes"] = deletes;
    }
    {
        // Cash taken out of a payment that stopped while the till was offline: the tender waits,
        // marked removed, until the backend has taken its DELETE; then it leaves the box.
        UploadRecipe removed;
        removed.path = "/tenders";
        removed.setUp = [](Store& store, DevBackend& backend) {
            store.box("basketBox")->add(knownBasket("k-known"));
            backend.addRecord(QStringLiteral("/tenders"),
                json::object {{"guid", "te-del"}, {"sguid", kSite.toStdString()}, {"basket_guid", "k-known"},
                    {"title", "Cash"}, {"amount", "30.0"}});
            auto tender = std::make_shared<Tender>(TenderFields {.guid = "te-del",
                .sguid = kSite,
                .basketGuid = "k-known",
                .tenderTypeGuid = "tt1",
                .category = "0",
                .title = "Cash",
                .amount = 30.0});
            tender->createdAt = QDateTime::currentDateTime().addSecs(-60);
            tender->deletedAt = QDateTime::currentDateTime();
            store.box("tenderBox")->add(tender);
        };
        removed.check = [](const std::vector<json::object>& stored) {
            for (const json::object& record : stored) {
                const json::value* guid = record.if_contains("guid");
                if (guid && guid->is_string() && guid->get_string() == "te-del")
                    return QStringLiteral("the stand-in still holds the removed tender");
            }
            return QString();
        };
        removed.localCheck = [](Store& store) {
            if (held<Tender>(*store.box("tenderBox"), "te-del"))
                return QStringLiteral("the removed tender is still in its box");
            return QString();
        };
        recipes["uploadTenderDeletions"] = removed;
    }
    {
        UploadRecipe tenders = pendingRecord<Tender>("/tenders", "tenderBox",
            std::make_shared<Tender>(TenderFields {.guid = "te-up",
                .sguid = kSite,
                .basketGuid = "k-known",
                .tenderTypeGuid = "tt1",
                .category = "0",
                .title = "Cash",
                .amount = 25.0,
                .checked = 0}),
            [](const Tender& t) {
                return firstProblem({same(t.amount == 25.0, "amount"), same(t.category == "0", "category"),
                    same(t.basketGuid == "k-known", "basketGuid")});
            });
        const auto addTender = tenders.setUp;
        tenders.setUp = [addTender](Store& store, DevBackend& backend) {
            store.box("basketBox")->add(knownBasket("k-known"));
            addTender(store, backend);
        };
        recipes["uploadTenderData"] = tenders;
    }
    {
        auto onhand = std::make_shared<Onhand>(OnhandFields {.sguid = kSite, .productGuid = "p1", .onhandQty = 5.0});
        UploadRecipe stock {"/onhand", [onhand](Store& store, DevBackend&) { store.box("onhandBox")->add(onhand); },
            [](const std::vector<json::object>& stored) {
                const auto read = readBack<Onhand>(stored, "pguid", "p1");
                if (!read)
                    return QStringLiteral("the stand-in holds no on-hand record of p1");
                return firstProblem({same(read->onhandQty == 5.0, "onhandQty"), same(read->sguid == kSite, "sguid")});
            },
            [onhand](
                Store&) { return onhand->isUploaded ? QString() : QStringLiteral("the record is still pending"); }};
        recipes["uploadOnhandData"] = stock;
    }
    {
        // Counted at 7 while a void's 2 back were owed; the backend moved by the count's difference
        // to 5: the level read back shows the 2 still owed, and they go up on it.
        auto onhand = std::make_shared<Onhand>(OnhandFields {.sguid = kSite, .productGuid = "p2", .onhandQty = 5.0});
        UploadRecipe counted {"/onhand",
            [onhand](Store& store, DevBackend& backend) {
                onhand->createdAt = QDateTime::currentDateTime();
                onhand->isUploaded = true;
                onhand->isSynced = true;
                store.box("onhandBox")->add(onhand);
                backend.addRecord(
                    QStringLiteral("/onhand"), {{"sguid", kSite.toStdString()}, {"pguid", "p2"}, {"onhand", "5.0"}});
                service<OnhandBloc>().owe(onhand, 2.0);
                service<OnhandBloc>().countedWhileOwed(onhand, 7.0, QStringLiteral("line-gone"));
            },
            [](const std::vector<json::object>& stored) {
                const auto read = readBack<Onhand>(stored, "pguid", "p2");
                if (!read)
                    return QStringLiteral("the stand-in holds no on-hand record of p2");
                return same(read->onhandQty == 7.0, "onhandQty");
            },
            [onhand](
                Store&) { return onhand->isUploaded ? QString() : QStringLiteral("the record is still pending"); }};
        recipes["uploadCountedOnhandData"] = counted;
    }
    {
        // A customer the backend holds owes this till's sale of 15.00; another till's payment of
        // 10.00 reached the backend meanwhile: the row adds the sale to what the backend holds.
        auto customer = std::make_shared<Community>(CommunityFields {.guid = "m-owes",
            .cguid = kCompany,
            .name = "Harbour Cafe",
            .type = "0",
            .live = "1",
            .currentBalance = 40.0});
        customer->createdAt = QDateTime::currentDateTime();
        customer->isUploaded = true;
        customer->isSynced = true;
        UploadRecipe balances {"/communities",
            [customer](Store& store, DevBackend& backend) {
                store.box("communityBox")->add(customer);
                backend.addRecord("/communities",
                    json::object {{"guid", "m-owes"}, {"cguid", kCompany.toStdString()}, {"name", "Harbour Cafe"},
                        {"type", 0}, {"live", 1}, {"current_balance", "30.00"}});
                service<CommunityBloc>().promiseBalanceChange(*customer, 1500, "k-sold", BalanceChange::sale);
                service<CommunityBloc>().keepBalancePromise(customer, "k-sold", BalanceChange::sale);
                // Stored as sent meanwhile (a till stopped after the record's save): the row still sends it.
                customer->isUploaded = true;
                customer->isSynced = true;
                customer->save();
            },
            [](const std::vector<json::object>& stored) {
                const auto read = readBack<Community>(stored, "guid", "m-owes");
                if (!read)
                    return QStringLiteral("the stand-in holds no customer m-owes");
                return same(money::cents(read->currentBalance) == 4500, "current_balance");
            },
            [customer](Store&) {
                return service<CommunityBloc>().owedBalanceOf("m-owes") == 0 && customer->isUploaded
                        && money::cents(customer->currentBalance) == 4500
                    ? QString()
                    : QStringLiteral("the balance is still owed");
            }};
        recipes["uploadOwedBalances"] = balances;
    }
    {
        // A stock order completed here whose sending was cut short: its line, the order and its
        // processing are sent, and it counts as processed.
        auto order = std::make_shared<SupplierOrder>(SupplierOrderFields {.guid = "so-up",
            .sguid = kSite,
            .supplierGuid = "m1",
            .type = 1,
            .excl = 9.0,
            .vat = 1.35,
            .status = 1,
            .docNumber = "PO-9",
            .name = "SO-9",
            .createdAt = QDateTime::currentDateTime(),
            .updatedAt = QDateTime::currentDateTime()});
        auto line = std::make_shared<SupplierOrderLine>(SupplierOrderLineFields {.guid = "so-up-1",
            .orderGuid = "so-up",
            .lineNumber = 1,
            .productGuid = "p1",
            .qty = 2.0,
            .cost = 9.0,
            .sell = 4.5,
            .vat = 1.35});
        UploadRecipe documents {"/supplierorder",
            [order, line](Store& store, DevBackend&) {
                store.box("supplierOrderBox")->add(order);
                store.box("supplierOrderLineBox")->add(line);
            },
            [](const std::vector<json::object>& stored) {
                const auto read = readBack<SupplierOrder>(stored, "guid", "so-up");
                if (!read)
                    return QStringLiteral("the stand-in holds no document so-up");
                return firstProblem({same(read->status == 1, "status"), same(read->docNumber == "PO-9", "docNumber")});
            },
            [order, line](Store&) {
                if (!line->isUploaded)
                    return QStringLiteral("the line is still pending");
                return order->isUploaded && order->isSynced ? QString()
                                                            : QStringLiteral("the document is still pending");
            }};
        recipes["uploadSupplierOrderData"] = documents;
    }
    recipes["uploadStockTakeData"] = pendingRecord<StockTake>("/stocktake", "stockTakeBox",
        std::make_shared<StockTake>(StockTakeFields {.guid = "st-up",
            .sguid = kSite,
            .type = 0,
            .expected = 4.0,
            .actual = 3.0,
            .difference = -1.0,
            .status = 1,
            .createdAt = QDateTime::currentDateTime()}),
        [](const StockTake& t) {
            return firstProblem({same(t.status == 1, "status"), same(t.actual == 3.0, "actual")});
        });
    {
        auto line = std::make_shared<StockTakeLine>(StockTakeLineFields {.guid = "sl-up",
            .stocktakeGuid = "st-sent",
            .productGuid = "p1",
            .expected = 4.0,
            .actual = 3.0,
            .difference = -1.0});
        line->counted = true;
        UploadRecipe lines {"/stocktakelines",
            [line](Store& store, DevBackend&) {
                auto take = std::make_shared<StockTake>(StockTakeFields {.guid = "st-sent",
                    .sguid = kSite,
                    .type = 0,
                    .status = 1,
                    .createdAt = QDateTime::currentDateTime(),
                    .updatedAt = QDateTime::currentDateTime()});
                take->isUploaded = true;
                take->isSynced = true;
                store.box("stockTakeBox")->add(take);
                store.box("stockTakeLineBox")->add(line);
            },
            [](const std::vector<json::object>& stored) {
                const auto read = readBack<StockTakeLine>(stored, "guid", "sl-up");
                if (!read)
                    return QStringLiteral("the stand-in holds no line sl-up");
                return firstProblem(
                    {same(read->actual == 3.0, "actual"), same(read->stocktakeGuid == "st-sent", "stocktakeGuid")});
            },
            [line](Store&) { return line->isUploaded ? QString() : QStringLiteral("the line is still pending"); }};
        recipes["uploadStockTakeLinesData"] = lines;
    }
    // A user's grants whose save did not get through the first time.
    recipes["uploadUserPermissionData"] = {"/userpermissions",
        [](Store& store, DevBackend&) {
            store.box("userPermissionBox")
                ->add(std::make_shared<UserPermission>(
                    UserPermissionFields {.guid = "g-up", .userGuid = kUser, .permissionGuid = "perm1"}));
        },
        [](const std::vector<json::object>& stored) {
            for (const json::object& record : stored) {
                if (record.at("uguid") == json::value(kUser.toStdString())
                    && record.at("pguid") == json::value("perm1"))
                    return QString();
            }
            return QStringLiteral("the grant did not arrive");
        },
        [](Store&) {
            return service<UserPermissionBloc>().hasPendingUserPermissions(kUser) ? QStringLiteral("still pending")
                                                                                  : QString();
        }};
    // A location deleted on this till whose DELETE did not get through.
    recipes["uploadSiteDeletes"] = {"/sites",
        [](Store& store, DevBackend& backend) {
            backend.addRecord("/sites", {{"guid", "s-del"}, {"cguid", "c-rows"}, {"name", "Closed"}, {"live", 1}});
            QFile file(store.folder() + QStringLiteral("/pending_site_deletes.json"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[\"s-del\"]");
        },
        [](const std::vector<json::object>& stored) {
            for (const json::object& record : stored) {
                if (record.at("guid") == json::value("s-del"))
                    return QStringLiteral("the site is still on the backend");
            }
            return QString();
        },
        [](Store&) {
            return service<SiteBloc>().pendingSiteDeletes().isEmpty() ? QString() : QStringLiteral("still pending");
        }};
    recipes["uploadProductDeletions"] = pendingDelete<Product>("/products", "productBox",
        std::make_shared<Product>(ProductFields {.guid = "p-gone", .cguid = kCompany, .name = "Gone", .type = 1}));
    recipes["uploadCompositeDeletions"] = pendingDelete<Composite>("/composite_products", "compositeBox",
        std::make_shared<Composite>(CompositeFields {.guid = "c-gone", .parentGuid = "p-box", .productGuid = "p1"}));
    recipes["uploadVariantJoinDeletions"]
        = pendingDelete<ProductVariantAttributeJoin>("/variants", "productVariantAttributeJoinBox",
            std::make_shared<ProductVariantAttributeJoin>(ProductVariantAttributeJoinFields {.guid = "j-gone"}));
    recipes["uploadCategoryDeletions"] = pendingDelete<VCategory>("/categories", "categoryBox",
        std::make_shared<VCategory>(VCategoryFields {.guid = "cat-gone", .cguid = kCompany, .name = "Gone"}));
    recipes["uploadBrandDeletions"] = pendingDelete<Brand>("/brands", "brandBox",
        std::make_shared<Brand>(BrandFields {.guid = "br-gone", .cguid = kCompany, .name = "Gone"}));
    recipes["uploadAttributeDeletions"] = pendingDelete<Attribute>("/attributes", "attributeBox",
        std::make_shared<Attribute>(AttributeFields {.guid = "at-gone", .cguid = kCompany, .name = "Gone"}));
    recipes["uploadAttributeLineDeletions"] = pendingDelete<AttributeLine>("/attributelines", "attributeLineBox",
        std::make_shared<AttributeLine>(AttributeLineFields {.guid = "al-gone", .cguid = kCompany, .name = "Gone"}));
    // The company's details changed here while the backend did not take them.
    recipes["uploadCompanyData"] = {"/companies",
        [](Store& store, DevBackend& backend) {
            backend.addRecord("/companies", {{"guid", kCompany.toStdString()}, {"name", "Old Name"}});
            for (const auto& company : store.box("companyBox")->valuesAs<Company>()) {
                if (company->guid == kCompany) {
                    company->name = QStringLiteral("New Name");
                    company->pendingUpload = true;
                    company->save();
                }
            }
        },
        [](const std::vector<json::object>& stored) {
            for (const json::object& record : stored) {
                if (record.at("guid") == json::value(kCompany.toStdString()))
                    return record.contains("company") && record.at("company") == json::value("New Name")
                        ? QString()
                        : QStringLiteral("the change did not arrive");
            }
            return QStringLiteral("the company is gone");
        },
        [](Store& store) {
            for (const auto& company : store.box("companyBox")->valuesAs<Company>()) {
                if (company->guid == kCompany)
                    return company->pendingUpload.value_or(false) ? QStringLiteral("still pending") : QString();
            }
            return QStringLiteral("the company is gone");
        }};
    // A receipt line removed here whose removal did not get through when it was made.
    {
        auto line = std::make_shared<ReceiptLine>(ReceiptLineFields {.cguid = kCompany,
            .sguid = kSite,
            .content = "Old",
            .createdAt = QDateTime(QDate(2024, 3, 1), QTime(9, 0)),
            .deletedAt = QDateTime::currentDateTime()});
        line->guid = QStringLiteral("rl-gone");
        line->top = 1;
        recipes["uploadReceiptLineRemovals"] = {"/receiptlines",
            [line](Store& store, DevBackend& backend) {
                backend.addRecord("/receiptlines",
                    {{"guid", "rl-gone"}, {"cguid", kCompany.toStdString()}, {"sguid", kSite.toStdString()},
                        {"content", "Old"}, {"top", 1}});
                store.box("receiptLineBox")->add(line);
            },
            [](const std::vector<json::object>& stored) {
                for (const json::object& record : stored) {
                    if (record.at("guid") == json::value("rl-gone"))
                        return record.at("deleted_at").is_null() ? QStringLiteral("the removal did not arrive")
                                                                 : QString();
                }
                return QStringLiteral("the line is gone from the stand-in");
            },
            [line](Store&) { return line->isInBox() ? QStringLiteral("the removal is still pending") : QString(); }};
    }
    // A location added on this till while the backend did not answer.
    recipes["uploadSiteData"] = {"/sites",
        [](Store& store, DevBackend&) {
            store.box("siteBox")->add(std::make_shared<Site>(
                SiteFields {.guid = "s-new", .cguid = kCompany, .name = "Harbour", .live = 1, .pendingUpload = true}));
        },
        [](const std::vector<json::object>& stored) {
            for (const json::object& record : stored) {
                if (record.at("guid") == json::value("s-new"))
                    return QString();
            }
            return QStringLiteral("the site did not arrive");
        },
        [](Store& store) {
            for (const auto& site : store.box("siteBox")->valuesAs<Site>()) {
                if (site->guid == QStringLiteral("s-new"))
                    return site->pendingUpload || !site->createdAt.isValid() ? QStringLiteral("still pending")
                                                                             : QString();
            }
            return QStringLiteral("the site is gone");
        }};
    // Records edited on this till that the backend already holds: they go as updates.
    {
        auto user = std::make_shared<User>(UserFields {
            .guid = "u-edit", .cguid = kCompany, .fname = "Edited", .email = "edit@rows.test", .live = true});
        user->createdAt = QDateTime::currentDateTime();
        user->isUploaded = true;
        UploadRecipe users = pendingRecord<User>("/users", "userBox", user, [](const User& u) {
            return firstProblem({same(u.fname == "Edited", "fname"), same(u.live == true, "live")});
        });
        const auto addUser = users.setUp;
        users.setUp = [addUser](Store& store, DevBackend& backend) {
            backend.addRecord("/users", {{"guid", "u-edit"}, {"cguid", "c-rows"}, {"fname", "Before"}, {"live", 1}});
            addUser(store, backend);
        };
        users.localCheck
            = [user](Store&) { return user->isSynced ? QString() : QStringLiteral("the user is still pending"); };
        recipes["uploadUserData"] = users;
    }
    {
        auto setting = std::make_shared<GeneralSetting>(GeneralSettingFields {.guid = "gs-edit",
            .cguid = kCompany,
            .sguid = kSite,
            .setting = "till_sort_order",
            .value = "desc",
            .active = 1});
        setting->createdAt = QDateTime::currentDateTime();
        UploadRecipe settings
            = pendingRecord<GeneralSetting>("/settings", "generalSettingBox", setting, [](const GeneralSetting& g) {
                  return firstProblem({same(g.value == "desc", "value"), same(g.active == 1, "active")});
              });
        const auto addSetting = settings.setUp;
        settings.setUp = [addSetting](Store& store, DevBackend& backend) {
            backend.addRecord("/settings",
                {{"guid", "gs-edit"}, {"cguid", "c-rows"}, {"sguid", "s-rows"}, {"setting", "till_sort_order"},
                    {"value", "asc"}, {"active", 1}});
            addSetting(store, backend);
        };
        settings.localCheck = [setting](Store&) {
            return setting->isSynced ? QString() : QStringLiteral("the setting is still pending");
        };
        recipes["uploadGeneralSettingData"] = settings;
    }
    recipes["uploadSAFData"] = pendingRecord<Advise>("/advises", "adviseBox",
        std::make_shared<Advise>(AdviseFields {.guid = "ad-up",
            .cguid = kCompany,
            .sguid = kSite,
            .deletedAt = QDateTime(QDate(2026, 12, 1), QTime(10, 0, 5)),
            .xml = QString::fromLatin1(kAdviceXml),
            .mid = "12345          ",
            .tid = "T1"}),
        [](const Advise& a) {
            return firstProblem({same(a.xml == QString::fromLatin1(kAdviceXml), "xml"),
                same(a.mid && a.mid->trimmed() == "12345", "mid"), same(a.tid == "T1", "tid"),
                same(a.deletedAt.isValid(), "deletedAt")});
        });
    return recipes;
}

// Reads one stand-in record with the record type's own reader; an empty text when it reads and
// carries the backend's creation date.
using RecordReader = std::function<QString(const json::object&)>;

template<class T> RecordReader readerOf()
{
    return [](const json::object& record) {
        try {
            const auto read = T::fromJson(record);
            if (!read)
                return QStringLiteral("no record");
            if constexpr (requires { read->createdAt; }) {
                if (!read->createdAt.isValid())
                    return QStringLiteral("no createdAt");
            }
            return QString();
        } catch (const std::exception& e) {
            return QString::fromUtf8(e.what());
        }
    };
}

} // namespace

Q_DECLARE_METATYPE(RecordReader)

class TestSyncRows : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<AppStore> m_app;
    std::unique_ptr<QTemporaryDir> m_keys;
    DetachedScreenContext m_context;

    DevBackend& backend() { return m_backend->backend(); }
    Box* box(const QString& name) { return m_app->box(name); }

private Q_SLOTS:
    void init()
    {
        AnalyticsService::setLayer(std::make_shared<FakeAnalytics>());
        m_keys = std::make_unique<QTemporaryDir>();
        SecretProtector::setCurrent(std::make_shared<KeyFileSecretProtector>(m_keys->path()));
        m_backend = std::make_unique<BackendFixture>();
        m_app = std::make_unique<AppStore>();
        box("companyBox")
            ->add(std::make_shared<Company>(CompanyFields {.guid = kCompany, .name = "Rows", .isSignedIn = true}));
        box("siteBox")->add(std::make_shared<Site>(
            SiteFields {.guid = kSite, .cguid = kCompany, .name = "Rows Store", .isSignedIn = true}));
        auto user = std::make_shared<User>(UserFields {.guid = kUser,
            .cguid = kCompany,
            .fname = "Una",
            .email = "una@rows.test",
            .live = true,
            .isSignedIn = true});
        user->isUploaded = true;
        user->isSynced = true;
        box("userBox")->add(user);
        // The checksums the sign-in leaves: both levels known, no stamp yet.
        box("checkSumBox")->add(std::make_shared<CheckSum>(CheckSumFields {.cguid = kCompany, .sguid = kSite}));
    }
    void cleanup()
    {
        m_app.reset();
        m_backend.reset();
        SecretProtector::setCurrent(nullptr);
        AnalyticsService::setLayer(nullptr);
    }

    void rows_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("name");
        const SyncTables& tables = syncTables();
        for (const DownloadRow& row : tables.downloads)
            QTest::newRow(qPrintable("download " + row.identifier)) << "download" << row.identifier;
        for (const UpsertRow& row : tables.upserts)
            QTest::newRow(qPrintable(row.member)) << "upsert" << row.member;
        for (const UploadRow& row : tables.uploads)
            QTest::newRow(qPrintable(row.uploader)) << "upload" << row.uploader;
    }

    void rows()
    {
        QFETCH(QString, kind);
        QFETCH(QString, name);
        if (kind == QLatin1String("upload"))
            runUpload(name);
        else
            runDownload(kind, name);
    }

    // Every record of the demo, read by its type's reader: the records no row above downloads yet
    // included.
    void demoRecordsReadByTheirReaders_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<RecordReader>("reader");
        QTest::newRow("companies") << "/companies" << readerOf<Company>();
        QTest::newRow("sites") << "/sites" << readerOf<Site>();
        QTest::newRow("users") << "/users" << readerOf<User>();
        QTest::newRow("user permissions") << "/userpermissions" << readerOf<UserPermission>();
        QTest::newRow("permissions") << "/permissions" << readerOf<Permission>();
        QTest::newRow("roles") << "/roles" << readerOf<Role>();
        QTest::newRow("roles built") << "/rolesbuilt" << readerOf<RoleBuilt>();
        QTest::newRow("settings") << "/settings" << readerOf<GeneralSetting>();
        QTest::newRow("tender types") << "/tender_types" << readerOf<TenderType>();
        QTest::newRow("products") << "/products" << readerOf<Product>();
        QTest::newRow("composites") << "/composite_products" << readerOf<Composite>();
        QTest::newRow("variant joins") << "/variants" << readerOf<ProductVariantAttributeJoin>();
        QTest::newRow("attributes") << "/attributes" << readerOf<Attribute>();
        QTest::newRow("attribute lines") << "/attributelines" << readerOf<AttributeLine>();
        QTest::newRow("categories") << "/categories" << readerOf<VCategory>();
        QTest::newRow("brands") << "/brands" << readerOf<Brand>();
        QTest::newRow("tags") << "/tags" << readerOf<ProductTag>();
        QTest::newRow("communities") << "/communities" << readerOf<Community>();
        QTest::newRow("barcodes") << "/barcodes" << readerOf<Barcode>();
        QTest::newRow("promotions") << "/promotions" << readerOf<Promotion>();
        QTest::newRow("promotion products") << "/product_promotions" << readerOf<PromotionProduct>();
        QTest::newRow("receipt lines") << "/receiptlines" << readerOf<ReceiptLine>();
        QTest::newRow("on hand") << "/onhand" << readerOf<Onhand>();
    }
    void demoRecordsReadByTheirReaders()
    {
        QFETCH(QString, path);
        QFETCH(RecordReader, reader);
        DevBackend demo;
        demo.seedDemo();
        QVERIFY(!demo.records(path).empty());
        for (const json::object& record : demo.records(path)) {
            const QString problem = reader(record);
            QVERIFY2(problem.isEmpty(), qPrintable(problem + ": " + QString::fromStdString(json::serialize(record))));
        }
    }
    void demoChecksumsReadByTheirReader()
    {
        DevBackend demo;
        demo.seedDemo();
        const auto company = CheckSum::fromJson(demo.checksum("cguid", "demo-company-0001"));
        QVERIFY(company->products.isValid() && company->attributeLines.isValid() && company->userPermissions.isValid());
        const auto site = CheckSum::fromJson(demo.checksum("sguid", "demo-site-0001"));
        QVERIFY(site->onhand.isValid() && site->supplierOrders.isValid() && site->baskets.isValid());
    }

private:
    void runDownload(const QString& kind, const QString& name)
    {
        const auto recipes = downloadRecipes();
        const auto found = recipes.find(name);
        if (found == recipes.end())
            QFAIL(qPrintable(QStringLiteral("no seed recipe for the row %1: add one to downloadRecipes()").arg(name)));
        const DownloadRecipe& recipe = found->second;
        for (const json::object& record : recipe.records)
            backend().addRecord(recipe.path, record);
        if (recipe.seed)
            recipe.seed(backend());
        if (recipe.setUp)
            recipe.setUp(m_app->store());
        Box* target = box(recipe.box);
        QVERIFY(target);

        const auto run = [&]() -> QCoro::Task<void> {
            if (kind == QLatin1String("download"))
                co_await syncTables().download(name)->fetch(m_context);
            else
                co_await syncTables().upsert(name)->fetch(m_context, recipe.parameters);
        };
        await(run());
        QVERIFY2(!backend().requestsTo(recipe.path).isEmpty(), "the row asked the stand-in nothing");
        QCOMPARE(target->length(), recipe.expected);
        const QString problem = recipe.check(*target);
        QVERIFY2(problem.isEmpty(), qPrintable(problem));

        if (kind != QLatin1String("download") || recipe.change.isEmpty())
            return;
        // Another till writes a record; the next run of the row brings it, by change read or full list.
        auto client = createPerformanceHttpClient();
        const WriteResult written = await(writeThrough(*client, WriteVerb::post, recipe.path, recipe.change));
        QVERIFY2(written.succeeded, written.body.constData());
        backend().clearRequests();
        await(run());
        // A checksum-driven row asks only for what changed since its stamp.
        const bool changeDriven = bool(syncTables().download(name)->fetchAll);
        const auto reads = backend().requestsTo(recipe.path);
        QVERIFY(!reads.isEmpty());
        QCOMPARE(reads.last().request.queryValue(QStringLiteral("updated_at")).isEmpty(), !changeDriven);
        QCOMPARE(target->length(), recipe.expected + 1);
        const QString again = recipe.check(*target);
        QVERIFY2(again.isEmpty(), qPrintable(again));
    }

    void runUpload(const QString& name)
    {
        const auto recipes = uploadRecipes();
        const auto found = recipes.find(name);
        if (found == recipes.end())
            QFAIL(qPrintable(QStringLiteral("no seed recipe for the row %1: add one to uploadRecipes()").arg(name)));
        const UploadRecipe& recipe = found->second;
        recipe.setUp(m_app->store(), backend());
        if (name == QLatin1String("uploadUserPermissionData")) {
            // The replace fails once and waits for the pass.
            DevBackend::Fault once = DevBackend::statusFault(503);
            once.times = 1;
            backend().setFault(recipe.path, once);
            await(service<UserPermissionBloc>().saveUserPermissions(held<User>(*box("userBox"), kUser)));
            QVERIFY(service<UserPermissionBloc>().hasPendingUserPermissions(kUser));
        }
        const UploadRow* row = syncTables().upload(name);
        QVERIFY(row);
        UploadPass pass;
        await(row->run(m_context, pass));
        await(pass.finish());
        const QString arrived = recipe.check(backend().records(recipe.path));
        QVERIFY2(arrived.isEmpty(), qPrintable(arrived));
        const QString local = recipe.localCheck(m_app->store());
        QVERIFY2(local.isEmpty(), qPrintable(local));
    }
};

QTEST_MAIN(TestSyncRows)
#include "test_sync_rows.moc"
