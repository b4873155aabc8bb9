/*
 * Maps a user to its fields and backend keys, with special readers for the secrets and the active
 * flag, and re-saves users whose secrets were stored in clear. Password and PIN both pass through
 * secretText and are marked notWritten.
 */
#include "models/user.h"
#include "store/box.h"

namespace {

// A password or PIN as the backend sends it: plain text.
SecretText secretText(const boost::json::value* value)
{
    const std::optional<QString> text = JsonIn::text(value);
    // Missing text becomes an empty SecretText, so the member is set either way.
    return text ? SecretText(*text) : SecretText();
}

// Only the number 0 means inactive: anything else, even the text "0" or no key at all, is active.
std::optional<bool> liveFlag(const boost::json::value* value)
{
    // The is_number test must come first, as to_number throws on other kinds. The result is never
    // empty: 0 and 0.0 give false, while 1, null and "0" give true.
    return !(value && value->is_number() && value->to_number<double>() == 0.0);
}

} // namespace

// The PIN's key is "login_pin", not "pin". The fields imagePath, technician and secretsToSend have
// no in() key, so backend JSON does not fill them through this table.
const FieldTable<User>& User::fields()
{
    using F = FieldTable<User>;
    static const F table(QStringLiteral("User"),
        {
            F::field<&User::id>(0, "id").in("id", JsonIn::integer),
            F::field<&User::guid>(1, "guid").in("guid", JsonIn::text),
            F::field<&User::cguid>(2, "cguid").in("cguid", JsonIn::text),
            F::field<&User::fname>(3, "fname").in("fname", JsonIn::text),
            F::field<&User::sname>(4, "sname").in("sname", JsonIn::text),
            F::field<&User::email>(5, "email").in("email", JsonIn::text),
            F::field<&User::password>(6, "password").in("password", secretText).notWritten(),
            F::field<&User::live>(7, "live").in("live", liveFlag),
            F::field<&User::createdAt>(8, "createdAt").in("created_at", JsonIn::httpDate),
            F::field<&User::updatedAt>(9, "updatedAt").in("updated_at", JsonIn::httpDate),
            F::field<&User::deletedAt>(10, "deletedAt").in("deleted_at", JsonIn::httpDate),
            F::field<&User::imagePath>(11, "imagePath"),
            F::field<&User::isSignedIn>(12, "isSignedIn").in("isSignedIn", JsonIn::boolean),
            F::syncFlag<&User::isUploaded>(13, "isUploaded"),
            F::syncFlag<&User::isSynced>(14, "isSynced"),
            F::field<&User::pin>(15, "pin").in("login_pin", secretText).notWritten(),
            F::field<&User::technician>(16, "technician"),
            F::field<&User::secretsToSend>(17, "secretsToSend").notWritten(),
        });
    return table;
}

// Returns how many users were saved again; a user with both secrets in clear counts once.
int protectSecretsStoredInClear(Box& userBox)
{
    int saved = 0;
    for (const auto& user : userBox.valuesAs<User>()) {
        if (user->password.wasStoredInClear() || user->pin.wasStoredInClear()) {
            user->save();
            // Marking comes after save(), so if save() throws, neither secret is marked as
            // protected.
            user->password.markStoredProtected();
            user->pin.markStoredProtected();
            ++saved;
        }
    }
    // Compacts once after the loop rather than per user, and not at all when nothing was saved.
    if (saved > 0)
        userBox.compact();
    return saved;
}
