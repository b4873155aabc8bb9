// tuvane-printer-sim --port N [--address 127.0.0.x]: a loopback receipt printer for the till.
#include "printer_sim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("TCP port, 9100 when not given."), QStringLiteral("N"),
        QStringLiteral("9100")});
    parser.addOption({QStringLiteral("address"), QStringLiteral("Loopback address to listen on."),
        QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1")});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
    const QHostAddress address(parser.value(QStringLiteral("address")));
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!portOk || port > 65535) {
        err << "invalid port\n";
        return 2;
    }
    PrinterSim sim;
    if (!sim.listen(address, quint16(port))) {
        err << "cannot listen on " << parser.value(QStringLiteral("address")) << ":" << port
            << " (loopback addresses only)\n";
        return 1;
    }
    out << "listening on " << sim.address().toString() << ":" << sim.port() << Qt::endl;
    QObject::connect(&sim, &PrinterSim::jobReceived, &sim, [&](int index) {
        const QByteArray& job = sim.jobs().at(index);
        out << "job " << index + 1 << ": " << job.size() << " bytes\n"
            << PrinterSim::renderText(job) << "\n"
            << Qt::endl;
    });
    return app.exec();
}
