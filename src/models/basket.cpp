/*
 * Maps the header of a till document to its field numbers and JSON keys. One static table serves
 * every basket, and each entry ties a member to a number, a name and, where the backend supplies
 * the value, the key and converter that read it. Several backend keys differ from the member's
 * name by more than case, such as "cashier" for cashierGuid and "latitude" for lat, so the mapping
 * has to be spelled out.
 */
#include "models/basket.h"

// A new field should take 35, the next number after parkedAt, and leave the existing numbers
// alone, since they identify the fields. The last three dates have no reader and are marked
// notWritten(), so this table neither takes them from the backend's JSON nor puts them into its
// own: a basket that arrives from the backend has them empty. The member long_ has its underscore
// because long is a C++ keyword, while its field name stays "long".
const FieldTable<Basket>& Basket::fields()
{
    using F = FieldTable<Basket>;
    // Number 23 is not used. The backend names the device and till guids without an underscore here.
    static const F table(QStringLiteral("Basket"),
        {
            F::field<&Basket::id>(0, "id").in("id", JsonIn::integer),
            F::field<&Basket::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&Basket::sguid>(2, "sguid").in("sguid", JsonIn::text),
            F::field<&Basket::status>(3, "status").in("status", JsonIn::integer),
            F::field<&Basket::documentNumber>(4, "documentNumber").in("document_number", JsonIn::text),
            F::field<&Basket::excl>(5, "excl").in("excl", JsonIn::decimalText),
            F::field<&Basket::vat>(6, "vat").in("vat", JsonIn::decimalText),
            F::field<&Basket::incl>(7, "incl").in("incl", JsonIn::decimalText),
            F::field<&Basket::tenderTotal>(8, "tenderTotal").in("tender_total", JsonIn::decimalText),
            F::field<&Basket::tenderChange>(9, "tenderChange").in("tender_change", JsonIn::decimalText),
            F::field<&Basket::deviceGuid>(10, "deviceGuid").in("deviceguid", JsonIn::text),
            F::field<&Basket::lat>(11, "lat").in("latitude", JsonIn::text),
            F::field<&Basket::long_>(12, "long").in("longitude", JsonIn::text),
            F::field<&Basket::customerTaxNumber>(13, "customerTaxNumber").in("customertaxnumber", JsonIn::text),
            F::field<&Basket::lineQty>(14, "lineQty").in("lineqty", JsonIn::integer),
            F::field<&Basket::note>(15, "note").in("note", JsonIn::text),
            F::field<&Basket::communityGuid>(16, "communityGuid").in("community_guid", JsonIn::text),
            F::field<&Basket::cashierGuid>(17, "cashierGuid").in("cashier", JsonIn::text),
            F::field<&Basket::ecommerce>(18, "ecommerce").in("ecommerce", JsonIn::integer),
            F::field<&Basket::createdAt>(19, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&Basket::updatedAt>(20, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&Basket::deletedAt>(21, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::field<&Basket::tillGuid>(22, "tillGuid").in("tillguid", JsonIn::text),
            F::field<&Basket::discount>(24, "discount").in("discount", JsonIn::decimalText),
            F::field<&Basket::discountPercentage>(25, "discountPercentage").in("discount_percent", JsonIn::decimalText),
            F::field<&Basket::tip>(26, "tip").in("tip", JsonIn::decimalText),
            F::field<&Basket::tipPercentage>(27, "tipPercentage").in("tip_percent", JsonIn::decimalText),
            F::field<&Basket::originalGuid>(28, "originalGuid").in("original_guid", JsonIn::text),
            F::syncFlag<&Basket::isSynced>(29, "isSynced"),
            F::syncFlag<&Basket::isUploaded>(30, "isUploaded"),
            F::field<&Basket::coupon>(31, "coupon").in("coupon", JsonIn::text),
            F::field<&Basket::madeAt>(32, "madeAt").notWritten(),
            F::field<&Basket::voidedAt>(33, "voidedAt").notWritten(),
            F::field<&Basket::parkedAt>(34, "parkedAt").notWritten(),
        });
    return table;
}
