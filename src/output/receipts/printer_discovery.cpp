/*
 * Turns a set of IPv4 networks into a sorted list of printer records by trying a TCP connection to
 * each host. scan() takes its addresses from targets(), starts one probe per address, awaits the
 * answers and builds a record for each host that accepted. The subnet and loopback rules are
 * applied in targets(), so a scan meets them before the first connection is made. An object copies
 * its options when constructed, so a later change of the shared defaults does not reach it. The
 * environment is read again at each call.
 */
#include "output/receipts/printer_discovery.h"

#include "output/receipts/receipts_log.h"
#include "platform/network_printer.h"

#include <QNetworkInterface>
#include <QTcpSocket>
#include <algorithm>
#include <qcoro/qcoroabstractsocket.h>

namespace {

PrinterDiscoveryOptions& discoveryDefaults()
{
    // Built on first use, so the defaults exist even when another static initialiser asks for
    // them.
    static PrinterDiscoveryOptions options;
    return options;
}

bool isLinkLocal(const QHostAddress& address)
{
    // Hosts give themselves such an address when no server assigned one, so it says nothing about
    // the network a printer is on.
    return address.isInSubnet(QHostAddress(QStringLiteral("169.254.0.0")), 16);
}

// The hosts 1 to 254 of the /24 that holds the base address.
void addSlash24(std::vector<QHostAddress>& targets, quint32 base)
{
    const quint32 network = base & 0xFFFFFF00u;
    for (quint32 host = 1; host < 255; ++host) {
        const QHostAddress address(network | host);
        // Two interfaces can share a network. The search keeps the first occurrence, so a host is
        // probed once and yields one printer.
        if (std::find(targets.begin(), targets.end(), address) == targets.end())
            targets.push_back(address);
    }
}

std::optional<quint32> subnetBase(const QString& subnet)
{
    const QStringList parts = subnet.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 3)
        return std::nullopt;
    quint32 base = 0;
    for (const QString& part : parts) {
        // An empty part fails the conversion, so "10..1" is refused like a part with letters.
        bool ok = false;
        const uint value = part.toUInt(&ok);
        if (!ok || value > 255)
            return std::nullopt;
        // "192.168.1" grows from 0xC0 to 0xC0A8 to 0xC0A801; the last shift then leaves the host
        // byte free, giving 0xC0A80100.
        base = (base << 8) | value;
    }
    return base << 8;
}

} // namespace

PrinterDiscovery::PrinterDiscovery(PrinterDiscoveryOptions options)
    : m_options(std::move(options))
{ }

PrinterDiscoveryOptions PrinterDiscovery::defaultOptions()
{
    // A copy, so a subnet taken from the environment is never stored in the shared defaults.
    PrinterDiscoveryOptions options = discoveryDefaults();
    // The demo points the search at its loopback printer.
    const QString subnet = qEnvironmentVariable("TUVANE_PRINTER_SUBNET");
    // A subnet set in code wins over the environment.
    if (!options.subnet && !subnet.isEmpty())
        options.subnet = subnet;
    return options;
}

void PrinterDiscovery::setDefaultOptions(PrinterDiscoveryOptions options)
{
    discoveryDefaults() = std::move(options);
}

bool PrinterDiscovery::loopbackOnly()
{
    // Unset or non-numeric text reads as 0, which leaves the restriction off.
    return qEnvironmentVariableIntValue("TUVANE_LOOPBACK_ONLY") == 1;
}

