#include "question_shots.h"

#include "app/open_failure_toasts.h"
#include "app/service_tree.h"
#include "app/v_updates_screen.h"
#include "backend/detached_task.h"
#include "blocs/bloc.h"
#include "blocs/service_registry.h"
#include "components/themes.h"
#include "components/v_question_dialog.h"
#include "dev_backend.h"
#include "models/company.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/user.h"
#include "screens/settings/support/support_details_screen.h"
#include "screens/settings/updates/update_manage_screen.h"
#include "store/adapter_registry.h"
#include "store/box.h"
#include "store/box_set.h"
#include "store/store.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdio>
#include <functional>
#include <qcoro/qcorotask.h>

namespace {

// Runs the event loop by hand, since no exec() is running here to deliver paints, timers and
// replies. The condition is tested after the pass, so events are handled at least once even for 0
// ms, and the last pass may overrun `ms` slightly.
void settleQuestions(int ms)
{
    QElapsedTimer timer;
    timer.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    } while (timer.elapsed() < ms);
}

struct QuestionShot
{
    const char* name;
    // A factory, not a widget: it is called again for each theme and size, four times per shot,
    // and the window of that picture takes ownership of the result.
    std::function<QWidget*()> screen;
    // Opens what the picture shows over the window.
    std::function<void(QWidget* window, QWidget* screen)> open;
};

} // namespace

