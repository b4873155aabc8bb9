/*
 * Answers permission questions from the local boxes and decides whether a typed manager PIN
 * authorises. checkPermission goes from the current user and a permission name to a matching
 * grant; checkPermissionUpdateLive adds a watch on the screen that calls back when the data
 * changes. authoriseManagerPIN ties the PIN parts together: lock-out first, then the backend list
 * with one refresh of the grants between two tries, then the local records. The two download hooks
 * and the lock-out are process-wide, so all callers share them.
 */
#include "blocs/permission_checks.h"

#include "backend/http_utility.h"
#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/user_permission_bloc.h"
#include "models/company.h"
#include "models/json_in.h"
#include "models/permission.h"
#include "models/site.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "store/box.h"
#include "store/store.h"

#include <QSet>
#include <QTimer>
#include <algorithm>

Q_LOGGING_CATEGORY(lcHelpers, "tuvane.helpers")

namespace {

Box& boxNamed(const char* name)
{
    return *localStore().box(QString::fromLatin1(name));
}

// The first permission of that name, compared exactly.
std::shared_ptr<Permission> permissionNamed(const QString& name)
{
    std::shared_ptr<Permission> found;
    // The walk does not stop at a match; the check on found turns the remaining calls into no-ops,
    // so the first match in box order is kept.
    boxNamed("permissionBox").forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (found)
            return;
        auto permission = std::dynamic_pointer_cast<Permission>(record);
        if (permission && permission->name && *permission->name == name)
            found = std::move(permission);
    });
    return found;
}

bool holdsGrant(const QString& userGuid, const QString& permissionGuid)
{
    bool held = false;
    boxNamed("userPermissionBox").forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        // Without this return a later grant that does not match would set held back to false.
        if (held)
            return;
        auto grant = std::dynamic_pointer_cast<UserPermission>(record);
        held = grant && grant->userGuid && grant->permissionGuid && *grant->userGuid == userGuid
            && *grant->permissionGuid == permissionGuid;
    });
    return held;
}

// The guid of "Manager Actions", empty when there is none.
QString managerActionsGuid()
{
    const auto permission = permissionNamed(PermissionNames::managerActions);
    return permission && permission->guid ? *permission->guid : QString();
}

QSet<QString> managerUserGuids(const QString& permissionGuid)
{
    QSet<QString> guids;
    boxNamed("userPermissionBox").forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        auto grant = std::dynamic_pointer_cast<UserPermission>(record);
        if (grant && grant->permissionGuid && *grant->permissionGuid == permissionGuid)
            guids.insert(grant->userGuid.value_or(QString()));
    });
    return guids;
}

// The backend may send a PIN as text or as a number.
QString jsonText(const boost::json::object& item, const char* key)
{
    return JsonIn::looseText(item.if_contains(key));
}

ManagerActionsRefresh& refreshHook()
{
    static ManagerActionsRefresh hook;
    return hook;
}

ManagerActionsRefresh& downloadHook()
{
    static ManagerActionsRefresh hook;
    return hook;
}

// The upsert download of the manager grants, unless a test put its own in place.
QCoro::Task<void> refreshManagerActions(HelperContext context)
{
    // The function is copied out of the hook, so replacing the hook during the await does not
    // destroy the one that is running. With both hooks empty nothing happens and the caller just
    // asks the backend again.
    if (const ManagerActionsRefresh refresh = refreshHook()) {
        co_await refresh(context);
        co_return;
    }
    if (const ManagerActionsRefresh download = downloadHook())
        co_await download(context);
}

ServiceRegistry* currentRegistry()
{
    try {
        return &ServiceRegistry::current();
    } catch (const std::logic_error&) {
        return nullptr;
    }
}

