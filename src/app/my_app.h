#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class AdapterRegistry;
class QStackedLayout;
class RootStack;
class ServiceRegistry;
class Store;

// "Tuvane 2.0", with " QA" in the qa flavour.
QString applicationTitle();

// The boxes the application reads before its first screen can be touched; it is shown once they
// are open, while the others still open.
const QStringList& firstScreenBoxNames();
// What the loading after a sign-in and the main screen wait for: read at the cashier's priority,
// the others behind at a low one.
const QStringList& boxesBeforeTheMainScreen();

// The root view: opens every box (with its one recovery) and shows the services' application
// with the sign-in screen first, as soon as the boxes the first screen reads are open; it is ready
// once every box is. When a box cannot be opened, the application goes again, the store recovers
// and the application comes back; when the store cannot be opened, only an error line.
class MyApp : public QWidget
{
    Q_OBJECT

public:
    enum class State { opening, failed, ready };

    MyApp(QString storeFolder, std::shared_ptr<const AdapterRegistry> adapters, QWidget* parent = nullptr);
    ~MyApp() override;

    State state() const { return m_state; }
    RootStack* rootStack() const { return m_root; }
    Store* store() const { return m_store.get(); }
    ServiceRegistry* services() const { return m_services.get(); }

    static QString failureText() { return QStringLiteral("The local store failed to initialise."); }

Q_SIGNALS:
    void stateChanged(MyApp::State state);
    // The sign-in screen is on top, and painted when the window is shown; the store may still be
    // opening.
    void firstScreenShown();

private:
    QCoro::Task<void> openBoxesWithRecovery();
    QCoro::Task<void> closeWhenBoxFails(QString name);
    void showFailure();
    // False when the application went while it was being made.
    QCoro::Task<bool> showApplication();
    void closeApplication();

    QString m_storeFolder;
    std::shared_ptr<const AdapterRegistry> m_adapters;
    State m_state = State::opening;
    QStackedLayout* m_layout;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<ServiceRegistry> m_services;
    RootStack* m_root = nullptr; // owned by the layout until the destructor
};
