/*
 * Decides what the signed-in user may do to a user's record and edits the set of permission guids
 * that user holds. The free functions read grants and permissions from the local store's boxes and
 * reduce them to sets of guids, on which userAccessAllows gives its verdict; mayActOnUser fills
 * that case from the store. PermissionGrants loads the stored set, lets set and applyTemplate
 * change a copy in memory, and commit writes the difference back. Because the store may change
 * between an edit and its commit, commit asks mayActOnUser again before it writes.
 */
#include "blocs/permission_grants.h"
#include "blocs/owner_guard.h"

#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "blocs/service_registry.h"
#include "blocs/user_permission_bloc.h"
#include "models/permission.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "store/box.h"
#include "store/store.h"

namespace {

// These texts are compared exactly, case included, with the names of stored permissions. Where no
// record has the name, guidOfPermission gives an empty guid, and the rules below treat an empty
// gate or manager guid as a permission that nobody holds.
const QString kAllowUsers = QStringLiteral("Allow Users");
const QString kGate = QStringLiteral("Require Manager PIN");
const QString kManager = QStringLiteral("Manager Actions");

Box& boxNamed(const char* name)
{
    return *localStore().box(QString::fromLatin1(name));
}

QSet<QString> grantsOf(const QString& userGuid)
{
    // A user without a guid holds nothing, so an unsaved or signed-out user never picks up grants
    // whose user guid is empty. Grants without a permission guid are left out, and two records for
    // one permission count once in the set.
    QSet<QString> held;
    if (userGuid.isEmpty())
        return held;
    for (const auto& grant : boxNamed("userPermissionBox").valuesAs<UserPermission>()) {
        if (grant->userGuid == userGuid && grant->permissionGuid && !grant->permissionGuid->isEmpty())
            held.insert(*grant->permissionGuid);
    }
    return held;
}

QString guidOfPermission(const QString& name)
{
    // The last record of a name wins, as in permissionNamed, so both give the same guid. If that
    // last record has no guid the result is empty, even when an earlier one had a guid.
    QString found;
    for (const auto& permission : boxNamed("permissionBox").valuesAs<Permission>()) {
        if (permission->name == name)
            found = permission->guid.value_or(QString());
    }
    return found;
}

QString allowUsersGuid()
{
    return guidOfPermission(kAllowUsers);
}

// Under "Require Manager PIN" without a manager's own PIN to let them through.
bool isGated(const QSet<QString>& held, const QString& gate, const QString& manager)
{
    // With gate G and manager M, a holder of {G} is gated and a holder of {G, M} is not. When the
    // store has no manager permission, holding G is enough to be gated; when it has no gate,
    // nobody is.
    return !gate.isEmpty() && held.contains(gate) && (manager.isEmpty() || !held.contains(manager));
}

// Whether a user holding `acting` can do what `permission` lets its holder do, and so hand it on.
bool coversRight(const QSet<QString>& acting, const QString& permission, const QString& gate, const QString& manager)
{
    // The gate only takes freedom away, so giving it to someone never makes them stronger than the
    // giver.
    if (!gate.isEmpty() && permission == gate)
        return true;
    // A user who is free of the gate already does what a manager's PIN would unlock, so they cover
    // the manager right without holding it. A gated user fails here and also below, since being
    // gated means not holding it.
    if (!manager.isEmpty() && permission == manager && !isGated(acting, gate, manager))
        return true;
    return acting.contains(permission);
}

// Whether the target can do nothing the acting user cannot.
bool covers(const QSet<QString>& acting, const QSet<QString>& target, const QString& gate, const QString& manager)
{
    // One right the acting user does not cover is enough to refuse, however many others match.
    for (const QString& permission : target) {
        if (!coversRight(acting, permission, gate, manager))
            return false;
    }
    // The gate alone gives its holder nothing to do, so a target with only that counts as holding
    // nothing.
    const bool targetHoldsSomething = !target.isEmpty() && !(target.size() == 1 && target.contains(gate));
    // Equal rights are not enough when the acting user is gated. Acting {G, Sale} on target {Sale}
    // passes the loop but fails here, because the target sells without a PIN; on target {G, Sale}
    // it passes.
    return !isGated(acting, gate, manager) || !targetHoldsSomething || isGated(target, gate, manager);
}

// Whether no other live user of the store holds "Allow Users".
bool isLastUsersHolder(const User& target)
{
    const QString allowUsers = allowUsersGuid();
    const QString targetGuid = target.guid.value_or(QString());
    // A target who does not hold the right in the store cannot be its last holder, so there is
    // nothing to protect and the longer search below is skipped.
    if (allowUsers.isEmpty() || targetGuid.isEmpty() || !grantsOf(targetGuid).contains(allowUsers))
        return false;
    QSet<QString> holders;
    for (const auto& grant : boxNamed("userPermissionBox").valuesAs<UserPermission>()) {
        if (grant->permissionGuid == allowUsers && grant->userGuid && !grant->userGuid->isEmpty())
            holders.insert(*grant->userGuid);
    }
    // The holders are checked against the user records, because a grant can name a user who is
    // deleted, not live or not in the box. A user without a live value counts as live.
    for (const auto& user : boxNamed("userBox").valuesAs<User>()) {
        const QString guid = user->guid.value_or(QString());
        if (guid != targetGuid && holders.contains(guid) && user->live.value_or(true) && !user->deletedAt.isValid())
            return false;
    }
    return true;
}

PermissionRow row(const char* name, const char* description = "", const char* subheading = "")
{
    return {QString::fromUtf8(name), QString::fromUtf8(description), QString::fromUtf8(subheading)};
}

} // namespace