// Lives as a child of the screen that asked, so the listening ends with the screen.
class PermissionWatch : public QObject
{
public:
    explicit PermissionWatch(QObject* screen)
        : QObject(screen)
    {
        // checkPermissionUpdateLive finds the watch by this name. The class has no Q_OBJECT, so
        // the type given to findChild does not set it apart from other QObject children; the name
        // does.
        setObjectName(QStringLiteral("tuvanePermissionWatch"));
        for (const char* name : {"userPermissionBox", "permissionBox", "userBox"})
            connect(&boxNamed(name), &Box::changed, this, &PermissionWatch::schedule);
        // The grants service announces its changes too (a refresh of the manager grants, a
        // replace of a user's grants); with the boxes' own signals they come as one rebuild.
        if (ServiceRegistry* registry = currentRegistry(); registry && registry->has<UserPermissionBloc>())
            connect(&registry->get<UserPermissionBloc>(), &Bloc::changed, this, &PermissionWatch::schedule);
    }

    void setRebuild(std::function<void()> rebuild) { m_rebuild = std::move(rebuild); }

    void schedule()
    {
        if (m_pending)
            return;
        m_pending = true;
        // Passing this as context drops the call if the screen, and the watch with it, is
        // destroyed first. The flag is cleared before the rebuild, so a change made during the
        // rebuild schedules another.
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            // A copy: the rebuild usually asks again and so replaces the stored one.
            const std::function<void()> rebuild = m_rebuild;
            if (rebuild)
                rebuild();
        });
    }

private:
    std::function<void()> m_rebuild;
    bool m_pending = false;
};

} // namespace

bool checkPermission(HelperContext, const QString& name)
{
    try {
        const auto user = currentUser();
        // For "Require Manager PIN" a technician falls through to the grants like everyone else
        // and gets true only with a grant.
        if (user->technician && name != PermissionNames::requireManagerPin)
            return true;
        const auto permission = permissionNamed(name);
        if (!permission || !permission->guid || !user->guid)
            return false;
        return holdsGrant(*user->guid, *permission->guid);
    } catch (const NoCurrentRecord&) {
        return false;
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error checking permission: "), error);
        return false;
    }
}

bool checkPermissionUpdateLive(QObject* screen, const QString& name, std::function<void()> rebuild)
{
    if (screen) {
        try {
            // There is one watch per screen, looked up among direct children so that a nested
            // screen's watch is not taken for this one. Repeated builds therefore reuse its
            // connections and only swap the callback.
            auto* watch = screen->findChild<PermissionWatch*>(
                QStringLiteral("tuvanePermissionWatch"), Qt::FindDirectChildrenOnly);
            if (!watch)
                watch = new PermissionWatch(screen);
            watch->setRebuild(std::move(rebuild));
        } catch (const std::exception& error) {
            logBlocError(QStringLiteral("Error listening to permissions: "), error);
        }
    }
    return checkPermission(screen, name);
}

bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    const qsizetype length = std::max(a.size(), b.size());
    // Padding with zeros alone would make "12" equal to "12" followed by a zero byte, so a length
    // difference is recorded up front.
    unsigned difference = a.size() == b.size() ? 0u : 1u;
    for (qsizetype i = 0; i < length; ++i) {
        const auto x = static_cast<unsigned char>(i < a.size() ? a[i] : 0);
        const auto y = static_cast<unsigned char>(i < b.size() ? b[i] : 0);
        // '1' against '3' is 0x31 ^ 0x33 = 0x02; once a bit is set, the OR keeps it set through
        // later equal bytes.
        difference |= unsigned(x ^ y);
    }
    return difference == 0;
}

