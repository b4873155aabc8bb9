#include "components/v_record_items.h"

#include "models/role.h"
#include "models/site.h"
#include "models/user.h"

VUserItem vUserItem(const User& user)
{
    // A user whose active switch was never set counts as active, as the backend's list reads it.
    return {user.guid.value_or(QString()), user.fname, user.sname, user.imagePath, user.live.value_or(true)};
}

VSiteItem vSiteItem(const Site& site)
{
    std::optional<int> live;
    if (site.live)
        live = int(*site.live);
    return {site.guid.value_or(QString()), site.name, site.imagePath, live};
}

VRoleItem vRoleItem(const Role& role)
{
    return {role.guid.value_or(QString()), role.name};
}