const std::vector<PermissionSection>& permissionSections()
{
    // Built once on the first call and kept for the life of the program, so callers may hold the
    // reference. The row names are what isOffered, holds and set look up in the store, so a name
    // changed here alone finds no permission and its row is no longer offered.
    static const std::vector<PermissionSection> sections {
        {QStringLiteral("GENERAL"),
            {row("Manager Actions", "Use their PIN to authorise sensitive actions"),
                row("Receive Admin Emails", "Such as Cash Up Warnings, Low Stock Warnings, etc."),
                row("Allow Open Cash Drawer",
                    "Allow opening the cash drawer without a sale or cash up (If cash drawer is connected)"),
                row("Allow Store Switching"),
                row("Require Manager PIN",
                    "Require the manager PIN to perform sensitive actions: \n- Refunding or voiding sales \n"
                    "- Reprinting kitchen orders \n- Generating pro-forma invoices, delivery notes, and quotes \n"
                    "- Completing account payments or petty cash transactions \n"
                    "- Changing the quantity, discount, or unit price of an item \n- Changing the sale discount \n"
                    "- Deleting sale items and deleting sales \n- Deleting incoming stock transfers")}},
        {QStringLiteral("TILL"),
            {row("Allow Sale"), row("Allow Customer Payment Transactions"), row("Allow Petty Cash Transactions"),
                row("Allow Basket Discount in Till", "Apply basket discounts to the overall sale"),
                row("Allow Item Discount in Till", "Apply item discounts to items"),
                row("Allow Unit Price Change", "Change the selling price of an item"),
                row("Allow Delete Sale in Till", "Discard the entire sale before it is processed"),
                row("Allow Delete Sale Item in Till", "Discard a specific item from the sale before it is processed"),
                row("Allow Change Quantity in Till", "Change the quantity of an item"), row("Allow All Stored Sales"),
                row("Allow Add Customer to Sale", "Add or remove a customer from a sale"), row("Allow Sales History"),
                row("Allow Reprint", "Reprint tax invoices")}},
        {QStringLiteral("CASH UP"), {row("Allow Cash Up Management", "Access and view past cash ups")}},
        {QStringLiteral("INVENTORY"),
            {row("Allow Products", "Access Products page to view, add, edit, and delete products"),
                row("Allow Add Products"), row("Allow Edit or Delete Products"), row("Allow Product Import and Export"),
                row("Allow Add Categories"), row("Allow Edit or Delete Categories"), row("Allow Add Brands"),
                row("Allow Edit or Delete Brands"), row("Allow Add Promotions"), row("Allow Edit or Delete Promotions"),
                row("Allow Stock Takes"), row("Allow Viewing Past Stock Takes")}},
        {QStringLiteral("SUPPLIERS"),
            {row("Allow Supplier Management", "Access Suppliers tab"), row("Allow Add Suppliers"),
                row("Allow Edit or Delete Suppliers"), row("Allow Supplier Import and Export"),
                row("Allow Stock Orders", "Access Stock Orders page to add, edit, and delete stock orders"),
                row("Allow Stock Received", "Access Stock Received page to add, edit, and delete stock received"),
                row("Allow Stock Returns", "Access Stock Returns page to add, edit, and delete stock returns"),
                row("Allow Stock Transfers", "Access Stock Transfers page to add, edit, and delete stock transfers"),
                row("Allow Transfer Cost Change", "Adjust the cost price within a stock transfer between stores")}},
        {QStringLiteral("REPORTS"),
            {row("Allow Reports", "Access Reports tab"), row("Sales Summary Report", "", "Sales Reports"),
                row("Sales Detailed Summary Report"), row("Sales Daily Summary Report"),
                row("Sales Per Customer Report"), row("Sales Audit Report"),
                row("In Stock Report", "", "Stock Reports"), row("Low Stock Report"),
                row("Movement Summary Report", "", "Movement Reports"), row("Supplier Summary Report"),
                row("Movement Audit Report"), row("Top Products Report", "", "Top Sell Reports"),
                row("Top Customers Report"), row("Customer Balances Report", "", "Customer Reports"),
                row("Customer Statements Report"), row("Customer Purchase Summary Report"),
                row("Customer Purchase Detailed Report")}},
        {QStringLiteral("SETTINGS"),
            {row("Allow General Settings", "Access General Settings page"),
                row("Allow Users", "Access Users page to add, edit, and delete users"),
                row("Allow Customers", "Access Customers page to add, edit, and delete customers"),
                row("Allow Add Customers"), row("Allow Edit or Delete Customers"),
                row("Allow Customer Import and Export"),
                row("Allow Locations", "Access Locations page to add, edit, and delete locations")}},
    };
    return sections;
}

