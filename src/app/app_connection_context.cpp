/*
 * Lets the backend health check act on the running application. The check asks the context about
 * the screen, the stored users and the signed-in user, and calls back into it to switch the online
 * flag, run the upload pass or raise the session dialog. The two free functions at the end build
 * such a context from a widget and hand it to HttpUtility, which makes those calls.
 */
#include "app/app_connection_context.h"
#include "components/screen_health_check.h"

#include "app/invalid_session_dialog.h"
#include "app/root_routes.h"
#include "app/upload_pass.h"
#include "backend/http_utility.h"
#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "blocs/local_config_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "components/v_screen_context.h"
#include "models/user.h"
#include "models/v_local_config.h"
#include "platform/support_messenger.h"
#include "store/store.h"

#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotimer.h>

AppConnectionContext::AppConnectionContext(std::shared_ptr<ScreenContext> screen)
    : m_screen(std::move(screen))
{ }

bool AppConnectionContext::isScreenShown() const
{
    // A context built without a screen counts as not shown.
    return m_screen && m_screen->isShown();
}

QCoro::Task<void> AppConnectionContext::updateConnectionOnline()
{
    co_await service<LocalConfigBloc>().updateConnectionOnline();
}

QCoro::Task<void> AppConnectionContext::updateConnectionOffline()
{
    co_await service<LocalConfigBloc>().updateConnectionOffline();
}

QCoro::Task<void> AppConnectionContext::syncAllData()
{
    co_await runUploadPass(m_screen);
}

bool AppConnectionContext::hasStoredUsers() const
{
    return !localStore().box(QStringLiteral("userBox"))->isEmpty();
}

std::optional<SessionUser> AppConnectionContext::signedInUser() const
{
    // Only the signed-in user's own flag counts: a technician left in the box from an earlier
    // support session must not spare a cashier's session its check.
    const auto user = firstSignedIn<User>(*localStore().box(QStringLiteral("userBox")));
    if (!user)
        return std::nullopt;
    return SessionUser {user->guid, user->technician};
}

SupportMessenger& AppConnectionContext::supportMessenger()
{
    // The leading `::` picks the free function; without it the method would call itself without
    // end.
    return ::supportMessenger();
}

void AppConnectionContext::showInvalidSessionModal()
{
    // Over the root view: the screen that asked may be a flow's, or gone by now.
    if (auto* root = dynamic_cast<QWidget*>(RootRoutes::current()))
        InvalidSessionDialog::show(root);
}

QCoro::Task<bool> checkConnectionThenPause(QWidget* screen, int pauseMs)
{
    // The widget may be deleted during either wait below, so after the first one it is known only
    // through this guard.
    QPointer<QWidget> alive(screen);
    std::shared_ptr<ConnectionContext> connection = std::make_shared<AppConnectionContext>(VScreenContext::of(screen));
    co_await HttpUtility::checkConnection(connection);
    if (!alive)
        co_return false;
    const std::chrono::milliseconds pause(pauseMs);
    co_await QCoro::sleepFor(pause);
    // Asked a second time because the pause, too, leaves time for the screen to close.
    co_return !alive.isNull();
}

QCoro::Task<void> screenHealthCheck(QWidget* screen)
{
    // The widget is read only here, before the wait, so no guard on it is kept.
    std::shared_ptr<ConnectionContext> connection = std::make_shared<AppConnectionContext>(VScreenContext::of(screen));
    co_await HttpUtility::checkConnection(connection);
}
