#pragma once

#include "store/box.h"

#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

class Company;
class Site;
class User;

// The current company, site and user: in its own box, the first record in box order whose
// `isSignedIn` is exactly true (empty counts as false). Several may carry the mark; the first wins.
template<class T> std::shared_ptr<T> firstSignedIn(const Box& box)
{
    std::shared_ptr<T> found;
    box.forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (found)
            return;
        auto typed = std::dynamic_pointer_cast<T>(record);
        if (typed && typed->isSignedIn.value_or(false))
            found = std::move(typed);
    });
    return found;
}

// Thrown by the lookups without fallback when nobody is signed in.
class NoCurrentRecord : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Without fallback: fail with NoCurrentRecord when no record carries the mark.
std::shared_ptr<Company> currentCompany();
std::shared_ptr<Site> currentSite();
std::shared_ptr<User> currentUser();
// With fallback: an empty record (not in any box) when none carries the mark.
std::shared_ptr<Company> currentCompanyOrEmpty();
std::shared_ptr<Site> currentSiteOrEmpty();
std::shared_ptr<User> currentUserOrEmpty();

// A guid for queries and new records: "0000" in place of an empty one.
QString guidOr0000(const std::optional<QString>& guid);
