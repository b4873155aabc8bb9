/*
 * Ties each GeneralSetting member to an index, a name, and, where they differ, the keys used for
 * reading and writing JSON. The table is built on the first call and shared by later ones.
 */
#include "models/general_setting.h"

// The conversions differ in strictness: `value` sent as the number 1 instead of "1" throws,
// `active` takes 1.0 as 1, and an unreadable date text leaves the date empty.
const FieldTable<GeneralSetting>& GeneralSetting::fields()
{
    using F = FieldTable<GeneralSetting>;
    // The date keys stay snake_case in toJson too.
    static const F table(QStringLiteral("GeneralSetting"),
        {
            F::field<&GeneralSetting::guid>(0, "guid").in("guid", JsonIn::text),
            F::field<&GeneralSetting::cguid>(1, "cguid").in("cguid", JsonIn::text),
            F::field<&GeneralSetting::sguid>(2, "sguid").in("sguid", JsonIn::text),
            F::field<&GeneralSetting::setting>(3, "setting").in("setting", JsonIn::text),
            F::field<&GeneralSetting::value>(4, "value").in("value", JsonIn::text),
            F::field<&GeneralSetting::active>(5, "active").in("active", JsonIn::integer),
            F::field<&GeneralSetting::createdAt>(6, "createdAt").in("created_at", JsonIn::httpDate).outAs("created_at"),
            F::field<&GeneralSetting::updatedAt>(7, "updatedAt").in("updated_at", JsonIn::httpDate).outAs("updated_at"),
            F::field<&GeneralSetting::deletedAt>(8, "deletedAt").in("deleted_at", JsonIn::httpDate).outAs("deleted_at"),
            F::syncFlag<&GeneralSetting::isUploaded>(9, "isUploaded").notWritten(),
            F::syncFlag<&GeneralSetting::isSynced>(10, "isSynced").notWritten(),
        });
    return table;
}
