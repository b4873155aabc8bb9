// tuvane-make-bench-store FOLDER [--small]: writes a busy shop's store into FOLDER, to time the
// application's start-up on it (LOCALAPPDATA=... taskset -c 0,1 tuvane).
#include "models/record_adapters.h"
#include "store/adapter_registry.h"
#include "store/store.h"
#include "store_generator.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.isEmpty() || arguments.first().startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: tuvane-make-bench-store FOLDER [--small]\n");
        return 2;
    }
    auto registry = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*registry);
    QElapsedTimer timer;
    timer.start();
    auto store = Store::open(arguments.first(), registry);
    generateStore(*store, arguments.contains(QStringLiteral("--small")) ? StoreScale::small() : StoreScale());
    std::printf("store written to %s in %lld ms\n", qPrintable(store->folder()), timer.elapsed());
    return 0;
}
