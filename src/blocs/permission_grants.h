#pragma once

#include "blocs/owner_guard.h"

#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Permission;
class User;

// The permission names a user editor offers, in sections, with their descriptions.
struct PermissionRow
{
    QString name;
    QString description;
    QString subheading; // a reports group heading shown above the row, when not empty
};
struct PermissionSection
{
    QString title;
    std::vector<PermissionRow> rows;
};
const std::vector<PermissionSection>& permissionSections();
int permissionRowCount();

// What one user does to another's record.
enum class UserAction { edit, revoke, deactivate, delete_ };

// The rule for it, over permission guids: the acting user may touch only a user who can do nothing
// they cannot (a support technician any user), and never so that no live user is left holding
// "Allow Users" (`revokesAllowUsers`: the revoke takes that very right).
// "Require Manager PIN" (`gate`) is a restriction, not a right: holding it makes a user weaker. A
// user free of it does unasked whatever a manager's PIN ("Manager Actions", `manager`) would let
// through, so a manager is no stronger than them; a user under it (and no manager) may touch only
// users under it too, or users who hold nothing.
struct UserAccessCase
{
    QSet<QString> acting;
    bool actingIsTechnician = false;
    QSet<QString> target;
    bool targetIsLastUsersHolder = false;
    UserAction action = UserAction::edit;
    bool revokesAllowUsers = false;
    QString gate;
    QString manager;
};
bool userAccessAllows(const UserAccessCase& access);
// The same for the signed-in user on a user of the store, read from the store now. `revoked`
// names the right a revoke takes.
bool mayActOnUser(const User& target, UserAction action, const QString& revoked = {});

// The grants of one user as an editor changes them: held in memory, written to the store only by
// commit(). Whoever edits hands on only rights they hold themselves (or "Manager Actions" when free
// of the manager's PIN; "Require Manager PIN" anyone), on any user's record (a support technician
// excepted), and on a self-edit "Allow Users" is never changed outside the wizard. The wizard
// offers only what the signed-in user may hand on (everything to a technician). Nothing changes on
// a user who can do what the editor cannot, and "Allow Users" stays with its last live holder
// (mayActOnUser).
class PermissionGrants
{
public:
    enum class Mode { settings, wizard };
    PermissionGrants(std::shared_ptr<User> user, Mode mode);

    bool isSelfEdit() const { return m_selfEdit; }
    // Whether the signed-in user may set or reset the user's password or PIN: a technician always;
    // anyone else only for a user who holds no right they lack, so that nobody signs in as a
    // stronger user through a secret they chose.
    static bool maySetSecretsOf(const User& user);
    // The permissions of that name in the store (the last of a name), none when not downloaded.
    std::shared_ptr<Permission> permissionNamed(const QString& name) const;
    // Whether the row shows: a permission of that name exists, and it is not "Allow Users" on a
    // self-edit outside the wizard.
    bool isOffered(const QString& name) const;
    bool holds(const QString& name) const;
    // False when the change is refused (self-grant, unknown permission, no user guid).
    bool canSet(const QString& name, bool held) const;
    bool set(const QString& name, bool held);
    // The user holds exactly the template afterwards, within the self-edit rule.
    void applyTemplate(const QSet<QString>& permissionGuids);
    // Takes the user's stored grants again (after a download).
    void reload();
    const QSet<QString>& heldGuids() const { return m_held; }
    bool isChanged() const { return m_held != m_stored; }
    // The store's grants of the user become the held set: removed ones deleted, new ones added.
    // Gives the permissions taken from the user.
    QCoro::Task<QSet<QString>> commit();

private:
    // Whether the signed-in user may give the permission (rule of UserAccessCase).
    bool handsOn(const QString& permissionGuid) const;
    // Ends with the form: a save still out when its screen goes returns without it.
    OwnerLife m_life;
    std::shared_ptr<User> m_user;
    Mode m_mode;
    bool m_selfEdit = false;
    // Grants are limited to what the signed-in user holds (everyone but a technician).
    bool m_limited = false;
    // What the signed-in user holds: the limit of what they hand on.
    QSet<QString> m_signedInHolds;
    QString m_allowUsersGuid;
    QString m_gateGuid;
    QString m_managerGuid;
    QSet<QString> m_stored;
    QSet<QString> m_held;
};
