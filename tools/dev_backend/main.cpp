// tuvane-dev-backend [--port N] [--demo] [--data FILE]: the loopback stand-in backend.
#include "advice_endpoints.h"
#include "dev_backend.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <clocale>
#include <cstdio>

// Parses the command line, sets up one DevBackend and runs it on the Qt event loop. The order of
// the setup matters: the data file is taken first, the demo company is seeded on top of it, and
// the card terminal is attached to the demo sites afterwards. Listening starts once the records
// are in place. The exit code is 2 for a bad port and 1 when the port cannot be opened.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Qt took the C library's locale from the environment; numbers printed or read through the C
    // library (printf, strtod, the libraries under Qt) keep the point whatever the shop's locale.
    std::setlocale(LC_NUMERIC, "C");
    QCoreApplication::setApplicationName(QStringLiteral("tuvane-dev-backend"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in for the Tuvane backend on 127.0.0.1."));
    parser.addHelpOption();
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port to listen on (0: any free one)."),
        QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption demoOption(QStringLiteral("demo"), QStringLiteral("Seed a demo company."));
    const QCommandLineOption dataOption(
        QStringLiteral("data"), QStringLiteral("Keep the records in this JSON file."), QStringLiteral("FILE"));
    const QCommandLineOption cardOption(QStringLiteral("card-service"),
        QStringLiteral("With --demo: the demo sites' card terminal at this loopback card service."),
        QStringLiteral("URL"));
    parser.addOptions({portOption, demoOption, dataOption, cardOption});
    parser.process(app);

    bool portOk = false;
    // The range is checked before the cast to quint16 below, which would wrap silently: 70000
    // would become 4464.
    const uint port = parser.value(portOption).toUInt(&portOk);
    if (!portOk || port > 65535) {
        std::fprintf(stderr, "invalid port: %s\n", qPrintable(parser.value(portOption)));
        return 2;
    }

    DevBackend backend;
    if (parser.isSet(dataOption)) {
        QString error;
        if (!backend.setDataFile(parser.value(dataOption), &error))
            std::fprintf(stderr, "could not read %s: %s; starting empty\n", qPrintable(parser.value(dataOption)),
                qPrintable(error));
    }
    if (parser.isSet(demoOption))
        backend.seedDemo();
    // Without --demo there are no demo sites to attach a terminal to, so --card-service alone has
    // no effect.
    if (parser.isSet(demoOption) && parser.isSet(cardOption))
        seedDemoCardTerminal(backend, parser.value(cardOption));
    if (!backend.listen(quint16(port))) {
        std::fprintf(stderr, "cannot listen on 127.0.0.1:%u\n", port);
        return 1;
    }
    std::printf("listening on %s\n", qPrintable(backend.baseUrl()));
    // Output to a pipe is buffered, so a parent process waiting for the address would not see it
    // while exec() runs.
    std::fflush(stdout);
    return app.exec();
}
