#include "app/my_app.h"

#include "app/root_stack.h"
#include "app/service_tree.h"
#include "blocs/bloc.h"
#include "blocs/service_registry.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "config/flavor.h"
#include "models/record_adapters.h"
#include "models/user.h"
#include "platform/analytics.h"
#include "platform/secret_protector.h"
#include "resources/themes.h"
#include "resources/utils/detached_task.h"
#include "screens/auth/app_sign_in_services.h"
#include "store/box_set.h"
#include "store/store.h"
#include "store/store_error.h"

#include <QLabel>
#include <QLoggingCategory>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcApp, "tuvane.app")

namespace {

QWidget* centred(QWidget* content)
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->addStretch();
    layout->addWidget(content, 0, Qt::AlignCenter);
    layout->addStretch();
    return page;
}

void logOpeningFailure(const StoreError& error)
{
    qCCritical(lcApp).noquote() << "Initialising the local store failed; recovery failed:" << error.message();
}

void logProtectionFailure(const std::exception& error)
{
    qCWarning(lcApp).noquote() << "Error protecting stored passwords:" << error.what();
}

} // namespace

QString applicationTitle()
{
    return activeFlavor() == Flavor::qa ? QStringLiteral("Tuvane 2.0 QA") : QStringLiteral("Tuvane 2.0");
}

MyApp::MyApp(QString storeFolder, std::shared_ptr<const AdapterRegistry> adapters, QWidget* parent)
    : QWidget(parent)
    , m_storeFolder(std::move(storeFolder))
    , m_adapters(std::move(adapters))
    , m_layout(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("myApp"));
    setWindowTitle(applicationTitle());
    auto* spinner = new VSpinner(36, 4);
    spinner->setObjectName(QStringLiteral("openingSpinner"));
    m_layout->addWidget(centred(spinner));
    // Built once: the opening starts once, after the constructor.
    QTimer::singleShot(0, this, [this] { runDetached(openBoxesWithRecovery(), QStringLiteral("Error opening the local store")); });
}

MyApp::~MyApp()
{
    // Screens go before the services they use, services before the boxes they bound.
    delete m_root;
    if (m_services && &ServiceRegistry::current() == m_services.get())
        ServiceRegistry::setCurrent(nullptr);
    m_services.reset();
    if (m_store)
        setLocalStore(nullptr);
    m_store.reset();
}

QCoro::Task<void> MyApp::openBoxesWithRecovery()
{
    QPointer<MyApp> self(this);
    bool opened = false;
    try {
        m_store = Store::open(m_storeFolder, m_adapters);
        co_await ::openBoxesWithRecovery(*m_store, recordBoxNames());
        opened = true;
    } catch (const StoreError& e) {
        logOpeningFailure(e);
    }
    if (!self)
        co_return;
    if (!opened) {
        showFailure();
        co_return;
    }
    // Passwords and PINs an older version kept in the clear; on failure the users stay as they
    // were and the next start tries again.
    try {
        protectSecretsStoredInClear(*m_store->box(QStringLiteral("userBox")));
    } catch (const std::exception& e) {
        logProtectionFailure(e);
    }
    showApplication();
}

void MyApp::showFailure()
{
    m_store.reset();
    auto* label = new QLabel(failureText());
    label->setObjectName(QStringLiteral("storeFailure"));
    m_layout->addWidget(centred(label));
    m_layout->setCurrentIndex(m_layout->count() - 1);
    m_state = State::failed;
    Q_EMIT stateChanged(m_state);
}

void MyApp::showApplication()
{
    setLocalStore(m_store.get());
    m_services = std::make_unique<ServiceRegistry>();
    registerServices(*m_services);
    ServiceRegistry::setCurrent(m_services.get());
    installAppSignInServices();

    m_root = new RootStack;
    if (activeFlavor() == Flavor::production)
        m_root->setRouteObserver([](const QString& route) { AnalyticsService::logScreenView(route); });
    RootRoutes::setCurrent(m_root);
    m_layout->addWidget(m_root);
    m_layout->setCurrentWidget(m_root);
    m_root->pushNamed(QStringLiteral("/sign-in"));
    m_state = State::ready;
    Q_EMIT stateChanged(m_state);
}
