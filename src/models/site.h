#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct SiteFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> cguid {};
    Maybe<QString> name {};
    // 1 active, 0 inactive.
    Maybe<qint64> live {};
    Maybe<QString> address1 {};
    Maybe<QString> address2 {};
    Maybe<QString> address3 {};
    Maybe<QString> city {};
    Maybe<QString> states {};
    Maybe<QString> zip {};
    Maybe<QString> countryCode {};
    Maybe<QString> lat {};
    Maybe<QString> long_ {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    // True marks the current store.
    std::optional<bool> isSignedIn {};
    Maybe<QString> imagePath {};
    Maybe<QString> phoneNumber {};
    Maybe<QString> email {};
    Maybe<QString> taxNumber {};
    Maybe<QString> registrationNumber {};
    // Changed on this till and not yet taken by the backend (never sent, never read from JSON).
    std::optional<bool> pendingUpload {};
};

// One store (location) of a company.
class Site : public StoreObject, public SiteFields, public RecordJson<Site>
{
public:
    explicit Site(SiteFields fields = {})
        : SiteFields(std::move(fields))
    { }

    static const FieldTable<Site>& fields();
};

TUVANE_RECORD_ADAPTER(Site, 0)
