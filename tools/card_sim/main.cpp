// tuvane-card-sim --port N: a loopback card-payment service for the till, over websocket and HTTP.
#include "card_sim.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <clocale>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Qt took the C library's locale from the environment; numbers printed or read through the C
    // library (printf, strtod, the libraries under Qt) keep the point whatever the shop's locale.
    std::setlocale(LC_NUMERIC, "C");
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("TCP port for both transports, 8787 when not given."),
        QStringLiteral("N"), QStringLiteral("8787")});
    parser.process(app);

    bool portOk = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!portOk || port > 65535) {
        err << "invalid port\n";
        return 2;
    }
    CardSim sim;
    if (!sim.listen(quint16(port))) {
        err << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    out << "listening on " << sim.webSocketUrl() << " and " << sim.httpUrl() << Qt::endl;
    QObject::connect(&sim, &CardSim::requestReceived, &sim, [&](CardSim::Kind) {
        const CardSim::Received& last = sim.received().last();
        // The message type and RRN only: the envelopes carry card data.
        out << (last.transport == CardSim::Transport::webSocket ? "ws" : "http") << " #" << last.connection << " "
            << (last.kind == CardSim::Kind::network         ? "network"
                       : last.kind == CardSim::Kind::auth   ? "auth"
                       : last.kind == CardSim::Kind::advice ? "advice"
                                                            : "unknown")
            << " RRN " << CardSim::field(last.xml, QStringLiteral("RRN")) << Qt::endl;
    });
    return app.exec();
}