int permissionRowCount()
{
    // Section titles and subheadings do not count: 5 + 13 + 1 + 12 + 9 + 17 + 7 rows give 64.
    int count = 0;
    for (const PermissionSection& section : permissionSections())
        count += int(section.rows.size());
    return count;
}

bool userAccessAllows(const UserAccessCase& access)
{
    // A technician skips the comparison of rights but not the rule on the last holder below.
    if (!access.actingIsTechnician && !covers(access.acting, access.target, access.gate, access.manager))
        return false;
    switch (access.action) {
    case UserAction::edit:
        return true;
    case UserAction::revoke:
        // Taking some other right from the last holder is allowed; only the loss of "Allow Users"
        // itself is refused.
        return !(access.revokesAllowUsers && access.targetIsLastUsersHolder);
    case UserAction::deactivate:
    case UserAction::delete_:
        // Either action takes the user out of the live ones, and with them the right, so it is
        // refused for the last holder whatever else they hold.
        return !access.targetIsLastUsersHolder;
    }
    // Reached only by a value outside the enum, which is refused.
    return false;
}

bool mayActOnUser(const User& target, UserAction action, const QString& revoked)
{
    const auto signedIn = currentUserOrEmpty();
    // The right may be named by its name or by its guid. The test for an empty text comes first,
    // because allowUsersGuid gives an empty guid when the permission is not stored and the two
    // would then match.
    const bool revokesAllowUsers
        = action == UserAction::revoke && !revoked.isEmpty() && (revoked == kAllowUsers || revoked == allowUsersGuid());
    // Who else holds the users right is asked only where the answer can matter.
    const bool lastHolderMatters
        = action == UserAction::deactivate || action == UserAction::delete_ || revokesAllowUsers;
    // For a technician both sets stay empty, as userAccessAllows does not compare them, which
    // saves two scans of the grants. The search for other holders runs only when lastHolderMatters
    // is true.
    return userAccessAllows(
        {.acting = signedIn->technician ? QSet<QString>() : grantsOf(signedIn->guid.value_or(QString())),
            .actingIsTechnician = signedIn->technician,
            .target = signedIn->technician ? QSet<QString>() : grantsOf(target.guid.value_or(QString())),
            .targetIsLastUsersHolder = lastHolderMatters && isLastUsersHolder(target),
            .action = action,
            .revokesAllowUsers = revokesAllowUsers,
            .gate = guidOfPermission(kGate),
            .manager = guidOfPermission(kManager)});
}

PermissionGrants::PermissionGrants(std::shared_ptr<User> user, Mode mode)
    : m_user(std::move(user))
    , m_mode(mode)
{
    // The rights, gate and manager guids read here are a snapshot for the life of the object;
    // reload renews only the edited user's grants. The checks through mayActOnUser read the store
    // afresh.
    const auto signedIn = currentUserOrEmpty();
    const QString me = signedIn->guid.value_or(QString());
    // Two missing guids must not count as the same person, hence the test that the signed-in one
    // is not empty.
    m_selfEdit = !me.isEmpty() && me == m_user->guid.value_or(QString());
    // Nobody hands on a right they do not hold, on their own record or another's: a right given
    // to a second user would come back to the giver through that user's PIN.
    m_limited = !signedIn->technician;
    if (m_limited)
        m_signedInHolds = grantsOf(me);
    if (const auto allowUsers = permissionNamed(kAllowUsers))
        m_allowUsersGuid = allowUsers->guid.value_or(QString());
    m_gateGuid = guidOfPermission(kGate);
    m_managerGuid = guidOfPermission(kManager);
    reload();
}

