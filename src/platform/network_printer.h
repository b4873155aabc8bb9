#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <qcoro/qcorotask.h>
#include <stdexcept>

struct NetworkPrinterOptions
{
    quint16 port = 9100;
    std::chrono::milliseconds connectTimeout {5000};
    // From the first byte out to the last acknowledged by the socket, and the close after it.
    std::chrono::milliseconds writeTimeout {10000};
};

// A print that did not reach the printer; the message says why.
class PrinterError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Raw bytes to an ESC/POS printer listening on TCP. Completes once every byte has been written and
// the connection closed; throws PrinterError when it cannot connect or the write does not finish in
// time, so a dead printer is never reported as printed.
class NetworkPrinter
{
public:
    explicit NetworkPrinter(NetworkPrinterOptions options = defaultOptions());

    QCoro::Task<void> print(QString address, QByteArray bytes) const;

    // What a printer made without options uses; tests and the simulator's setup point it elsewhere.
    static NetworkPrinterOptions defaultOptions();
    static void setDefaultOptions(NetworkPrinterOptions options);

private:
    NetworkPrinterOptions m_options;
};
