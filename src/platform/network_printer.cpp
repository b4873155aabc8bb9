#include "platform/network_printer.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <qcoro/qcoroabstractsocket.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

namespace {

NetworkPrinterOptions& networkPrinterDefaults()
{
    static NetworkPrinterOptions options;
    return options;
}

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds remainingUntil(Clock::time_point deadline)
{
    return std::max(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()), std::chrono::milliseconds(0));
}

// A short sleep between looks at the socket. QCoro's wait for a signal with a timeout can leave its
// queued call behind when the signal and the timeout come in one turn, and that call then runs into
// the wait already freed; a printer's job does not miss the few milliseconds.
QCoro::Task<void> pause(std::chrono::milliseconds left)
{
    const auto step = std::min(left, std::chrono::milliseconds(5));
    co_await QCoro::sleepFor(step);
}

// Waits until the socket leaves the connecting states or the deadline passes.
QCoro::Task<void> settleConnection(QTcpSocket& socket, Clock::time_point deadline)
{
    while (socket.state() == QAbstractSocket::HostLookupState || socket.state() == QAbstractSocket::ConnectingState) {
        const auto left = remainingUntil(deadline);
        if (left.count() == 0)
            co_return;
        co_await pause(left);
    }
}

} // namespace

NetworkPrinter::NetworkPrinter(NetworkPrinterOptions options)
    : m_options(options)
{ }

NetworkPrinterOptions NetworkPrinter::defaultOptions()
{
    return networkPrinterDefaults();
}

void NetworkPrinter::setDefaultOptions(NetworkPrinterOptions options)
{
    networkPrinterDefaults() = options;
}

QCoro::Task<void> NetworkPrinter::print(QString address, QByteArray bytes) const
{
    const QHostAddress host(address.trimmed());
    if (host.isNull() || host.protocol() != QAbstractSocket::IPv4Protocol)
        throw PrinterError("Printer must have a valid IP address.");
    const QString target = host.toString() + QLatin1Char(':') + QString::number(m_options.port);

    QTcpSocket socket;
    socket.connectToHost(host, m_options.port);
    co_await settleConnection(socket, Clock::now() + m_options.connectTimeout);
    if (socket.state() != QAbstractSocket::ConnectedState) {
        const QString why = socket.error() == QAbstractSocket::UnknownSocketError ? QStringLiteral("no answer in time")
                                                                                  : socket.errorString();
        socket.abort();
        throw PrinterError(QStringLiteral("Could not connect to printer at %1: %2").arg(target, why).toStdString());
    }

    const auto deadline = Clock::now() + m_options.writeTimeout;
    qint64 written = 0;
    QObject::connect(&socket, &QAbstractSocket::bytesWritten, &socket, [&written](qint64 count) { written += count; });
    socket.write(bytes);
    while (written < bytes.size() && socket.state() == QAbstractSocket::ConnectedState) {
        const auto left = remainingUntil(deadline);
        if (left.count() == 0)
            break;
        co_await pause(left);
    }
    if (written < bytes.size()) {
        const qint64 unsent = bytes.size() - written;
        socket.abort();
        throw PrinterError(QStringLiteral("Printer at %1 did not take the job: %2 of %3 bytes not sent")
                               .arg(target)
                               .arg(unsent)
                               .arg(bytes.size())
                               .toStdString());
    }
    // Everything is in the kernel's hands; a graceful close lets it reach the printer.
    socket.disconnectFromHost();
    while (socket.state() != QAbstractSocket::UnconnectedState) {
        const auto left = remainingUntil(deadline);
        if (left.count() == 0) {
            socket.abort();
            break;
        }
        co_await pause(left);
    }
}
