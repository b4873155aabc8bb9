#pragma once

// Every record box open in a temporary store, set as the local store, with a registry of services.

#include "app/root_stack.h"
#include "app/service_tree.h"
#include "blocs/bloc.h"
#include "blocs/service_registry.h"
#include "models/record_adapters.h"
#include "store/box.h"
#include "store/box_set.h"
#include "store/store.h"
#include "support/temp_store.h"
#include "sync/cloud_sync_utility.h"
#include "sync/sync_gate.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>
#include <memory>

inline std::shared_ptr<AdapterRegistry> recordRegistry()
{
    auto registry = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*registry);
    return registry;
}

class AppStore
{
public:
    AppStore()
    {
        m_store = Store::open(m_dir.path(), recordRegistry());
        await(openBoxes(*m_store, recordBoxNames()));
        setLocalStore(m_store.get());
        m_services = std::make_unique<ServiceRegistry>();
        registerServices(*m_services);
        ServiceRegistry::setCurrent(m_services.get());
    }
    // The till started again on a store folder that outlives it (a restart).
    explicit AppStore(const QString& folder)
    {
        m_store = Store::open(folder, recordRegistry());
        await(openBoxes(*m_store, recordBoxNames()));
        setLocalStore(m_store.get());
        m_services = std::make_unique<ServiceRegistry>();
        registerServices(*m_services);
        ServiceRegistry::setCurrent(m_services.get());
    }
    ~AppStore()
    {
        // An upload pass the screens left running goes on without them: it ends first, against
        // the stand-in that is still there, rather than being cut off at the end of the test.
        if (!QTest::qWaitFor([] { return !SyncGate::isHeld(CloudSyncUtility::passGate); }, 15000))
            qWarning("an upload pass was still running 15 s after the test");
        m_root.reset();
        m_services.reset();
        setLocalStore(nullptr);
    }
    Box* box(const QString& name) { return m_store->box(name); }
    Store& store() { return *m_store; }

    // A root stack set as the current routes, shown offscreen.
    RootStack& root()
    {
        if (!m_root) {
            m_root = std::make_unique<RootStack>();
            m_root->resize(1280, 800);
            RootRoutes::setCurrent(m_root.get());
            m_root->show();
        }
        return *m_root;
    }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<ServiceRegistry> m_services;
    std::unique_ptr<RootStack> m_root;
};

// Runs the event loop until the condition holds or the time is up; true when it held.
inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    // The event loop runs the whole time, woken by what it waits for: a sleep between two looks
    // (as QTest::qWait takes) would hold up every reply and timer the condition waits on.
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    return true;
}

// Saves a picture of the widget when TUVANE_SCREENSHOTS names a folder, to look at what a flow shows.
inline void saveScreenshot(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("TUVANE_SCREENSHOTS");
    if (!folder.isEmpty())
        widget->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}
