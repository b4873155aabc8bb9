#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

// The built-in printer service of a Sunmi device. This till has none: every call fails with
// PrinterError, and discovery, which binds first, offers no Sunmi printer. A device build puts its
// binding in place with setInstance().
class SunmiPrinterService
{
public:
    virtual ~SunmiPrinterService() = default;

    // Whether the service answered the binding; unset when it gave no answer.
    virtual QCoro::Task<std::optional<bool>> bind();
    virtual QCoro::Task<QString> serialNumber();
    virtual QCoro::Task<bool> initPrinter();
    virtual QCoro::Task<void> enterTransactionPrint(bool clear);
    virtual QCoro::Task<void> printRawData(QByteArray bytes);
    virtual QCoro::Task<void> exitTransactionPrint(bool clear);

    static SunmiPrinterService& instance();
    static void setInstance(std::shared_ptr<SunmiPrinterService> service);
};

// Bluetooth printers: none on this platform. Printing fails, discovery finds nothing.
namespace bluetooth_printer {
QCoro::Task<void> print(QByteArray bytes);
}
