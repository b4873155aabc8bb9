#include "app/loading_screen.h"

#include "app/activity_watch.h"
#include "app/app_connection_context.h"
#include "app/bounded_task.h"
#include "app/flow_page.h"
#include "app/my_app.h"
#include "app/root_routes.h"
#include "app/upload_pass.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "blocs/general_setting_bloc.h"
#include "blocs/local_config_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/user_bloc.h"
#include "blocs/vuvez_saf_block.h"
#include "components/v_screen_context.h"
#include "components/v_toast_error.h"
#include "flows/checks_waiting.h"
#include "flows/payments/payment_session.h"
#include "flows/till/product_selection.h"
#include "models/company.h"
#include "models/record_adapters.h"
#include "models/user.h"
#include "models/v_local_config.h"
#include "platform/device_info.h"
#include "store/box.h"
#include "store/box_set.h"
#include "store/store.h"
#include "store/store_error.h"
#include "sync/clean_up_utility.h"
#include "sync/retrieval_utility.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcLoading, "tuvane.loading")

namespace {

class StepStalled : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

bool cardTerminalConfigured()
{
    try {
        return checkVUVEZIntegration();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error reading the card terminal settings: "), e);
        return false;
    }
}

// The step keeps what it uses alive, so that one that outlasts its bound runs on safely alone.
QCoro::Task<void> runStep(
    LoadingStep step, std::shared_ptr<ScreenContext> context, std::shared_ptr<RetrievalUtility> retrieval)
{
    co_await step.run(*context, *retrieval);
}

QCoro::Task<void> runCleanUp(std::shared_ptr<ScreenContext> context)
{
    CleanUpUtility cleanUp;
    co_await cleanUp.cleanAll(*context);
    if (!context->isShown())
        co_return;
    CleanUpUtility tenders;
    co_await tenders.cleanInvalidTenders(*context);
}

// The loading screen's health check. The upload pass a reachable backend calls for runs once the
// main screen is up, behind it: a day's backlog must not keep the cashier on this page.
class LoadingConnection : public AppConnectionContext
{
public:
    LoadingConnection(std::shared_ptr<ScreenContext> screen, std::shared_ptr<bool> passDue)
        : AppConnectionContext(std::move(screen))
        , m_passDue(std::move(passDue))
    { }

    QCoro::Task<void> syncAllData() override
    {
        *m_passDue = true;
        co_return;
    }

private:
    std::shared_ptr<bool> m_passDue;
};

// A manager who signs in hears at once of what waits for their answer; it stays long enough to
// be read over the till.
constexpr std::chrono::milliseconds kChecksNoticeMs {20000};

void tellManagerOfChecks(QWidget* window)
{
    if (!window || !mayAnswerChecks(nullptr))
        return;
    const QString notice = checksWaitingNotice(checksWaiting(), true);
    if (notice.isEmpty())
        return;
    VToastOptions options;
    options.type = VToastType::warning;
    options.autoCloseDuration = kChecksNoticeMs;
    // Raised over the window, not this page, which the main screen is about to replace.
    VToastError::showToast(window, notice, checksWaitingTitle, options);
}

QCoro::Task<void> addLocalConfigIfNone()
{
    if (!localStore().box(QStringLiteral("localConfigBox"))->isEmpty())
        co_return;
    co_await service<LocalConfigBloc>().createLocalConfig(std::make_shared<VLocalConfig>());
}

} // namespace

LoadingScreen::LoadingScreen(QWidget* parent)
    : LoadingScreen(loadingSteps(), cardTerminalConfigured, parent)
{ }

LoadingScreen::LoadingScreen(std::vector<LoadingStep> steps, std::function<bool()> cardTerminal, QWidget* parent)
    : QWidget(parent)
    , m_cardTerminal(std::move(cardTerminal))
    , m_retrievalUtility(std::make_shared<RetrievalUtility>())
    , m_activity(std::make_shared<ActivityWatch>())
    , m_idleBound(defaultIdleBound())
    , m_page(new FlowPage(FlowPage::Content::logoAndProgress, this))
{
    setObjectName(QStringLiteral("loadingScreen"));
    for (LoadingStep& step : steps) {
        if (step.run)
            m_steps.push_back(std::move(step));
    }
    // Measured against every step of the table, the card terminal's included: without a terminal
    // the bar stops one short before the main screen.
    m_totalSteps = int(m_steps.size());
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
    m_page->counterLabel()->setText(QStringLiteral("(%1/%2)").arg(qint64(m_completedSteps)).arg(m_totalSteps));
    m_page->progressBar()->setValue(m_totalSteps > 0 ? m_completedSteps / m_totalSteps : 0.0);
    m_page->hintLabel()->setVisible(m_showSlowHint);
}

void LoadingScreen::leaveTo(const QString& route)
{
    Q_EMIT finished(route);
    if (RootRoutes* routes = RootRoutes::current())
        routes->pushReplacementNamed(route);
}

