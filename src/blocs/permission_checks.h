#pragma once

#include "blocs/helper_context.h"

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <chrono>
#include <functional>
#include <qcoro/qcorotask.h>

Q_DECLARE_LOGGING_CATEGORY(lcHelpers)

namespace PermissionNames {
inline const QString requireManagerPin = QStringLiteral("Require Manager PIN");
inline const QString managerActions = QStringLiteral("Manager Actions");
} // namespace PermissionNames

// Does the current user hold the permission? A technician holds every name but "Require Manager
// PIN"; everyone else holds what their grants say. No current user, or no permission of that
// name: false. Reads the boxes in memory only.
bool checkPermission(HelperContext context, const QString& name);

// The same answer, and `screen` is kept current: whenever the grants, the permissions or the
// users change, `rebuild` runs once on the next event-loop turn (a burst of changes gives one
// call). A screen calls it from its build step each time; the latest `rebuild` is kept and the
// listening ends with the screen.
//     m_reportsTab->setVisible(checkPermissionUpdateLive(this, "Allow Reports", [this] { rebuild(); }));
bool checkPermissionUpdateLive(QObject* screen, const QString& name, std::function<void()> rebuild);

// The local check of a manager PIN: only users who hold "Manager Actions", are not deleted and
// are not inactive authorise; every candidate's PIN is compared whole, in constant time.
bool validateManagerPIN(HelperContext context, const QString& pin);
// The backend check: the PIN is on the company's manager list ("/managerpins"). Fails when the
// list cannot be had (no current site, offline, refused).
QCoro::Task<bool> validateManagerPINAPI(HelperContext context, QString pin);
// Whether any user holds "Manager Actions" locally.
bool hasUsersWithManagerPermission(HelperContext context);

// The refresh of the local manager grants between the two backend checks is the upsert download
// RetrievalUtility::fetchUpsertManagerActions, which the download floor puts in place as the
// process starts (setManagerActionsDownload); a test may put its own in its place (empty: the
// download again).
using ManagerActionsRefresh = std::function<QCoro::Task<void>(HelperContext)>;
void setManagerActionsRefresh(ManagerActionsRefresh refresh);
void setManagerActionsDownload(ManagerActionsRefresh download);

// Wrong manager PINs in a row, for the whole process: after five, further tries are refused for
// 30 s, and each further wrong PIN doubles the wait. A right PIN starts the count again.
class ManagerPinLockout
{
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    static ManagerPinLockout& instance();

    // Tests drive time through their own clock.
    void setClock(Clock clock);
    bool isLocked() const { return remaining() > std::chrono::milliseconds::zero(); }
    std::chrono::milliseconds remaining() const;
    int failuresInARow() const { return m_failures; }

    void recordFailure();
    void recordSuccess();

    static constexpr int allowedFailures = 5;
    static constexpr std::chrono::seconds firstLock {30};

private:
    ManagerPinLockout();
    std::chrono::steady_clock::time_point now() const;

    Clock m_clock;
    int m_failures = 0;
    std::chrono::steady_clock::time_point m_lockedUntil {};
};

enum class ManagerPinOutcome { authorised, invalidPin, pinRequired, noManagers, lockedOut };

struct ManagerPinAnswer
{
    ManagerPinOutcome outcome = ManagerPinOutcome::invalidPin;
    // For lockedOut: how long until the next try is taken.
    std::chrono::milliseconds retryAfter {0};
};

// The "Authorise" steps of the manager-PIN dialog, without the dialog: the backend check (with
// one refresh of the grants when it refuses; an error there counts as accepted), then the local
// checks. Refusals and successes move the process-wide lock-out.
QCoro::Task<ManagerPinAnswer> authoriseManagerPIN(HelperContext context, QString typedPin);

// The toast of a refusal: title and message.
struct ManagerPinRefusal
{
    QString title;
    QString message;
};
ManagerPinRefusal managerPinRefusal(const ManagerPinAnswer& answer);

// Equal texts, compared over their whole length whatever the first difference.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b);
