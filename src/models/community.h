#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct CommunityFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> cguid {};
    Maybe<QString> name {};
    Maybe<QString> description {};
    // The contact person.
    Maybe<QString> fname {};
    Maybe<QString> sname {};
    Maybe<QString> email {};
    // Phone number.
    Maybe<QString> number {};
    // "0" customer with an account, "1" supplier, "2" customer without an account.
    Maybe<QString> type {};
    // "1" active, "0" inactive.
    Maybe<QString> live {};
    // Empty counts as 0.
    Maybe<double> currentBalance {};
    // The credit-limit switch, not an amount: 1.0 the credit limit applies, 0.0 it does not.
    Maybe<double> dailyLimit {};
    // Empty counts as 0.
    Maybe<double> creditLimit {};
    Maybe<QString> taxReference {};
    Maybe<QString> address1 {};
    Maybe<QString> address2 {};
    Maybe<QString> address3 {};
    Maybe<QString> city {};
    Maybe<QString> states {};
    Maybe<QString> zip {};
    Maybe<QString> countryCode {};
    Maybe<QString> lat {};
    Maybe<QString> long_ {};
    Maybe<QString> billingFName {};
    Maybe<QString> billingSName {};
    Maybe<QString> billingEmail {};
    Maybe<QString> billingAddress1 {};
    Maybe<QString> billingAddress2 {};
    Maybe<QString> billingAddress3 {};
    Maybe<QString> billingCity {};
    Maybe<QString> billingStates {};
    Maybe<QString> billingZip {};
    Maybe<QString> billingCountryCode {};
    Maybe<QString> billingLat {};
    Maybe<QString> billingLong {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    // Set means deleted and hidden from the lists.
    QDateTime deletedAt {};
    // Filled by the image download, never read from the community JSON.
    Maybe<QString> imagePath {};
};

// A business partner of the company: a customer, with or without an account, or a supplier.
class Community : public StoreObject, public CommunityFields, public RecordJson<Community>
{
public:
    explicit Community(CommunityFields fields = {})
        : CommunityFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;

    static const FieldTable<Community>& fields();
};

TUVANE_RECORD_ADAPTER(Community, 2)
