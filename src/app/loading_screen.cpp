#include "app/loading_screen.h"

#include "app/app_connection_context.h"
#include "app/bounded_task.h"
#include "app/flow_page.h"
#include "app/root_routes.h"
#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "components/v_screen_context.h"
#include "models/company.h"
#include "models/user.h"
#include "platform/device_info.h"
#include "resources/utils/detached_task.h"
#include "resources/utils/http_utility.h"
#include "store/store.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLoading, "tuvane.loading")

namespace {

class StepTimedOut : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

int countRunnable(const std::vector<LoadingStep>& steps)
{
    int count = 0;
    for (const LoadingStep& step : steps) {
        if (step.run)
            ++count;
    }
    return count;
}

} // namespace

LoadingScreen::LoadingScreen(QWidget* parent)
    : LoadingScreen(loadingSteps(),
          cardTerminalConfigured() ? std::optional<LoadingStep>(advisesStep()) : std::nullopt, parent)
{ }

LoadingScreen::LoadingScreen(std::vector<LoadingStep> steps, std::optional<LoadingStep> advises, QWidget* parent)
    : QWidget(parent)
    , m_steps(std::move(steps))
    , m_advises(std::move(advises))
    , m_stepBound(defaultStepBound())
    , m_page(new FlowPage(FlowPage::Content::logoAndProgress, this))
{
    setObjectName(QStringLiteral("loadingScreen"));
    // The bar counts the steps that run: those built, and the advices when a terminal is set up.
    m_totalSteps = countRunnable(m_steps) + (m_advises && m_advises->run ? 1 : 0);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_page);
    m_page->counterLabel()->show();
    rebuild();

    // Started once the constructor has returned, so that whoever made the screen can place it first.
    QTimer::singleShot(0, this, [this] { start(); });
    QTimer::singleShot(kSlowHintDelay, this, [this] {
        m_showSlowHint = true;
        rebuild();
    });
}

LoadingScreen::~LoadingScreen() = default;

void LoadingScreen::start()
{
    const DeviceInfoMap info = DeviceInfo::getDeviceInfo();
    platformBrand() = DeviceInfo::value(info, QStringLiteral("brand")).toString();
    auto context = VScreenContext::of(this);
    runDetached(fetchData(context), QStringLiteral("Error loading data"));
}

void LoadingScreen::rebuild()
{
    m_page->textLabel()->setText(QStringLiteral("Loading %1...").arg(m_stepLabel));
    m_page->counterLabel()->setText(
        QStringLiteral("(%1/%2)").arg(qint64(m_completedSteps)).arg(m_totalSteps));
    m_page->progressBar()->setValue(m_totalSteps > 0 ? m_completedSteps / m_totalSteps : 0.0);
    m_page->hintLabel()->setVisible(m_showSlowHint);
}

void LoadingScreen::leaveTo(const QString& route)
{
    Q_EMIT finished(route);
    if (RootRoutes* routes = RootRoutes::current())
        routes->pushReplacementNamed(route);
}

void LoadingScreen::fallBack(std::shared_ptr<VScreenContext> context, const QString& reason)
{
    qCWarning(lcLoading).noquote() << "Error loading data:" << reason;
    if (!context->isShown())
        return;
    context->showToast(QStringLiteral("The till could not finish loading its data. Please sign in again."),
        QStringLiteral("Loading Failed"), ScreenToastKind::error);
    leaveTo(QStringLiteral("/sign-in"));
}

QCoro::Task<void> LoadingScreen::loadStep(std::shared_ptr<VScreenContext> context, LoadingStep step, LoadingStepEnv env)
{
    if (!context->isShown())
        co_return;
    m_stepLabel = step.label;
    rebuild();
    const std::chrono::milliseconds bound = m_stepBound;
    // The step gets its own copies: when it outlasts the bound it runs on without this screen.
    const bool inTime = co_await awaitWithin(step.run(env), bound);
    if (!inTime)
        throw StepTimedOut(QStringLiteral("the step \"%1\" did not finish in time").arg(step.label).toStdString());
    if (!context->isShown())
        co_return;
    m_completedSteps += 1;
    rebuild();
}

QCoro::Task<void> LoadingScreen::fetchData(std::shared_ptr<VScreenContext> context)
{
    // The screen may be deleted at any suspension; `self` is checked through the context.
    QPointer<LoadingScreen> self(this);
    try {
        ensureLocalConfig();
        if (!context->isShown())
            co_return;

        // The clean-up arrives with its utility; until then there is nothing stale to clean.
        if (!context->isShown())
            co_return;

        auto connection = std::make_shared<AppConnectionContext>(context);
        const bool checked = co_await awaitWithin(
            HttpUtility::checkConnection(connection, ConnectionCheckMode::loading), m_stepBound);
        if (!checked)
            throw StepTimedOut("the health check did not finish in time");
        if (!context->isShown())
            co_return;
        rebuild();

        LoadingStepEnv env;
        env.context = context;
        env.userGuid = currentUserOrEmpty()->guid.value_or(QString());
        env.companyGuid = currentCompanyOrEmpty()->guid.value_or(QString());

        for (const LoadingStep& step : m_steps) {
            if (!step.run)
                continue;
            co_await loadStep(context, step, env);
            if (!context->isShown())
                co_return;
        }
        if (m_advises && m_advises->run)
            co_await loadStep(context, *m_advises, env);
        if (!context->isShown())
            co_return;
        rebuild();
        leaveTo(QStringLiteral("/home"));
    } catch (const std::exception& e) {
        if (self)
            fallBack(context, QString::fromUtf8(e.what()));
    }
}
