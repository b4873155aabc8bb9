#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "models/secret_text.h"
#include "store/record.h"

struct UserFields
{
    Maybe<qint64> id {};
    Maybe<QString> guid {};
    Maybe<QString> cguid {};
    Maybe<QString> fname {};
    Maybe<QString> sname {};
    // The address the user signs in with.
    Maybe<QString> email {};
    SecretText password {};
    std::optional<bool> live {};
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    Maybe<QString> imagePath {};
    // True marks the current user.
    std::optional<bool> isSignedIn {};
    SecretText pin {};
    // A password or PIN set on this till that the backend has not taken yet (never sent as a field,
    // never read from JSON).
    std::optional<bool> secretsToSend {};
};

// A person who works with the till for a company. The password and PIN are kept in the store only in
// protected form and never go into toJson.
class User : public StoreObject, public UserFields, public RecordJson<User>
{
public:
    explicit User(UserFields fields = {})
        : UserFields(std::move(fields))
    { }

    bool isUploaded = false;
    bool isSynced = false;
    // A support technician rather than a user of the company; only the sign-in sets it.
    bool technician = false;

    static const FieldTable<User>& fields();
};

TUVANE_RECORD_ADAPTER(User, 1)

class Box;

// Saves every user whose password or PIN an older version stored in the clear, then rewrites the
// box so that no copy of the plain text stays in its file. Returns how many users were saved.
int protectSecretsStoredInClear(Box& userBox);
