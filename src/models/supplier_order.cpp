/*
 * Lists how a supplier document's members are numbered, named and read from backend JSON, from its
 * amounts and address to the locations of a transfer. The amounts excl, incl and vat are read
 * independently of one another, so nothing here makes them add up. The sync flags close the list
 * without a JSON key.
 */
#include "models/supplier_order.h"

// Several keys cannot be guessed from the member: "supplierguid" has no underscore, "states" fills
// state, and "taxtype" fills taxTypeGuid. The last uses numberText rather than text, because the
// backend sends a number there and the member holds a QString.
const FieldTable<SupplierOrder>& SupplierOrder::fields()
{
    using F = FieldTable<SupplierOrder>;
    using S = SupplierOrder;
    // Numbers run from 0 to 30 in list order. Latitude and longitude are read as text into QString
    // members, so code that needs coordinates has to convert them itself. The four dates,
    // deliveryDate included, go through httpDate into QDateTime members.
    static const F table(QStringLiteral("SupplierOrder"),
        {
            F::field<&S::id>(0, "id").in("id", JsonIn::integer),
            F::field<&S::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&S::sguid>(2, "sguid").in("sguid", JsonIn::text),
            F::field<&S::supplierGuid>(3, "supplierGuid").in("supplierguid", JsonIn::text),
            F::field<&S::type>(4, "type").in("type", JsonIn::integer),
            F::field<&S::excl>(5, "excl").in("excl", JsonIn::decimalText),
            F::field<&S::incl>(6, "incl").in("incl", JsonIn::decimalText),
            F::field<&S::taxTypeGuid>(7, "taxTypeGuid").in("taxtype", JsonIn::numberText),
            F::field<&S::vat>(8, "vat").in("vat", JsonIn::decimalText),
            F::field<&S::status>(9, "status").in("status", JsonIn::integer),
            F::field<&S::docNumber>(10, "docNumber").in("doc_number", JsonIn::text),
            F::field<&S::note>(11, "note").in("note", JsonIn::text),
            F::field<&S::parentGuid>(12, "parentGuid").in("parent_guid", JsonIn::text),
            F::field<&S::name>(13, "name").in("name", JsonIn::text),
            F::field<&S::address1>(14, "address1").in("address1", JsonIn::text),
            F::field<&S::address2>(15, "address2").in("address2", JsonIn::text),
            F::field<&S::address3>(16, "address3").in("address3", JsonIn::text),
            F::field<&S::latitude>(17, "latitude").in("latitude", JsonIn::text),
            F::field<&S::longitude>(18, "longitude").in("longitude", JsonIn::text),
            F::field<&S::state>(19, "state").in("states", JsonIn::text),
            F::field<&S::zip>(20, "zip").in("zip", JsonIn::text),
            F::field<&S::countryCode>(21, "countryCode").in("country_code", JsonIn::text),
            F::field<&S::city>(22, "city").in("city", JsonIn::text),
            F::field<&S::deliveryDate>(23, "deliveryDate").in("delivery_date", JsonIn::httpDate),
            F::field<&S::createdAt>(24, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&S::updatedAt>(25, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&S::deletedAt>(26, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::field<&S::sendingLocationGuid>(27, "sendingLocationGuid").in("sending_location_guid", JsonIn::text),
            F::field<&S::receivingLocationGuid>(28, "receivingLocationGuid")
                .in("receiving_location_guid", JsonIn::text),
            F::syncFlag<&S::isUploaded>(29, "isUploaded").notWritten(),
            F::syncFlag<&S::isSynced>(30, "isSynced").notWritten(),
        });
    // The reference stays valid until the program ends, as the table is a local static.
    return table;
}
