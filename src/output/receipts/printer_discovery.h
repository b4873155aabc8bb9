#pragma once

#include "models/receipt_printer.h"

#include <QHostAddress>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

// Answers whether something accepts a TCP connection at the address within the timeout.
using PrinterProber
    = std::function<QCoro::Task<bool>(QHostAddress address, quint16 port, std::chrono::milliseconds timeout)>;

struct PrinterDiscoveryOptions
{
    // The first three parts of the /24 to scan ("127.0.0"); unset scans the networks of every up
    // IPv4 interface (at most a /24 each).
    std::optional<QString> subnet;
    quint16 port = 9100;
    std::chrono::milliseconds timeout {3000};
    // Null connects a socket.
    PrinterProber prober;
};

// Finds network receipt printers: every host of the scanned networks is asked at once on the
// printer port, and each that accepts becomes an unsaved "ip" printer named by its address, in
// address order. With TUVANE_LOOPBACK_ONLY=1 only 127.0.0.x is ever scanned.
class PrinterDiscovery
{
public:
    explicit PrinterDiscovery(PrinterDiscoveryOptions options = defaultOptions());

    // Throws PrinterError for a subnet it must not scan.
    QCoro::Task<std::vector<std::shared_ptr<ReceiptPrinter>>> scan() const;
    // The addresses a scan asks, in order.
    std::vector<QHostAddress> targets() const;

    // What was set, with TUVANE_PRINTER_SUBNET as the subnet when none was.
    static PrinterDiscoveryOptions defaultOptions();
    static void setDefaultOptions(PrinterDiscoveryOptions options);
    static bool loopbackOnly();
    // A TCP connection attempt, closed at once.
    static QCoro::Task<bool> connectProbe(QHostAddress address, quint16 port, std::chrono::milliseconds timeout);

private:
    PrinterDiscoveryOptions m_options;
};

// The first three parts of the machine's first IPv4 address that is neither loopback nor
// link-local, as the network scan's subnet; none without one ("127.0.0" when only loopback may be
// scanned).
std::optional<QString> getLocalSubnet();
