#include "app/my_app.h"

#include "app/root_stack.h"
#include "app/service_tree.h"
#include "backend/detached_task.h"
#include "backend/http_client.h"
#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/tender_bloc.h"
#include "blocs/vuvez_saf_block.h"
#include "components/themes.h"
#include "components/v_image_fetcher.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "components/v_toast_error.h"
#include "config/flavor.h"
#include "flows/till/product_search_index.h"
#include "models/record_adapters.h"
#include "models/user.h"
#include "output/pdfs/pdf_mobile.h"
#include "output/pdfs/pdf_preparation.h"
#include "platform/analytics.h"
#include "platform/secret_protector.h"
#include "screens/auth/app_sign_in_services.h"
#include "store/box_set.h"
#include "store/store.h"
#include "store/store_error.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLoggingCategory>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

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

// The rest of the work in the next event-loop turn: what the window waits for in between runs first.
QCoro::Task<void> nextTurn()
{
    co_await QCoro::sleepFor(std::chrono::milliseconds(0));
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
    // Pictures of products, customers and users come over the one network manager.
    if (!VImageFetcher::defaultFetcher())
        VImageFetcher::setDefault(std::make_shared<VNetworkImageFetcher>(&networkAccessManager()));
    auto* spinner = new VSpinner(36, 4);
    spinner->setObjectName(QStringLiteral("openingSpinner"));
    m_layout->addWidget(centred(spinner));
    // Built once: the opening starts once, after the constructor.
    QTimer::singleShot(
        0, this, [this] { runDetached(openBoxesWithRecovery(), QStringLiteral("Error opening the local store")); });
}

MyApp::~MyApp()
{
    // Screens go before the services they use, services before the boxes they bound.
    closeApplication();
    m_store.reset();
}

const QStringList& firstScreenBoxNames()
{
    // The services' creation, the secrets check and the sign-in screen read these before anyone
    // can touch the screen.
    static const QStringList names = {QStringLiteral("companyBox"), QStringLiteral("siteBox"),
        QStringLiteral("userBox"), QStringLiteral("checkSumBox"), QStringLiteral("generalSettingBox")};
    return names;
}

const QStringList& boxesBeforeTheMainScreen()
{
    // The sales history's lines are not among them: the till's first basket is new, and the lines
    // the clean-up removes go the moment their box opens.
    static const QStringList names = [] {
        QStringList all = recordBoxNames();
        all.removeAll(QStringLiteral("basketLineBox"));
        return all;
    }();
    return names;
}

