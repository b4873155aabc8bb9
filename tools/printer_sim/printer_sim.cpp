#include "printer_sim.h"

#include "output/receipts/receipt_command_generator.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <algorithm>

PrinterSim::PrinterSim(QObject* parent)
    : QObject(parent)
    , m_server(new QTcpServer(this))
{
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            auto* job = new QByteArray;
            connect(socket, &QTcpSocket::readyRead, socket, [socket, job] { job->append(socket->readAll()); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket, job] {
                job->append(socket->readAll());
                // A connection that sent nothing is a probe, not a job.
                if (!job->isEmpty()) {
                    m_jobs.append(*job);
                    emit jobReceived(int(m_jobs.size() - 1));
                }
                delete job;
                socket->deleteLater();
            });
        }
    });
}

bool PrinterSim::listen(const QHostAddress& address, quint16 port)
{
    if (!address.isLoopback())
        return false;
    return m_server->listen(address, port);
}

QHostAddress PrinterSim::address() const
{
    return m_server->serverAddress();
}

quint16 PrinterSim::port() const
{
    return m_server->serverPort();
}

QList<SimLine> PrinterSim::parse(const QByteArray& job)
{
    QList<SimLine> lines;
    SimLine state;
    QByteArray text;
    const auto endLine = [&] {
        SimLine line = state;
        line.text = ReceiptCommandGenerator::decode(text);
        lines.append(line);
        text.clear();
    };
    const auto mark = [&](SimLine::Kind kind) {
        SimLine line;
        line.kind = kind;
        lines.append(line);
    };
    const auto byteAt = [&job](qsizetype i) { return i < job.size() ? quint8(job[i]) : quint8(0); };
    for (qsizetype i = 0; i < job.size(); ++i) {
        const quint8 b = quint8(job[i]);
        if (b == 0x0A) {
            endLine();
        } else if (b == 0x1B) {
            const quint8 command = byteAt(i + 1);
            if (command == '@') {
                state = SimLine();
                i += 1;
            } else if (command == 'a') {
                state.alignment = std::min<int>(byteAt(i + 2), 2);
                i += 2;
            } else if (command == 'E') {
                state.bold = byteAt(i + 2) != 0;
                i += 2;
            } else if (command == 't') {
                i += 2;
            } else if (command == 'p') {
                mark(SimLine::Kind::drawer);
                i += 4;
            } else {
                i += 1;
            }
        } else if (b == 0x1C) {
            i += 1; // FS .
        } else if (b == 0x1D) {
            const quint8 command = byteAt(i + 1);
            if (command == '!') {
                const quint8 n = byteAt(i + 2);
                state.heightScale = (n & 15) + 1;
                state.widthScale = ((n >> 4) & 15) + 1;
                i += 2;
            } else if (command == 'V') {
                if (!text.isEmpty())
                    endLine();
                mark(SimLine::Kind::cut);
                i += byteAt(i + 2) >= 65 ? 3 : 2;
            } else {
                i += 1;
            }
        } else {
            text.append(char(b));
        }
    }
    if (!text.isEmpty())
        endLine();
    return lines;
}

QString PrinterSim::renderText(const QByteArray& job, int width)
{
    QStringList out;
    for (const SimLine& line : parse(job)) {
        if (line.kind == SimLine::Kind::cut) {
            out.append(QStringLiteral("~~~~~~~~ cut ~~~~~~~~"));
            continue;
        }
        if (line.kind == SimLine::Kind::drawer) {
            out.append(QStringLiteral("[drawer pulse]"));
            continue;
        }
        QString text = line.text;
        // A double-width character takes two columns of the paper.
        const int columns = int(text.size()) * line.widthScale;
        if (line.bold && !text.isEmpty())
            text = QLatin1Char('*') + text + QLatin1Char('*');
        if ((line.heightScale > 1 || line.widthScale > 1) && !text.isEmpty())
            text = QStringLiteral("[2x]") + text;
        const int pad = std::max(0, width - columns);
        if (line.alignment == 1)
            text = QString(pad / 2, QLatin1Char(' ')) + text;
        else if (line.alignment == 2)
            text = QString(pad, QLatin1Char(' ')) + text;
        out.append(text);
    }
    return out.join(QLatin1Char('\n'));
}
