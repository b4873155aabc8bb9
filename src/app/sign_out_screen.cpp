#include "app/sign_out_screen.h"

#include "app/bounded_task.h"
#include "app/flow_page.h"
#include "app/root_routes.h"
#include "app/root_stack.h"
#include "app/sign_out_flow.h"
#include "backend/detached_task.h"
#include "components/v_screen_context.h"
#include "components/v_toast_error.h"

#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

namespace {

// The sign-out's notices (how many records stay unsent) are for the person who signs in next: the
// sign-out page goes a second after they are raised, and a toast goes with its page. They are held
// and shown over the sign-in screen that follows.
class HeldNotices : public ScreenContext
{
public:
    explicit HeldNotices(std::shared_ptr<ScreenContext> page)
        : m_page(std::move(page))
    { }
    bool isShown() const override { return m_page->isShown(); }
    void showToast(const QString& message, const QString& title, ScreenToastKind kind) override
    {
        m_held.push_back({message, title, kind});
    }
    void showOver(QWidget* screen)
    {
        for (const auto& notice : m_held) {
            VToastOptions options;
            options.type = notice.kind == ScreenToastKind::success ? VToastType::success
                : notice.kind == ScreenToastKind::error            ? VToastType::error
                                                                   : VToastType::warning;
            // Read by someone who has just come to the till.
            options.autoCloseDuration = std::chrono::seconds(15);
            VToastError::showToast(screen, notice.message, notice.title, options);
        }
        m_held.clear();
    }

private:
    std::shared_ptr<ScreenContext> m_page;
    std::vector<DetachedScreenContext::Toast> m_held;
};

} // namespace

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
    auto context = std::make_shared<HeldNotices>(VScreenContext::of(this));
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
    if (RootRoutes* routes = RootRoutes::current()) {
        routes->pushNamedAndRemoveAll(QStringLiteral("/sign-in"));
        if (auto* stack = dynamic_cast<RootStack*>(routes); stack && stack->topScreen())
            context->showOver(stack->topScreen());
    }
}
