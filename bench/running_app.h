#pragma once

// The whole application in a benchmark's process, as the till runs in a shop: its window, the
// stand-in backend on a thread (and cores) of its own, the event loop waited on as the application's
// own loop waits, and a busy neighbour for the runs on shared cores.
#include "app/main_window.h"
#include "app/my_app.h"
#include "app/root_stack.h"
#include "components/slide_up_modal.h"
#include "components/v_button_large.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "dev_backend.h"
#include "models/user.h"
#include "screens/auth/auth_widgets.h"
#include "screens/auth/selection_rows.h"
#include "screens/auth/signin.h"
#include "screens/auth/site_selection_screen.h"
#include "store/box.h"
#include "store/store.h"
#include "store_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <csignal>
#include <functional>
#include <pthread.h>
#include <qcoro/qcorotask.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the event loop until `done` holds or the time is up. It sleeps between events as the
// application's own loop does: one that spun here would keep the main thread wanting a core, and on
// busy cores the scheduler would then make the till's own work wait behind the other programs.
inline bool waitFor(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    // Wakes the wait now and then to look at the time when nothing else happens.
    QTimer tick;
    tick.start(10);
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

inline SiteSelectionScreen* sitePicker(QWidget* window)
{
    for (SlideUpModal* modal : SlideUpModal::openOver(window)) {
        if (auto* content = qobject_cast<SiteSelectionScreen*>(modal->content()))
            return content;
    }
    return nullptr;
}

// Picks "Demo Store" in the open site picker and continues; false when it is not there.
inline bool pickDemoStore(QWidget* window)
{
    SiteSelectionScreen* picker = sitePicker(window);
    if (!picker)
        return false;
    // The card slides up before it takes taps.
    QTest::qWait(400);
    for (SelectionRow* row : picker->findChildren<SelectionRow*>()) {
        if (row->text() != QLatin1String("Demo Store"))
            continue;
        QTest::mouseClick(row, Qt::LeftButton);
        auto* next = dynamic_cast<AuthUi::BusyLargeButton*>(picker->findChild<QWidget*>("continueButton"));
        if (!next)
            return false;
        QTest::mouseClick(next->button(), Qt::LeftButton);
        return true;
    }
    return false;
}

// Lays out and paints the window as its next turn would, so that a run ends with the screen drawn.
inline void paintNow(QWidget& window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::PolishRequest);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::Polish);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    window.repaint();
}

struct RunningApp
{
    explicit RunningApp(const QString& folder)
        : app(new MyApp(folder, benchRecordRegistry()))
    {
        window.setCentralWidget(app);
        window.resize(1280, 800);
        window.show();
    }
    ~RunningApp() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    SignInScreen* signInScreen() const
    {
        return app->rootStack() ? qobject_cast<SignInScreen*>(app->rootStack()->topScreen()) : nullptr;
    }
    bool atHome() const { return app->rootStack() && app->rootStack()->currentRoute() == QLatin1String("/home"); }

    MainWindow window;
    MyApp* app;
};

// As after a sign-out: nobody is signed in, the company, its users and sites stay.
inline void signEveryoneOut(const QString& folder)
{
    auto store = Store::open(folder, benchRecordRegistry());
    Box* users = QCoro::waitFor(store->openBox(QStringLiteral("userBox")));
    for (const auto& user : users->valuesAs<User>()) {
        user->isSignedIn = false;
        user->save();
    }
}

// A process that wants a core all the time, as another program busy on the till's machine: a child
// that spins until it is killed. It shares the cores the benchmark was pinned to.
class BusyNeighbour
{
public:
    BusyNeighbour()
        : m_child(fork())
    {
        if (m_child == 0) {
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
    }
    ~BusyNeighbour()
    {
        if (m_child > 0) {
            kill(m_child, SIGKILL);
            waitpid(m_child, nullptr, 0);
        }
    }
    BusyNeighbour(const BusyNeighbour&) = delete;
    BusyNeighbour& operator=(const BusyNeighbour&) = delete;

private:
    pid_t m_child;
};

// The backend as the till meets it in a shop: another machine. The stand-in answers on a thread of
// its own, kept off the cores this benchmark was pinned to where the machine has others, so that
// its answers neither wait for the till's main thread nor take the till's cores.
// TUVANE_BENCH_STAND_IN=main-thread runs it on the till's main thread instead (figures from before).
class RemoteStandIn
{
public:
    RemoteStandIn()
    {
        if (qEnvironmentVariable("TUVANE_BENCH_STAND_IN") == QLatin1String("main-thread")) {
            m_backend = new DevBackend;
            m_listening = m_backend->listen(0);
            if (m_listening)
                m_backend->seedDemo();
            return;
        }
        cpu_set_t tillCores;
        CPU_ZERO(&tillCores);
        sched_getaffinity(0, sizeof(tillCores), &tillCores);
        m_backend = new DevBackend;
        m_backend->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_backend, &QObject::deleteLater);
        m_thread.start();
        QMetaObject::invokeMethod(
            m_backend,
            [this, tillCores] {
                cpu_set_t others;
                CPU_ZERO(&others);
                const long cores = sysconf(_SC_NPROCESSORS_ONLN);
                for (long cpu = 0; cpu < cores && cpu < CPU_SETSIZE; ++cpu) {
                    if (!CPU_ISSET(cpu, &tillCores))
                        CPU_SET(cpu, &others);
                }
                // A machine of only the till's cores: it shares them, still off the main thread.
                m_onOwnCores
                    = CPU_COUNT(&others) > 0 && pthread_setaffinity_np(pthread_self(), sizeof(others), &others) == 0;
                m_listening = m_backend->listen(0);
                if (m_listening)
                    m_backend->seedDemo();
                answerWithoutDelay();
            },
            Qt::BlockingQueuedConnection);
    }
    ~RemoteStandIn()
    {
        if (!m_thread.isRunning()) {
            delete m_backend;
            return;
        }
        // Deleted on its own thread as that ends.
        m_thread.quit();
        m_thread.wait();
    }
    RemoteStandIn(const RemoteStandIn&) = delete;
    RemoteStandIn& operator=(const RemoteStandIn&) = delete;

    bool listening() const { return m_listening; }
    bool onOwnCores() const { return m_onOwnCores; }
    QString baseUrl() const { return m_backend->baseUrl(); }

private:
    // A backend's server sends each answer as it is written (TCP_NODELAY): the stand-in writes an
    // answer's head and body apart, and with Nagle's rule the body would wait for the till's
    // delayed acknowledgement of the head, some 40 ms a request on loopback.
    void answerWithoutDelay()
    {
        auto* server = m_backend->findChild<QTcpServer*>();
        if (!server)
            return;
        // Connected after the stand-in's own slot, which has taken the connection by then.
        QObject::connect(server, &QTcpServer::newConnection, m_backend, [server] {
            for (QTcpSocket* socket : server->findChildren<QTcpSocket*>())
                socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        });
    }

    QThread m_thread;
    DevBackend* m_backend = nullptr;
    bool m_listening = false;
    bool m_onOwnCores = false;
};
