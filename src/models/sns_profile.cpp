/*
 * Lists the fields of SNSProfile by number and name alone; no entry has a JSON key to read from.
 */
#include "models/sns_profile.h"

const FieldTable<SNSProfile>& SNSProfile::fields()
{
    using F = FieldTable<SNSProfile>;
    // Members inherited from SNSProfileFields and the class's own cguid and sguid share one
    // numbering.
    static const F table(QStringLiteral("SNSProfile"),
        {
            F::field<&SNSProfile::id>(0, "id"),
            F::field<&SNSProfile::guid>(1, "guid"),
            F::field<&SNSProfile::cguid>(2, "cguid"),
            F::field<&SNSProfile::sguid>(3, "sguid"),
            F::field<&SNSProfile::fcmGuid>(4, "fcmGuid"),
            F::field<&SNSProfile::createdAt>(5, "createdAt"),
            F::field<&SNSProfile::updatedAt>(6, "updatedAt"),
            F::field<&SNSProfile::deletedAt>(7, "deletedAt"),
        });
    return table;
}
