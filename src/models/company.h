#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct CompanyFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> name {};
    Maybe<QString> tradingAs {};
    Maybe<qint64> live {};
    // Nothing sets or reads it; kept only as stored.
    Maybe<qint64> lastSale {};
    Maybe<QString> countryCode {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    // True marks the current company.
    std::optional<bool> isSignedIn {};
    // 0: the onboarding wizard is still to be completed; 1 or empty: completed.
    Maybe<qint64> onBoarded {};
    // Only this till keeps it: a change the backend has not taken yet, sent again by the upload pass.
    std::optional<bool> pendingUpload {};
};

// The tenant: the business that owns the catalogue, the users and the stores.
class Company : public StoreObject, public CompanyFields, public RecordJson<Company>
{
public:
    explicit Company(CompanyFields fields = {})
        : CompanyFields(std::move(fields))
    { }

    static const FieldTable<Company>& fields();
};

TUVANE_RECORD_ADAPTER(Company, 4)