bool validateManagerPIN(HelperContext, const QString& pin)
{
    if (pin.isEmpty()) {
        qCDebug(lcHelpers) << "validateManagerPIN: PIN is empty";
        return false;
    }
    try {
        const QString permissionGuid = managerActionsGuid();
        if (permissionGuid.isEmpty()) {
            qCDebug(lcHelpers) << "validateManagerPIN: Manager Actions permission not found";
            return false;
        }
        const QSet<QString> managers = managerUserGuids(permissionGuid);
        if (managers.isEmpty()) {
            qCDebug(lcHelpers) << "validateManagerPIN: No users found with Manager Actions permission";
            return false;
        }
        const QByteArray typed = pin.toUtf8();
        std::shared_ptr<User> authorising;
        // Every candidate is compared whole, so the time taken tells nothing about the PINs.
        boxNamed("userBox").forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
            auto user = std::dynamic_pointer_cast<User>(record);
            if (!user || !user->guid || user->guid->isEmpty() || !managers.contains(*user->guid))
                return;
            if (user->deletedAt.isValid() || !user->live.value_or(true))
                return;
            const std::optional<QString> stored = user->pin.plain();
            if (!stored)
                return;
            const bool same = constantTimeEquals(stored->toUtf8(), typed);
            if (same && !authorising)
                authorising = user;
        });
        if (!authorising) {
            qCDebug(lcHelpers) << "validateManagerPIN: PIN not found for any user with manager permissions";
            return false;
        }
        qCDebug(lcHelpers).noquote() << QStringLiteral("validateManagerPIN: PIN authorized for user %1 %2")
                                            .arg(authorising->fname.value_or(QString()),
                                                authorising->sname.value_or(QString()));
        return true;
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("validateManagerPIN: "), error);
        return false;
    }
}

QCoro::Task<bool> validateManagerPINAPI(HelperContext, QString pin)
{
    // The managers are the company's: with no site chosen yet (the site picker, a store switch) the
    // signed-in company still names them, so the backend is asked rather than skipped as unreachable.
    Box& sites = boxNamed("siteBox");
    const auto site = firstSignedIn<Site>(sites);
    const QString cguid
        = guidOr0000(site && site->cguid && !site->cguid->isEmpty() ? site->cguid : currentCompany()->guid);
    HttpUtility http;
    const std::vector<boost::json::object> entries = co_await http.getManagerActionsUserPermissions(cguid);
    // Entries naming another permission than the local "Manager Actions" are no managers.
    const QString permissionGuid = managerActionsGuid();
    const QByteArray typed = pin.toUtf8();
    bool accepted = false;
    for (const boost::json::object& entry : entries) {
        const QString entryPermission = jsonText(entry, "pguid");
        // The filter works only when both guids are known. With no local "Manager Actions" yet, or
        // an entry without pguid, the entry still counts, so a till without the permission can get
        // a yes here and then fail the local checks.
        if (!permissionGuid.isEmpty() && !entryPermission.isEmpty() && entryPermission != permissionGuid)
            continue;
        // The comparison is done before the || below, which would skip it after a first match; the
        // loop has no early exit either, so the remaining entries are still compared.
        const bool same = constantTimeEquals(jsonText(entry, "login_pin").toUtf8(), typed);
        accepted = accepted || same;
    }
    co_return accepted;
}

bool hasUsersWithManagerPermission(HelperContext)
{
    try {
        const QString permissionGuid = managerActionsGuid();
        return !permissionGuid.isEmpty() && !managerUserGuids(permissionGuid).isEmpty();
    } catch (const std::exception& error) {
        logBlocError(QStringLiteral("Error finding manager users: "), error);
        return false;
    }
}

void setManagerActionsDownload(ManagerActionsRefresh download)
{
    downloadHook() = std::move(download);
}

void setManagerActionsRefresh(ManagerActionsRefresh refresh)
{
    refreshHook() = std::move(refresh);
}

ManagerPinLockout::ManagerPinLockout()
    : m_clock([] { return std::chrono::steady_clock::now(); })
{ }

ManagerPinLockout& ManagerPinLockout::instance()
{
    static ManagerPinLockout lockout;
    return lockout;
}

void ManagerPinLockout::setClock(Clock clock)
{
    m_clock = clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); });
}

std::chrono::steady_clock::time_point ManagerPinLockout::now() const
{
    return m_clock();
}

std::chrono::milliseconds ManagerPinLockout::remaining() const
{
    // With no lock set m_lockedUntil is the clock's epoch, so the difference is normally negative
    // and is raised to zero. A lock that has run out gives zero the same way, without being
    // cleared.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_lockedUntil - now());
    return std::max(left, std::chrono::milliseconds::zero());
}