QCoro::Task<void> LoadingScreen::fallBack(std::shared_ptr<VScreenContext> context, QString reason)
{
    qCWarning(lcLoading).noquote() << "Error loading data:" << reason;
    if (!context->isShown())
        co_return;
    // Signed out, so that the sign-in screen's start-up check does not send the till straight
    // into a second loading beside the one still running; the trading data stays.
    if (auto user = firstSignedIn<User>(*localStore().box(QStringLiteral("userBox"))))
        co_await service<UserBloc>().logoutUser(std::move(user));
    if (!context->isShown())
        co_return;
    context->showToast(QStringLiteral("The till could not finish loading its data. Please sign in again."),
        QStringLiteral("Loading Failed"), ScreenToastKind::error);
    // A fresh start: the sign-in screen the flow came from goes too.
    Q_EMIT finished(QStringLiteral("/sign-in"));
    if (RootRoutes* routes = RootRoutes::current())
        routes->pushNamedAndRemoveAll(QStringLiteral("/sign-in"));
}

QCoro::Task<void> LoadingScreen::loadStep(std::shared_ptr<VScreenContext> context, LoadingStep step)
{
    if (!context->isShown())
        co_return;
    m_stepLabel = step.label;
    rebuild();
    // The step gets its own copies: when it hangs it runs on without this screen.
    const bool ended = co_await awaitWhileActive(runStep(step, context, m_retrievalUtility), m_activity, m_idleBound);
    if (!ended)
        throw StepStalled(QStringLiteral("the step \"%1\" showed no progress").arg(step.label).toStdString());
    if (!context->isShown())
        co_return;
    m_completedSteps += 1;
    m_activity->touch();
    rebuild();
}

QCoro::Task<void> LoadingScreen::fetchData(std::shared_ptr<VScreenContext> context)
{
    // The screen may be deleted at any suspension; `self` is checked through the context.
    QPointer<LoadingScreen> self(this);
    std::optional<QString> failure;
    try {
        const std::shared_ptr<ActivityWatch> activity = m_activity;
        const std::chrono::milliseconds idle = m_idleBound;
        // The settlement and the clean-up look into the boxes, some of which may still be being
        // read behind the sign-in screen: waited for here, never blocked on. One that cannot be
        // opened ends the loading; the application's recovery takes over.
        co_await openBoxes(localStore(), boxesBeforeTheMainScreen());
        if (!context->isShown())
            co_return;
        co_await addLocalConfigIfNone();
        if (!context->isShown())
            co_return;
        // A payment the till stopped in the middle of leaves tenders on an open basket, and card
        // advices held: they are settled before the clean-up looks at any tender.
        QStringList kept;
        QStringList reversed;
        co_await settleInterruptedPayments(&kept, &reversed);
        if (!context->isShown())
            co_return;
        // What the till did alone: the cashier may have seen the card approved.
        if (!reversed.isEmpty())
            context->showToast(
                reversed.join(QLatin1Char(' ')), QStringLiteral("Card Payment Reversed"), ScreenToastKind::warning);
        if (!kept.isEmpty())
            context->showToast(QStringLiteral("The till stopped during a payment. The sale is on the till to finish, "
                                              "with what was taken still paid: %1.")
                                   .arg(kept.join(QStringLiteral("; "))),
                QStringLiteral("Sale Not Finished"), ScreenToastKind::warning);
        if (!co_await awaitWhileActive(runCleanUp(context), activity, idle))
            throw StepStalled("the clean-up showed no progress");
        if (!context->isShown())
            co_return;

        const auto passDue = std::make_shared<bool>(false);
        auto connection = std::make_shared<LoadingConnection>(context, passDue);
        if (!co_await awaitWhileActive(
                HttpUtility::checkConnection(connection, ConnectionCheckMode::loading), activity, idle))
            throw StepStalled("the health check showed no progress");
        if (!context->isShown())
            co_return;
        rebuild();

        // Copied: the screen may go while a step runs.
        const std::vector<LoadingStep> steps = m_steps;
        for (const LoadingStep& step : steps) {
            if (step.cardTerminalOnly)
                continue;
            co_await loadStep(context, step);
            if (!context->isShown())
                co_return;
        }
        // Asked only now: the general settings step has just brought the terminal's settings.
        if (m_cardTerminal && m_cardTerminal()) {
            for (const LoadingStep& step : steps) {
                if (!step.cardTerminalOnly)
                    continue;
                co_await loadStep(context, step);
                if (!context->isShown())
                    co_return;
            }
            // The one advice queue task of the process; a later run finds it active.
            if (ServiceRegistry::current().has<VUVEZSafBlock>())
                service<VUVEZSafBlock>().startSafTask(&service<GeneralSettingBloc>());
        }
        rebuild();
        const QPointer<QWidget> window = this->window();
        leaveTo(QStringLiteral("/home"));
        tellManagerOfChecks(window);
        // Runs on without this screen, which has just been replaced.
        if (*passDue)
            runDetached(runUploadPass(std::make_shared<DetachedScreenContext>()),
                QStringLiteral("Error uploading after loading"));
        runDetached(downloadMissingCompositeComponents(std::make_shared<DetachedScreenContext>()),
            QStringLiteral("Error downloading composite components"));
    } catch (const StoreError& e) {
        // The application closes its screens and recovers the store; nothing to show from here.
        qCWarning(lcLoading).noquote() << "Loading stopped: a box could not be opened:" << e.message();
        co_return;
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (failure && self)
        co_await fallBack(context, *failure);
}