bool PermissionGrants::handsOn(const QString& permissionGuid) const
{
    return !m_limited || coversRight(m_signedInHolds, permissionGuid, m_gateGuid, m_managerGuid);
}

bool PermissionGrants::maySetSecretsOf(const User& user)
{
    // The comparison is the one made for an edit. One's own record passes, since a set covers
    // itself, and so does a user without grants.
    const auto signedIn = currentUserOrEmpty();
    if (signedIn->technician)
        return true;
    const QSet<QString> mine = grantsOf(signedIn->guid.value_or(QString()));
    const QSet<QString> theirs = grantsOf(user.guid.value_or(QString()));
    return covers(mine, theirs, guidOfPermission(kGate), guidOfPermission(kManager));
}

std::shared_ptr<Permission> PermissionGrants::permissionNamed(const QString& name) const
{
    std::shared_ptr<Permission> found;
    for (auto& permission : boxNamed("permissionBox").valuesAs<Permission>()) {
        if (permission->name == name)
            found = std::move(permission);
    }
    return found;
}

bool PermissionGrants::isOffered(const QString& name) const
{
    // Settings mode hides this row on one's own record, and canSet refuses the same case, so the
    // right cannot be changed by calling set directly.
    if (m_selfEdit && m_mode == Mode::settings && name == kAllowUsers)
        return false;
    const auto permission = permissionNamed(name);
    if (!permission)
        return false;
    // Only the wizard leaves out rights the signed-in user may not hand on. In settings mode such
    // a row still shows, and canSet refuses to switch it on.
    if (m_mode == Mode::wizard && m_limited)
        return permission->guid && handsOn(*permission->guid);
    return true;
}

bool PermissionGrants::holds(const QString& name) const
{
    // Answers from the edited set, so a change made by set shows before it is committed.
    const auto permission = permissionNamed(name);
    return permission && permission->guid && m_held.contains(*permission->guid);
}

bool PermissionGrants::canSet(const QString& name, bool held) const
{
    const auto permission = permissionNamed(name);
    if (!permission || !permission->guid || permission->guid->isEmpty() || isEmptyText(m_user->guid))
        return false;
    if (m_selfEdit && m_mode == Mode::settings && name == kAllowUsers)
        return false;
    // Nobody hands on a right they do not hold.
    if (held && !handsOn(*permission->guid))
        return false;
    // Whoever needs a manager's PIN frees nobody of it.
    if (!held && *permission->guid == m_gateGuid && m_limited && isGated(m_signedInHolds, m_gateGuid, m_managerGuid))
        return false;
    // This compares the grants in the store, not the edited set. Rights added in this session
    // therefore do not make the user too strong to go on editing.
    if (!mayActOnUser(*m_user, UserAction::edit))
        return false;
    // A right added in this session and not yet stored can be taken off again, because
    // isLastUsersHolder looks at the stored grants and finds none to protect.
    if (!held && name == kAllowUsers && m_held.contains(*permission->guid))
        return mayActOnUser(*m_user, UserAction::revoke, name);
    return true;
}

bool PermissionGrants::set(const QString& name, bool held)
{
    // A refusal leaves the held set as it was. A gated editor who switches on "Allow Sale" adds
    // the gate in the same call, and canSet then keeps them from removing it.
    if (!canSet(name, held))
        return false;
    // canSet has just found this permission with a guid, which is what both dereferences rely on.
    const QString guid = *permissionNamed(name)->guid;
    if (held)
        m_held.insert(guid);
    else
        m_held.remove(guid);
    // Whoever needs a manager's PIN makes only users who need one too.
    if (held && m_limited && isGated(m_signedInHolds, m_gateGuid, m_managerGuid) && !m_gateGuid.isEmpty())
        m_held.insert(m_gateGuid);
    return true;
}

