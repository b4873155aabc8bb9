#include "printer_sim.h"

#include "resources/receipts/receipt_command_generator.h"

#include <QTcpServer>
#include <QTcpSocket>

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
                m_jobs.append(*job);
                delete job;
                socket->deleteLater();
                emit jobReceived(int(m_jobs.size() - 1));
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

QString PrinterSim::renderText(const QByteArray& job, int width)
{
    QStringList lines;
    QString line;
    int alignment = 0;
    bool bold = false;
    int size = 0;
    const auto endLine = [&] {
        QString text = line;
        if (bold && !text.isEmpty())
            text = QLatin1Char('*') + text + QLatin1Char('*');
        if (size != 0 && !text.isEmpty())
            text = QStringLiteral("[2x]") + text;
        const int pad = std::max(0, int(width - text.size()));
        if (alignment == 1)
            text = QString(pad / 2, QLatin1Char(' ')) + text;
        else if (alignment == 2)
            text = QString(pad, QLatin1Char(' ')) + text;
        lines.append(text);
        line.clear();
    };
    const auto byteAt = [&job](qsizetype i) { return i < job.size() ? quint8(job[i]) : quint8(0); };
    for (qsizetype i = 0; i < job.size(); ++i) {
        const quint8 b = quint8(job[i]);
        if (b == 0x0A) {
            endLine();
        } else if (b == 0x1B) {
            const quint8 command = byteAt(i + 1);
            if (command == '@') {
                alignment = 0, bold = false, size = 0, i += 1;
            } else if (command == 'a') {
                alignment = byteAt(i + 2), i += 2;
            } else if (command == 'E') {
                bold = byteAt(i + 2) != 0, i += 2;
            } else if (command == 't') {
                i += 2;
            } else if (command == 'p') {
                lines.append(QStringLiteral("[drawer pulse]"));
                i += 4;
            } else {
                i += 1;
            }
        } else if (b == 0x1C) {
            i += 1; // FS .
        } else if (b == 0x1D) {
            const quint8 command = byteAt(i + 1);
            if (command == '!') {
                size = byteAt(i + 2), i += 2;
            } else if (command == 'V') {
                if (!line.isEmpty())
                    endLine();
                lines.append(QStringLiteral("~~~~~~~~ cut ~~~~~~~~"));
                i += byteAt(i + 2) >= 65 ? 3 : 2;
            } else {
                i += 1;
            }
        } else {
            line += ReceiptCommandGenerator::decode(QByteArray(1, char(b)));
        }
    }
    if (!line.isEmpty())
        endLine();
    return lines.join(QLatin1Char('\n'));
}
