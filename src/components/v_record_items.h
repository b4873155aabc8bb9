#pragma once

#include <QString>
#include <optional>

// What the kit's tables and pickers read of the organisation records. Owners map their records onto
// these, so the widgets need nothing else of the record types.
struct VUserItem
{
    QString guid;
    std::optional<QString> fname;
    std::optional<QString> sname;
    std::optional<QString> imagePath;
    bool live = false;
};

struct VSiteItem
{
    QString guid;
    std::optional<QString> name;
    std::optional<QString> imagePath;
    std::optional<int> live;
};

struct VRoleItem
{
    QString guid;
    std::optional<QString> name;
};

// fname, a space, sname; a missing part counts as empty (so a user without surname keeps the space).
inline QString vFullName(const VUserItem& user)
{
    return user.fname.value_or(QString()) + QLatin1Char(' ') + user.sname.value_or(QString());
}

class Role;
class Site;
class User;

// The organisation records as the kit shows them.
VUserItem vUserItem(const User& user);
VSiteItem vSiteItem(const Site& site);
VRoleItem vRoleItem(const Role& role);
