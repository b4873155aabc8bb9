#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <qcoro/qcorotask.h>

// The operating system's print spooler, for raw jobs: the bytes reach the printer unchanged (CUPS
// raw format on Linux, datatype "RAW" on Windows). Calls that can wait run off the event loop.
class RawSpooler
{
public:
    virtual ~RawSpooler() = default;

    // The names of the installed printers, in the spooler's order; throws PrinterError when the
    // spooler cannot be asked.
    virtual QCoro::Task<QStringList> printers();
    // One raw job on the printer of that name; throws PrinterError when the spooler refuses it.
    virtual QCoro::Task<void> printRaw(QString printerName, QString jobName, QByteArray bytes);

    // The spooler every print goes through; tests put a fake in its place (null puts the system's back).
    static RawSpooler& instance();
    static void setInstance(std::shared_ptr<RawSpooler> spooler);
};