void PermissionGrants::applyTemplate(const QSet<QString>& permissionGuids)
{
    if (!mayActOnUser(*m_user, UserAction::edit))
        return;
    // Guids in the template that no stored permission has are dropped, so commit never creates a
    // grant for a permission the store does not know.
    QSet<QString> known;
    for (const auto& permission : boxNamed("permissionBox").valuesAs<Permission>()) {
        if (permission->guid && !permission->guid->isEmpty())
            known.insert(*permission->guid);
    }
    QSet<QString> next;
    for (const QString& guid : permissionGuids) {
        if (!known.contains(guid))
            continue;
        // Rights the editor may not hand on are left out without a message; the rest of the
        // template still applies.
        if (!handsOn(guid))
            continue;
        next.insert(guid);
    }
    // Whoever needs a manager's PIN makes only users who need one too.
    if (m_limited && isGated(m_signedInHolds, m_gateGuid, m_managerGuid) && !next.isEmpty() && !m_gateGuid.isEmpty())
        next.insert(m_gateGuid);
    // A self-edit keeps "Allow Users" as it was, and so does its last holder.
    const bool keepsAllowUsers = (m_selfEdit && m_mode == Mode::settings)
        || (m_held.contains(m_allowUsersGuid) && !mayActOnUser(*m_user, UserAction::revoke, kAllowUsers));
    if (keepsAllowUsers && !m_allowUsersGuid.isEmpty()) {
        // Removing first and then restoring from m_held makes the old state win both ways: a right
        // that was held stays though the template lacks it, and one that was not held is not added
        // though the template has it.
        next.remove(m_allowUsersGuid);
        if (m_held.contains(m_allowUsersGuid))
            next.insert(m_allowUsersGuid);
    }
    // The template replaces the set, so held rights it does not name are gone. m_stored is
    // unchanged, which lets isChanged see the difference.
    m_held = next;
}

void PermissionGrants::reload()
{
    // Both sets become equal, so uncommitted changes are lost and isChanged is false.
    m_stored = grantsOf(m_user->guid.value_or(QString()));
    m_held = m_stored;
}

QCoro::Task<QSet<QString>> PermissionGrants::commit()
{
    // The object may be destroyed while a grant is being created below; the guard tells whether
    // members may still be touched after the wait.
    const OwnerGuard alive(m_life);
    const QString userGuid = m_user->guid.value_or(QString());
    if (userGuid.isEmpty())
        co_return QSet<QString>();
    // Read again: the editor's user or the signed-in user's grants may have changed meanwhile.
    if (!mayActOnUser(*m_user, UserAction::edit)) {
        // A refused commit writes nothing and brings the editor back to the stored grants. The
        // empty result looks the same as a commit that took nothing away.
        reload();
        co_return QSet<QString>();
    }
    // Another holder may have gone since the right was switched off, making this user the last
    // one, so the right is put back instead of failing the whole commit.
    if (!m_allowUsersGuid.isEmpty() && m_stored.contains(m_allowUsersGuid) && !m_held.contains(m_allowUsersGuid)
        && !mayActOnUser(*m_user, UserAction::revoke, kAllowUsers))
        m_held.insert(m_allowUsersGuid);
    Box& grants = boxNamed("userPermissionBox");
    QList<BoxKey> gone;
    QSet<QString> kept;
    // The box is read again instead of trusting m_stored, so grants that arrived since the last
    // load are removed or kept by the same rule.
    for (const auto& grant : grants.valuesAs<UserPermission>()) {
        if (grant->userGuid != userGuid)
            continue;
        // A grant without a permission guid reads as empty text, which m_held never contains, so
        // it is deleted with the others.
        const QString permission = grant->permissionGuid.value_or(QString());
        // One record per permission: a second copy goes too.
        if (!m_held.contains(permission) || kept.contains(permission)) {
            if (grant->key())
                gone.append(*grant->key());
        } else {
            kept.insert(permission);
        }
    }
    // The keys are collected first so that the box does not change while it is being walked.
    if (!gone.isEmpty())
        grants.deleteAll(gone);
    for (const QString& permission : m_held) {
        if (!kept.contains(permission))
            co_await service<UserPermissionBloc>().createUserPermissionEditor(userGuid, permission);
        // Tested before the loop goes on, because its next step reads m_held, a member.
        if (!alive)
            co_return QSet<QString>();
    }
    // Must be taken before m_stored moves on. With {A, B} stored and {B, C} held it gives {A}; the
    // added C is not reported.
    const QSet<QString> removed = m_stored - m_held;
    m_stored = m_held;
    co_return removed;
}