void ManagerPinLockout::recordFailure()
{
    ++m_failures;
    // Failures one to four set no lock. The count is not reset when a lock runs out, so one more
    // wrong PIN after the wait leads straight to a longer one, until the cap.
    if (m_failures < allowedFailures)
        return;
    // Doubling stops at about eight and a half hours.
    const int doublings = std::min(m_failures - allowedFailures, 10);
    // Failure 5 gives 30 s * 1 = 30 s, failure 6 gives 60 s, failure 7 gives 120 s, and from
    // failure 15 on it stays at 30 s * 1024 = 30720 s. The cap also keeps the shift within an int.
    m_lockedUntil = now() + firstLock * (1 << doublings);
}

void ManagerPinLockout::recordSuccess()
{
    m_failures = 0;
    m_lockedUntil = {};
}

QCoro::Task<ManagerPinAnswer> authoriseManagerPIN(HelperContext context, QString typedPin)
{
    ManagerPinLockout& lockout = ManagerPinLockout::instance();
    // Checked before the PIN is looked at, so a right PIN is refused as well while the lock lasts,
    // and a refused try does not lengthen it.
    if (lockout.isLocked())
        co_return ManagerPinAnswer {ManagerPinOutcome::lockedOut, lockout.remaining()};

    const QString pin = typedPin.trimmed();
    try {
        bool accepted = co_await validateManagerPINAPI(context, pin);
        if (!accepted) {
            co_await refreshManagerActions(context);
            accepted = co_await validateManagerPINAPI(context, pin);
        }
        // A second backend refusal is final: the local records are not asked. An exception from
        // either check or from the refresh skips this block, so it counts no failure here.
        if (!accepted) {
            lockout.recordFailure();
            co_return ManagerPinAnswer {ManagerPinOutcome::invalidPin};
        }
    } catch (...) {
        // Offline or refused: the local grants alone decide.
        qCDebug(lcHelpers).noquote() << QStringLiteral("Error: ") + errorText(std::current_exception());
    }

    // Reached after a yes from the backend or an error above. A backend yes alone is not enough;
    // the local checks must pass too. Neither an empty PIN nor a lack of managers counts as a
    // failure at this point.
    if (pin.isEmpty())
        co_return ManagerPinAnswer {ManagerPinOutcome::pinRequired};
    if (!hasUsersWithManagerPermission(context))
        co_return ManagerPinAnswer {ManagerPinOutcome::noManagers};
    if (!validateManagerPIN(context, pin)) {
        lockout.recordFailure();
        co_return ManagerPinAnswer {ManagerPinOutcome::invalidPin};
    }
    // The count is cleared only here, so a backend yes that then fails the local PIN check still
    // adds to it.
    lockout.recordSuccess();
    co_return ManagerPinAnswer {ManagerPinOutcome::authorised};
}

ManagerPinRefusal managerPinRefusal(const ManagerPinAnswer& answer)
{
    switch (answer.outcome) {
    case ManagerPinOutcome::authorised:
        return {};
    case ManagerPinOutcome::invalidPin:
        return {QStringLiteral("Invalid Manager PIN"),
            QStringLiteral("The PIN entered does not belong to a user with manager permissions.")};
    case ManagerPinOutcome::pinRequired:
        return {QStringLiteral("PIN Required"), QStringLiteral("Please enter a manager PIN to continue.")};
    case ManagerPinOutcome::noManagers:
        return {QStringLiteral("No Manager Users Available"),
            QStringLiteral("No users with manager permissions are configured in the system.")};
    case ManagerPinOutcome::lockedOut: {
        // Rounds up, so the user is not told to retry too early: 29001 ms gives (29001 + 999) /
        // 1000 = 30, and 29000 ms gives 29. The lower limit of 1 covers a lock that ran out
        // between isLocked() and remaining().
        const qint64 seconds = (answer.retryAfter.count() + 999) / 1000;
        return {QStringLiteral("Too Many Attempts"),
            QStringLiteral("Too many wrong PINs. Try again in %1 seconds.").arg(std::max<qint64>(seconds, 1))};
    }
    }
    return {};
}
