#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct CommunityFields
{
    std::optional<qint64> id {};
    std::optional<QString> guid {};
    std::optional<QString> cguid {};
    std::optional<QString> name {};
    std::optional<QString> description {};
    // The contact person.
    std::optional<QString> fname {};
    std::optional<QString> sname {};
    std::optional<QString> email {};
    // Phone number.
    std::optional<QString> number {};
    // "0" customer with an account, "1" supplier, "2" customer without an account.
    std::optional<QString> type {};
    // "1" active, "0" inactive.
    std::optional<QString> live {};
    // Empty counts as 0.
    std::optional<double> currentBalance {};
    // The credit-limit switch, not an amount: 1.0 the credit limit applies, 0.0 it does not.
    std::optional<double> dailyLimit {};
    // Empty counts as 0.
    std::optional<double> creditLimit {};
    std::optional<QString> taxReference {};
    std::optional<QString> address1 {};
    std::optional<QString> address2 {};
    std::optional<QString> address3 {};
    std::optional<QString> city {};
    std::optional<QString> states {};
    std::optional<QString> zip {};
    std::optional<QString> countryCode {};
    std::optional<QString> lat {};
    std::optional<QString> long_ {};
    std::optional<QString> billingFName {};
    std::optional<QString> billingSName {};
    std::optional<QString> billingEmail {};
    std::optional<QString> billingAddress1 {};
    std::optional<QString> billingAddress2 {};
    std::optional<QString> billingAddress3 {};
    std::optional<QString> billingCity {};
    std::optional<QString> billingStates {};
    std::optional<QString> billingZip {};
    std::optional<QString> billingCountryCode {};
    std::optional<QString> billingLat {};
    std::optional<QString> billingLong {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    // Set means deleted and hidden from the lists.
    QDateTime deletedAt {};
    // Filled by the image download, never read from the community JSON.
    std::optional<QString> imagePath {};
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