QCoro::Task<void> MyApp::openBoxesWithRecovery()
{
    QPointer<MyApp> self(this);
    try {
        m_store = Store::open(m_storeFolder, m_adapters);
    } catch (const StoreError& e) {
        logOpeningFailure(e);
        showFailure();
        co_return;
    }
    // Every box is given at once. The small ones the sign-in screen reads are read first, and it
    // waits only for those; the others are read once the screen is painted. A read of any of them
    // before then waits for that box's opening. A PIN typed at once waits for those the main screen
    // needs, so that they are read at the cashier's priority even when another program wants the
    // cores; the sales lines, waited for by nobody yet, behind everything.
    m_store->startOpening(firstScreenBoxNames());
    m_store->deferOpening(boxesBeforeTheMainScreen(), Store::Reading::forTheScreen);
    m_store->deferOpening(recordBoxNames());
    bool firstOpened = true;
    try {
        co_await openBoxes(*m_store, firstScreenBoxNames());
    } catch (const StoreError&) {
        firstOpened = false;
    }
    if (!self)
        co_return;
    if (firstOpened) {
        if (!co_await showApplication())
            co_return;
        // What starts behind the painted screen starts a turn later, apart from its paint.
        co_await nextTurn();
        if (!self || !m_services)
            co_return;
        // The sales lines are read behind, after any other box read so: the loading after a PIN
        // waits for every other box, and on a till of two cores the year's lines read beside them
        // at the same priority would halve their speed.
        m_store->startDeferredOpenings({QStringLiteral("basketLineBox")});
        // The sales history's lookups the till's first basket and the loading's settlement ask
        // for are made while the cashier types, a slice per turn, as their boxes open.
        service<BasketBloc>().seedLookupsBehind();
        service<TenderBloc>().seedLookupsBehind();
        VUVEZSafBlock::seedLookupsBehind();
        if (ServiceRegistry::current().has<ProductBloc>())
            runDetached(ProductSearchIndex::current().findFavouritesBehind(), QStringLiteral("Finding the favourites"));
        // The first box read behind the sign-in screen that cannot be opened takes the screens and
        // services down at once, so that none of them reads it while the others finish.
        for (const QString& name : recordBoxNames()) {
            if (!firstScreenBoxNames().contains(name))
                runDetached(closeWhenBoxFails(name), QStringLiteral("Error watching the opening of %1").arg(name));
        }
        try {
            co_await openBoxes(*m_store, recordBoxNames());
            if (!self)
                co_return;
            // The first document of the session then waits neither for the logo nor for the fonts.
            pdf::prepareBehind(m_store->box(QStringLiteral("siteBox")));
            m_state = State::ready;
            Q_EMIT stateChanged(m_state);
            co_return;
        } catch (const StoreError&) { }
        if (!self)
            co_return;
        // A box no first screen reads could not be opened, so nothing has read it. The application
        // goes with the records it held, and the whole store starts again as it always does.
        closeApplication();
    } else {
        // Every other opening ends (and is logged) before the files move.
        try {
            co_await openBoxes(*m_store, recordBoxNames());
        } catch (const StoreError&) { }
        if (!self)
            co_return;
    }
    bool recovered = false;
    try {
        co_await recoverBoxes(*m_store, recordBoxNames());
        recovered = true;
    } catch (const StoreError& e) {
        logOpeningFailure(e);
    }
    if (!self)
        co_return;
    if (!recovered) {
        showFailure();
        co_return;
    }
    if (!co_await showApplication())
        co_return;
    m_state = State::ready;
    Q_EMIT stateChanged(m_state);
}

QCoro::Task<void> MyApp::closeWhenBoxFails(QString name)
{
    QPointer<MyApp> self(this);
    try {
        co_await m_store->openBox(name);
    } catch (const StoreError&) {
        // Logged, and recovered from, once every opening has ended.
        if (self)
            closeApplication();
    }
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

QCoro::Task<bool> MyApp::showApplication()
{
    QPointer<MyApp> self(this);
    // Passwords and PINs an older version kept in the clear; on failure the users stay as they
    // were and the next start tries again.
    try {
        protectSecretsStoredInClear(*m_store->box(QStringLiteral("userBox")));
    } catch (const std::exception& e) {
        logProtectionFailure(e);
    }
    setLocalStore(m_store.get());
    m_services = std::make_unique<ServiceRegistry>();
    registerServices(*m_services);
    ServiceRegistry::setCurrent(m_services.get());
    installAppSignInServices();
    // The services, the sign-in screen and its first paint each take a turn of their own: together
    // they held the window for as long as the three.
    co_await nextTurn();
    if (!self || !m_services)
        co_return false;

    m_root = new RootStack;
    if (activeFlavor() == Flavor::production)
        m_root->setRouteObserver([](const QString& route) { AnalyticsService::logScreenView(route); });
    RootRoutes::setCurrent(m_root);
    m_layout->addWidget(m_root);
    m_layout->setCurrentWidget(m_root);
    m_root->pushNamed(QStringLiteral("/sign-in"));
    co_await nextTurn();
    if (!self || !m_root)
        co_return false;
    // The screen is painted now, laid out, before the store's other boxes start to load and
    // compete with it for the processor.
    if (QWidget* shown = window(); shown && shown->isVisible()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::Polish);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        shown->repaint();
    }
    Q_EMIT firstScreenShown();
    co_return true;
}

void MyApp::closeApplication()
{
    m_layout->setCurrentIndex(0);
    delete m_root;
    m_root = nullptr;
    if (m_services && &ServiceRegistry::current() == m_services.get())
        ServiceRegistry::setCurrent(nullptr);
    m_services.reset();
    if (m_store)
        setLocalStore(nullptr);
}
