#include "app/sign_out_screen.h"

#include "app/bounded_task.h"
#include "app/flow_page.h"
#include "app/root_routes.h"
#include "app/sign_out_flow.h"
#include "backend/detached_task.h"
#include "components/v_screen_context.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

SignOutScreen::SignOutScreen(QWidget* parent)
    : QWidget(parent)
    , m_page(new FlowPage(FlowPage::Content::logoAndProgress, this))
    , m_uploadBound(defaultStepBound())
{
    setObjectName(QStringLiteral("signOutScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
    m_page->progressBar()->setIndeterminate(true);
    m_page->textLabel()->setText(QStringLiteral("Signing out..."));
    QTimer::singleShot(0, this, [this] { runDetached(signOutUser(), QStringLiteral("Error signing out")); });
}

QCoro::Task<void> SignOutScreen::signOutUser()
{
    // Once started the sign-out runs to its end, screen or not; only the return needs the screen.
    auto context = VScreenContext::of(this);
    try {
        co_await signOutData(context, m_uploadBound);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Error signing out:" << e.what();
    }
    QTimer delay;
    delay.setSingleShot(true);
    // A coarse timer may end up to 5 % early; the screen shows for the whole delay.
    delay.setTimerType(Qt::PreciseTimer);
    delay.start(kReturnDelay);
    co_await delay;
    if (!context->isShown())
        co_return;
    Q_EMIT signedOut();
    if (RootRoutes* routes = RootRoutes::current())
        routes->pushNamedAndRemoveAll(QStringLiteral("/sign-in"));
}
