#include "app/main_window.h"
#include "store/adapter_registry.h"
#include "store/box_set.h"
#include "store/store.h"
#include "store/store_error.h"
#include "store/store_folder.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <qcoro/qcorotask.h>

namespace {

QCoro::Task<void> start(std::unique_ptr<Store>& store, MainWindow& window)
{
    try {
        store = Store::open(storeFolderFromEnvironment(), std::make_shared<AdapterRegistry>());
        co_await openBoxesWithRecovery(*store, {});
    } catch (const StoreError& e) {
        qCritical().noquote() << "The local store failed to initialise:" << e.message();
        auto* label = new QLabel(QStringLiteral("The local store failed to initialise."));
        label->setAlignment(Qt::AlignCenter);
        window.setCentralWidget(label);
    }
    window.show();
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
    return code;
}
