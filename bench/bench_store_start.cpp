// Start-up on a busy shop's store (store_generator.h): from the root view's creation, which opens
// every box, to the sign-in screen shown. On 2 cores:
//   QT_QPA_PLATFORM=offscreen taskset -c 0,1 build/dev/bin/bench_store_start
// The process's own start before main (loading the libraries) is not in the figure; time it with
// `tuvane-make-bench-store` and the application itself.
#include "app/main_window.h"
#include "app/my_app.h"
#include "app/root_stack.h"
#include "models/record_adapters.h"
#include "store/adapter_registry.h"
#include "store/store.h"
#include "store_generator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace {

void BM_StartToSignIn(benchmark::State& state)
{
    const QString folder = benchStoreFolder();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto window = std::make_unique<MainWindow>();
        auto* app = new MyApp(folder, benchRecordRegistry());
        window->setCentralWidget(app);
        window->show();
        QEventLoop loop;
        QObject::connect(app, &MyApp::stateChanged, &loop, &QEventLoop::quit);
        loop.exec();
        // The first paint of the screen now on top.
        window->repaint();
        QCoreApplication::processEvents();
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        if (app->state() != MyApp::State::ready || !app->rootStack())
            state.SkipWithError("the sign-in screen was not shown");
        window.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace

BENCHMARK(BM_StartToSignIn)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
