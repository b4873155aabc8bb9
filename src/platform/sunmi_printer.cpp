/*
 * Supplies the default Sunmi printer service, whose operations all fail with a PrinterError, and a
 * slot where a working one can be put. Callers go through instance() and need no platform check of
 * their own. Bluetooth printing is refused in the same way, but has no slot.
 */
#include "platform/sunmi_printer.h"

#include "platform/network_printer.h"

namespace {

std::shared_ptr<SunmiPrinterService>& sunmiSlot()
{
    static std::shared_ptr<SunmiPrinterService> slot = std::make_shared<SunmiPrinterService>();
    return slot;
}

[[noreturn]] void noSunmiService()
{
    throw PrinterError("The Sunmi printer service is not available on this device.");
}

} // namespace

QCoro::Task<std::optional<bool>> SunmiPrinterService::bind()
{
    // The co_return after it is never reached, but makes this a coroutine: the error arrives when
    // the task is awaited, not at the call. The methods below do the same.
    noSunmiService();
    co_return std::nullopt;
}

QCoro::Task<QString> SunmiPrinterService::serialNumber()
{
    noSunmiService();
    co_return QString();
}

QCoro::Task<bool> SunmiPrinterService::initPrinter()
{
    noSunmiService();
    co_return false;
}

QCoro::Task<void> SunmiPrinterService::enterTransactionPrint(bool)
{
    noSunmiService();
    co_return;
}

QCoro::Task<void> SunmiPrinterService::printRawData(QByteArray)
{
    noSunmiService();
    co_return;
}

QCoro::Task<void> SunmiPrinterService::exitTransactionPrint(bool)
{
    noSunmiService();
    co_return;
}

SunmiPrinterService& SunmiPrinterService::instance()
{
    return *sunmiSlot();
}

void SunmiPrinterService::setInstance(std::shared_ptr<SunmiPrinterService> service)
{
    // Null puts the refusing default back, so instance() has an object to return.
    sunmiSlot() = service ? std::move(service) : std::make_shared<SunmiPrinterService>();
}

QCoro::Task<void> bluetooth_printer::print(QByteArray)
{
    throw PrinterError("Bluetooth printing is not supported on this platform.");
    co_return;
}
