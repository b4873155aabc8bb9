#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

struct SiteFields
{
    std::optional<qint64> id {};
    std::optional<QString> guid {};
    std::optional<QString> cguid {};
    std::optional<QString> name {};
    // 1 active, 0 inactive.
    std::optional<qint64> live {};
    std::optional<QString> address1 {};
    std::optional<QString> address2 {};
    std::optional<QString> address3 {};
    std::optional<QString> city {};
    std::optional<QString> states {};
    std::optional<QString> zip {};
    std::optional<QString> countryCode {};
    std::optional<QString> lat {};
    std::optional<QString> long_ {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    // True marks the current store.
    std::optional<bool> isSignedIn {};
    std::optional<QString> imagePath {};
    std::optional<QString> phoneNumber {};
    std::optional<QString> email {};
    std::optional<QString> taxNumber {};
    std::optional<QString> registrationNumber {};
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
