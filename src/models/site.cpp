/*
 * Maps the members of Site to numbered, named fields, most of them with a JSON key and a converter
 * for reading. Two entries name no JSON key: imagePath and pendingUpload.
 */
#include "models/site.h"

// The returned reference stays valid until the program's static objects are destroyed, because the
// table is a function-local static.
const FieldTable<Site>& Site::fields()
{
    using F = FieldTable<Site>;
    // The member is long_ because long is a C++ keyword, while its field name is plain "long" and
    // its JSON key "longitude". Both coordinates are read as text, matching their QString members.
    // pendingUpload is also marked notWritten, since it is this till's own note of an unsent
    // change; giving it a JSON key would let a download overwrite that note.
    static const F table(QStringLiteral("Site"),
        {
            F::field<&Site::id>(0, "id").in("id", JsonIn::integer),
            F::field<&Site::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&Site::cguid>(2, "cguid").in("cguid", JsonIn::text),
            F::field<&Site::name>(3, "name").in("name", JsonIn::text),
            F::field<&Site::live>(4, "live").in("live", JsonIn::integer),
            F::field<&Site::address1>(5, "address1").in("address1", JsonIn::text),
            F::field<&Site::address2>(6, "address2").in("address2", JsonIn::text),
            F::field<&Site::address3>(7, "address3").in("address3", JsonIn::text),
            F::field<&Site::city>(8, "city").in("city", JsonIn::text),
            F::field<&Site::states>(9, "states").in("states", JsonIn::text),
            F::field<&Site::zip>(10, "zip").in("zip", JsonIn::text),
            F::field<&Site::countryCode>(11, "countryCode").in("country_code", JsonIn::text),
            F::field<&Site::lat>(12, "lat").in("latitude", JsonIn::text),
            F::field<&Site::long_>(13, "long").in("longitude", JsonIn::text),
            F::field<&Site::createdAt>(14, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&Site::updatedAt>(15, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&Site::deletedAt>(16, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::field<&Site::isSignedIn>(17, "isSignedIn").in("isSignedIn", JsonIn::boolean),
            F::field<&Site::imagePath>(18, "imagePath"),
            F::field<&Site::phoneNumber>(19, "phoneNumber").in("phone_number", JsonIn::text),
            F::field<&Site::email>(20, "email").in("email", JsonIn::text),
            F::field<&Site::taxNumber>(21, "taxNumber").in("tax_number", JsonIn::text),
            F::field<&Site::registrationNumber>(22, "registrationNumber").in("registration_number", JsonIn::text),
            F::field<&Site::pendingUpload>(23, "pendingUpload").notWritten(),
        });
    return table;
}