std::vector<QHostAddress> PrinterDiscovery::targets() const
{
    std::vector<QHostAddress> targets;
    const quint32 loopback = QHostAddress(QHostAddress::LocalHost).toIPv4Address();
    if (m_options.subnet) {
        const auto base = subnetBase(*m_options.subnet);
        if (!base)
            throw PrinterError(QStringLiteral("Not a network to scan: %1").arg(*m_options.subnet).toStdString());
        // Compared as whole /24 networks: "127.0.0" passes and "127.0.1" is refused. The throw
        // keeps a forbidden subnet from looking like a scan that found nothing.
        if (loopbackOnly() && (*base & 0xFFFFFF00u) != (loopback & 0xFFFFFF00u))
            throw PrinterError(
                QStringLiteral("Only 127.0.0.x may be scanned here, not %1").arg(*m_options.subnet).toStdString());
        addSlash24(targets, *base);
        return targets;
    }
    if (loopbackOnly()) {
        addSlash24(targets, loopback);
        return targets;
    }
    for (const QNetworkInterface& netif : QNetworkInterface::allInterfaces()) {
        const auto flags = netif.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || !flags.testFlag(QNetworkInterface::IsRunning)
            || flags.testFlag(QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry& entry : netif.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || isLinkLocal(ip))
                continue;
            // A wider network is scanned only in the /24 around this machine.
            const int prefix = std::clamp(entry.prefixLength(), 24, 32);
            const quint32 mask = prefix == 32 ? 0xFFFFFFFFu : ~((1u << (32 - prefix)) - 1);
            const quint32 network = ip.toIPv4Address() & mask;
            if (prefix == 24) {
                addSlash24(targets, network);
                continue;
            }
            // Leaves out the first and last address of the block: a /26 gives hosts 1 to 62, a /30
            // gives 1 and 2, and a /31 or /32 gives none.
            for (quint32 host = 1; host + 1 < (1u << (32 - prefix)); ++host) {
                const QHostAddress address(network | host);
                if (std::find(targets.begin(), targets.end(), address) == targets.end())
                    targets.push_back(address);
            }
        }
    }
    return targets;
}

QCoro::Task<bool> PrinterDiscovery::connectProbe(QHostAddress address, quint16 port, std::chrono::milliseconds timeout)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    const bool connected = co_await qCoro(socket).waitForConnected(int(timeout.count()));
    // Drops the socket without a closing handshake, and also ends an attempt that is still pending
    // after the timeout.
    socket.abort();
    co_return connected;
}

QCoro::Task<std::vector<std::shared_ptr<ReceiptPrinter>>> PrinterDiscovery::scan() const
{
    // A PrinterError thrown here is held by the task and reaches the caller when it awaits the
    // scan.
    const std::vector<QHostAddress> hosts = targets();
    const PrinterProber prober = m_options.prober ? m_options.prober : PrinterProber(&PrinterDiscovery::connectProbe);
    // Tasks start at once: every host is asked at the same time, so the scan takes one timeout.
    std::vector<QCoro::Task<bool>> attempts;
    attempts.reserve(hosts.size());
    // Nothing is awaited in this loop. Awaiting each probe here would add up the timeouts: 254
    // silent hosts at 3 seconds take over 12 minutes.
    for (const QHostAddress& host : hosts)
        attempts.push_back(prober(host, m_options.port, m_options.timeout));
    std::vector<QHostAddress> present;
    for (std::size_t i = 0; i < attempts.size(); ++i) {
        // A probe that throws counts as no answer, so one failing host does not lose the others'
        // results.
        bool answered = false;
        try {
            answered = co_await std::move(attempts[i]);
        } catch (const std::exception& error) {
            qCDebug(lcReceipts).noquote() << "Probe of" << hosts[i].toString() << "failed:" << error.what();
        }
        if (answered)
            present.push_back(hosts[i]);
    }
    // Sorted by number, so .9 comes before .10, which a text sort would reverse.
    std::sort(present.begin(), present.end(),
        [](const QHostAddress& a, const QHostAddress& b) { return a.toIPv4Address() < b.toIPv4Address(); });
    std::vector<std::shared_ptr<ReceiptPrinter>> printers;
    for (const QHostAddress& host : present) {
        auto printer = std::make_shared<ReceiptPrinter>();
        printer->description = QStringLiteral("Ethernet Printer ") + host.toString();
        printer->type = QStringLiteral("ip");
        printer->address = host.toString();
        printer->serialNumber = QString();
        printer->status = QStringLiteral("online");
        printers.push_back(std::move(printer));
    }
    co_return printers;
}

std::optional<QString> getLocalSubnet()
{
    if (PrinterDiscovery::loopbackOnly())
        return QStringLiteral("127.0.0");
    for (const QNetworkInterface& netif : QNetworkInterface::allInterfaces()) {
        for (const QNetworkAddressEntry& entry : netif.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback() || isLinkLocal(ip))
                continue;
            const QStringList parts = ip.toString().split(QLatin1Char('.'));
            if (parts.size() == 4)
                return parts.mid(0, 3).join(QLatin1Char('.'));
        }
    }
    return std::nullopt;
}
