/*
 * Describes how the backend's last-change stamps are stored and exchanged as JSON, one date field
 * for each data type beside the company and site guids. All the stamps share the HTTP date
 * converter, and the single table is built on first use. The record carries no sync flags, unlike
 * Brand or CashUp.
 */
#include "models/check_sum.h"

// A plain stamp such as products uses one word throughout: member, stored name and JSON key.
// supplierOrders is stored under that name but read from and written as "supplier_orders", so its
// key stands twice, in in() and in outAs(); change both together, or the record is written under a
// key it is not read from. A new stamp needs a member in CheckSumFields and a row here, with 24 as
// the next free index.
const FieldTable<CheckSum>& CheckSum::fields()
{
    using F = FieldTable<CheckSum>;
    // The backend's keys are the field names both ways, but for three snake_case stamps.
    static const F table(QStringLiteral("CheckSum"),
        {
            F::field<&CheckSum::id>(0, "id").in("id", JsonIn::integer),
            F::field<&CheckSum::cguid>(1, "cguid").in("cguid", JsonIn::text),
            F::field<&CheckSum::sguid>(2, "sguid").in("sguid", JsonIn::text),
            F::field<&CheckSum::products>(3, "products").in("products", JsonIn::httpDate),
            F::field<&CheckSum::sites>(4, "sites").in("sites", JsonIn::httpDate),
            F::field<&CheckSum::community>(5, "community").in("community", JsonIn::httpDate),
            F::field<&CheckSum::users>(6, "users").in("users", JsonIn::httpDate),
            F::field<&CheckSum::categories>(7, "categories").in("categories", JsonIn::httpDate),
            F::field<&CheckSum::brands>(8, "brands").in("brands", JsonIn::httpDate),
            F::field<&CheckSum::tenderTypes>(9, "tenderTypes").in("tenderTypes", JsonIn::httpDate),
            F::field<&CheckSum::baskets>(10, "baskets").in("baskets", JsonIn::httpDate),
            F::field<&CheckSum::tags>(11, "tags").in("tags", JsonIn::httpDate),
            F::field<&CheckSum::attributes>(12, "attributes").in("attributes", JsonIn::httpDate),
            F::field<&CheckSum::cashups>(13, "cashups").in("cashups", JsonIn::httpDate),
            F::field<&CheckSum::images>(14, "images").in("images", JsonIn::httpDate),
            F::field<&CheckSum::movements>(15, "movements").in("movements", JsonIn::httpDate),
            F::field<&CheckSum::roles>(16, "roles").in("roles", JsonIn::httpDate),
            F::field<&CheckSum::stocktakes>(17, "stocktakes").in("stocktakes", JsonIn::httpDate),
            F::field<&CheckSum::supplierOrders>(18, "supplierOrders")
                .in("supplier_orders", JsonIn::httpDate)
                .outAs("supplier_orders"),
            F::field<&CheckSum::userPermissions>(19, "userPermissions")
                .in("user_permissions", JsonIn::httpDate)
                .outAs("user_permissions"),
            F::field<&CheckSum::variants>(20, "variants").in("variants", JsonIn::httpDate),
            F::field<&CheckSum::tenders>(21, "tenders").in("tenders", JsonIn::httpDate),
            F::field<&CheckSum::attributeLines>(22, "attributeLines")
                .in("attribute_lines", JsonIn::httpDate)
                .outAs("attribute_lines"),
            F::field<&CheckSum::onhand>(23, "onhand").in("onhand", JsonIn::httpDate),
        });
    return table;
}
