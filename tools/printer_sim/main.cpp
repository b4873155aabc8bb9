// tuvane-printer-sim --port N [--address 127.0.0.x] [--png DIR] [--width W]: a loopback receipt printer
// for the till. Each job is written out as text and, with --png, as a picture of the slip.
#include "printer_sim.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTextStream>
#include <clocale>

#include <algorithm>

int main(int argc, char** argv)
{
    // Pictures need fonts; without a display they are drawn offscreen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY")
        && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Qt took the C library's locale from the environment; numbers printed or read through the C
    // library (printf, strtod, the libraries under Qt) keep the point whatever the shop's locale.
    std::setlocale(LC_NUMERIC, "C");
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("TCP port, 9100 when not given."), QStringLiteral("N"),
        QStringLiteral("9100")});
    parser.addOption({QStringLiteral("address"), QStringLiteral("Loopback address to listen on."),
        QStringLiteral("ADDRESS"), QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("png"), QStringLiteral("Folder for a picture and the bytes of every job."),
        QStringLiteral("DIR")});
    parser.addOption({QStringLiteral("width"), QStringLiteral("Characters per line of the paper, 42 when not given."),
        QStringLiteral("W"), QStringLiteral("42")});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
    const int width = std::clamp(parser.value(QStringLiteral("width")).toInt(), 16, 96);
    const QHostAddress address(parser.value(QStringLiteral("address")));
    const QString pngDir = parser.value(QStringLiteral("png"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!portOk || port > 65535) {
        err << "invalid port\n";
        return 2;
    }
    if (!pngDir.isEmpty() && !QDir().mkpath(pngDir)) {
        err << "cannot create " << pngDir << "\n";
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
            << PrinterSim::renderText(job, width) << "\n"
            << Qt::endl;
        if (pngDir.isEmpty())
            return;
        const QString base = QDir(pngDir).filePath(QStringLiteral("job-%1").arg(index + 1, 3, 10, QLatin1Char('0')));
        PrinterSim::renderPng(job, width).save(base + QStringLiteral(".png"));
        QFile raw(base + QStringLiteral(".bin"));
        if (raw.open(QIODevice::WriteOnly))
            raw.write(job);
    });
    return app.exec();
}
