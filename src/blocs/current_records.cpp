/*
 * Finds the signed-in company, site and user by scanning their boxes in the local store on each
 * call, so a change of sign-in shows at the next lookup. Two templates do the work and differ only
 * in how they treat a missing record.
 */
#include "blocs/current_records.h"

#include "blocs/bloc.h"
#include "models/company.h"
#include "models/site.h"
#include "models/user.h"
#include "store/store.h"

namespace {

template<class T> std::shared_ptr<T> current(const char* boxName, const char* what)
{
    auto found = firstSignedIn<T>(*localStore().box(QString::fromLatin1(boxName)));
    if (!found)
        throw NoCurrentRecord(std::string("No ") + what + " is signed in.");
    return found;
}

template<class T> std::shared_ptr<T> currentOrEmpty(const char* boxName)
{
    auto found = firstSignedIn<T>(*localStore().box(QString::fromLatin1(boxName)));
    // Each miss makes a new record, so what one caller writes into it is not seen by the next.
    return found ? found : std::make_shared<T>();
}

} // namespace

std::shared_ptr<Company> currentCompany()
{
    return current<Company>("companyBox", "company");
}

std::shared_ptr<Site> currentSite()
{
    return current<Site>("siteBox", "site");
}

std::shared_ptr<User> currentUser()
{
    return current<User>("userBox", "user");
}

std::shared_ptr<Company> currentCompanyOrEmpty()
{
    return currentOrEmpty<Company>("companyBox");
}

std::shared_ptr<Site> currentSiteOrEmpty()
{
    return currentOrEmpty<Site>("siteBox");
}

std::shared_ptr<User> currentUserOrEmpty()
{
    return currentOrEmpty<User>("userBox");
}

QString guidOr0000(const std::optional<QString>& guid)
{
    return guid && !guid->isEmpty() ? *guid : QStringLiteral("0000");
}
