#include "app/main_window.h"
#include "models/record_adapters.h"
#include "models/user.h"
#include "platform/secret_protector.h"
#include "store/adapter_registry.h"
#include "store/box_set.h"
#include "store/store.h"
#include "store/store_error.h"
#include "store/store_folder.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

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

// Opens every box (with its one recovery) while the window shows that it is busy.
QCoro::Task<void> start(std::unique_ptr<Store>& store, MainWindow& window)
{
    auto* busy = new QProgressBar;
    busy->setRange(0, 0);
    busy->setFixedWidth(240);
    busy->setTextVisible(false);
    window.setCentralWidget(centred(busy));
    window.show();
    try {
        auto registry = std::make_shared<AdapterRegistry>();
        registerRecordAdapters(*registry);
        store = Store::open(storeFolderFromEnvironment(), registry);
        co_await openBoxesWithRecovery(*store, recordBoxNames());
        window.setCentralWidget(new QWidget);
    } catch (const StoreError& e) {
        qCritical().noquote() << "The local store failed to initialise:" << e.message();
        window.setCentralWidget(centred(new QLabel(QStringLiteral("The local store failed to initialise."))));
        co_return;
    }
    // Passwords and PINs an older version kept in the clear; on failure the users stay as they
    // were and the next start tries again.
    try {
        protectSecretsStoredInClear(*store->box(QStringLiteral("userBox")));
    } catch (const SecretError& e) {
        qWarning().noquote() << "Error protecting stored passwords:" << e.message();
    } catch (const StoreError& e) {
        qWarning().noquote() << "Error protecting stored passwords:" << e.message();
    }
}

} // namespace

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tuvane 2.0"));
    QApplication::setApplicationVersion(QStringLiteral("1.83.1"));

    std::unique_ptr<Store> store;
    MainWindow window;
    QTimer::singleShot(0, &window, [&] { start(store, window); });
    const int code = QApplication::exec();
    store.reset();
    return code;
}