int grabQuestionShots(const QString& folder)
{
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "could not create %s\n", qPrintable(folder));
        return 1;
    }
    DevBackend backend;
    if (!backend.listen(0))
        return 1;
    // The address is read only after listen() has succeeded. `backend` is a local of this
    // function, so it outlives every window made in the loops below.
    qputenv("TUVANE_BACKEND_URL", backend.baseUrl().toUtf8());
    qputenv("TUVANE_RELEASE_URL", backend.baseUrl().toUtf8());
    qputenv("TUVANE_LOOPBACK_ONLY", "1");

    // Starts the question without waiting for an answer, because the caller still has to
    // photograph it while it is open. The inner lambda captures nothing and takes the task as a
    // parameter, so the coroutine frame owns the task. A capture would dangle, as the lambda
    // object dies at the end of this statement.
    const auto ask = [](QWidget* over, QString title, QStringList lines) {
        runDetached(
            [](QCoro::Task<bool> asking) -> QCoro::Task<void> { co_await std::move(asking); }(
                                             VUpdatesScreen::askInKit(over, std::move(title), std::move(lines))),
            QStringLiteral("question"));
    };
    // Both functions of an entry must agree on the screen type: the static_cast in the first entry
    // is valid only because the same entry creates a SupportDetailsScreen. With two themes and two
    // sizes, these five entries give 20 pictures. The name becomes the start of the file name, so
    // it has to be unique.
    const QList<QuestionShot> shots {
        {"share_access", [] { return new SupportDetailsScreen({}); },
            [](QWidget*, QWidget* screen) { static_cast<SupportDetailsScreen*>(screen)->shareAccess(); }},
        {"confirm_update", [] { return new UpdateManageScreen({}); },
            [ask](QWidget*, QWidget* screen) {
                ask(screen, QStringLiteral("Confirm Update"),
                    {QStringLiteral("The update will begin downloading."),
                        QStringLiteral("Please do not leave this screen or close the app until the download is "
                                       "complete."),
                        QStringLiteral("Would you like to continue?")});
            }},
        {"confirm_install", [] { return new UpdateManageScreen({}); },
            [ask](QWidget*, QWidget* screen) {
                ask(screen, QStringLiteral("Confirm Install"),
                    {QStringLiteral("The app will close, and begin installing the new version."),
                        QStringLiteral("Any information that has not synced completely to the cloud will be lost."),
                        QStringLiteral("Would you like to continue? This action cannot be undone.")});
            }},
        {"discard_unsent", [] { return new UpdateManageScreen({}); },
            [ask](QWidget*, QWidget* screen) {
                ask(screen, QStringLiteral("Discard Unsent Record?"),
                    {QStringLiteral("Product: Rooibos Tea"),
                        QStringLiteral("The change is never sent to the server and cannot be recovered.")});
            }},
        {"not_opened_toasts", [] { return new SupportDetailsScreen({}); },
            [](QWidget* window, QWidget*) {
                // Installed before the two reports below. They are made by hand, one for an
                // address and one for a file, so the picture does not depend on what the machine
                // can open.
                installOpenFailureToasts(window);
                reportOpenFailure(
                    {OpenFailure::Kind::address, QStringLiteral("https://help.tuvane.app/collections/getting-started"),
                        QStringLiteral("no browser")});
                reportOpenFailure({OpenFailure::Kind::file, QStringLiteral("/home/till/Documents/tax_invoice.pdf"),
                    QStringLiteral("no viewer")});
                removeOpenFailureToasts(window);
                setOpenFailureHandler(nullptr);
            }},
    };
    const QList<QSize> sizes {{1280, 800}, {560, 800}};
    bool ok = true;
    for (const QuestionShot& shot : shots) {
        for (const bool dark : {false, true}) {
            for (const QSize& size : sizes) {
                // Declared before the store, so it is destroyed after it: the store is closed
                // before its folder is deleted. A new folder for each picture keeps records from
                // one out of the next.
                QTemporaryDir dir;
                auto registry = std::make_shared<AdapterRegistry>();
                registerRecordAdapters(*registry);
                auto store = Store::open(dir.path() + QStringLiteral("/records"), registry);
                // Blocks until the boxes are open, which has to happen before the box() calls
                // below put records into them.
                QCoro::waitFor(openBoxes(*store, recordBoxNames()));
                setLocalStore(store.get());
                store->box(QStringLiteral("companyBox"))
                    ->add(std::make_shared<Company>(CompanyFields {.guid = "c1", .isSignedIn = true}));
                store->box(QStringLiteral("siteBox"))
                    ->add(std::make_shared<Site>(
                        SiteFields {.guid = "s1", .cguid = "c1", .name = "Rosebank Store", .isSignedIn = true}));
                auto user = std::make_shared<User>(
                    UserFields {.guid = "u1", .fname = "Thandi", .sname = "Mokoena", .isSignedIn = true});
                // Set before the add, so the record already carries the flag when the box receives
                // it.
                user->technician = true;
                store->box(QStringLiteral("userBox"))->add(user);
                auto services = std::make_unique<ServiceRegistry>();
                registerServices(*services);
                ServiceRegistry::setCurrent(services.get());
                // Applied before the window is built, so the widgets are created under the theme
                // they are pictured in.
                applyTheme(dark ? darkTheme() : lightTheme());

                auto* window = new QWidget;
                window->setAutoFillBackground(true);
                window->resize(size);
                auto* layout = new QVBoxLayout(window);
                layout->setContentsMargins(0, 0, 0, 0);
                QWidget* screen = shot.screen();
                // Adding the screen to the layout makes it a child of the window, so the single
                // delete further down frees both.
                layout->addWidget(screen);
                window->show();
                settleQuestions(300);
                // The screen has had 300 ms to load and lay itself out. What opens now gets
                // another 500 ms, because a detached question has not necessarily been drawn when
                // open() returns.
                shot.open(window, screen);
                settleQuestions(500);
                // For example, the first shot in light at the first size gives
                // `share_access-1280x800-light.png` inside the folder.
                const QString file = QStringLiteral("%1/%2-%3x%4-%5.png")
                                         .arg(folder, QString::fromLatin1(shot.name))
                                         .arg(size.width())
                                         .arg(size.height())
                                         .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
                // The save stands left of `&& ok`, so it still runs after an earlier failure. One
                // bad file turns the exit code to 1 without stopping the rest.
                ok = window->grab().save(file) && ok;
                std::printf("%s\n", qPrintable(file));
                // Answers no while the window still exists, so the coroutine waiting on the
                // question can finish. The pointer is null when no question is open over the
                // window.
                if (VQuestionDialog* open = VQuestionDialog::topOf(window))
                    open->answer(false);
                delete window;
                // Lets events left over from the closed window run while the registry and store
                // are still in place. Only then are the global pointers cleared, ahead of the
                // objects they point to.
                settleQuestions(50);
                ServiceRegistry::setCurrent(nullptr);
                services.reset();
                setLocalStore(nullptr);
            }
        }
    }
    qunsetenv("TUVANE_RELEASE_URL");
    return ok ? 0 : 1;
}
