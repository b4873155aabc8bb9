#include "app/main_window.h"
#include "app/my_app.h"
#include "components/themes.h"
#include "config/backend_config.h"
#include "config/cloud_project.h"
#include "config/flavor.h"
#include "models/record_adapters.h"
#include "platform/crash_reporting.h"
#include "store/adapter_registry.h"
#include "store/store_folder.h"

#include <QApplication>
#include <QMessageBox>
#include <clocale>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
#ifdef Q_OS_UNIX
    // Without TZ the C library reads the zone file again at every local-time conversion, which
    // doubles the time a large download takes; naming the system zone keeps the same zone.
    if (!std::getenv("TZ"))
        setenv("TZ", ":/etc/localtime", 0);
#endif
    QApplication app(argc, argv);
    // Qt took the C library's locale from the environment; numbers printed or read through the C
    // library (printf, strtod, the libraries under Qt) keep the point whatever the shop's locale.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setOrganizationName(QStringLiteral("Tuvane"));
    QApplication::setApplicationName(QStringLiteral("Tuvane 2.0"));
    QApplication::setApplicationVersion(QStringLiteral("1.83.1"));
    CrashReporting::installConsoleErrorHook();

    const QString storeFolder = storeFolderFromEnvironment();
    auto adapters = std::make_shared<AdapterRegistry>();
    registerRecordAdapters(*adapters);

    // Neither the cloud project nor its crash reports may stop the till from starting.
    try {
        CrashReporting::startCloudProject(CloudProjectSettings::fromSettings());
    } catch (const std::exception&) { }
    try {
        CrashReporting::installCrashReportingHook();
    } catch (const std::exception&) { }
    setActiveFlavor(Flavor::production);
    // A refused backend address stops the till here rather than sending the shop's sales elsewhere.
    if (const std::optional<QString> refused = refusedBackendAddress(activeFlavor())) {
        std::fprintf(stderr, "%s\n", qPrintable(*refused));
        if (QGuiApplication::platformName() != QLatin1String("offscreen"))
            QMessageBox::critical(nullptr, applicationTitle(), *refused);
        return 2;
    }

    applyThemeFromSettings();
    MainWindow window;
    window.setWindowTitle(applicationTitle());
    auto* root = new MyApp(storeFolder, adapters);
    window.setCentralWidget(root);
    // For timing start-up from outside: one line once the first screen is painted.
    if (qEnvironmentVariableIsSet("TUVANE_REPORT_FIRST_SCREEN")) {
        QObject::connect(root, &MyApp::firstScreenShown, &window, [] {
            std::fputs("first screen shown\n", stdout);
            std::fflush(stdout);
        });
    }
    window.show();
    return QApplication::exec();
}
