#pragma once

#include "platform/network_printer.h"
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <qcoro/qcorotask.h>

// What the spooler knows of one of its queues.
struct SpoolerQueue
{
    enum class State {
        idle, // ready for jobs
        printing,
        stopped, // paused: jobs wait in the queue and nothing prints
        missing, // the spooler has no queue of that name
        unreachable, // the spooler could not be asked
    };
    State state = State::unreachable;
    bool acceptingJobs = false;
    // The spooler's own words on the queue: its state message, else its state reasons, else the
    // reason it could not be asked.
    QString reason;
};

// The queue's state as the printer card shows it: "Online", "Printing", "Paused", "Not Accepting
// Jobs", "Not Found" or "Spooler Not Reachable", with the spooler's reason after a colon.
QString spoolerQueueText(const SpoolerQueue& queue);
// Whether a job sent now would print.
bool spoolerQueueReady(const SpoolerQueue& queue);
// Why a job for that queue is not sent, in the spooler's words; empty while it would print or while
// the spooler cannot say (the job then tells).
QString spoolerQueueRefusal(const QString& printerName, const SpoolerQueue& queue);

// A print the spooler refused, with the spooler's own reason, to be shown to the person.
class SpoolerRefusal : public PrinterError
{
public:
    explicit SpoolerRefusal(const QString& reason)
        : PrinterError(reason.toStdString())
    { }
};

// The operating system's print spooler, for raw jobs: the bytes reach the printer unchanged (CUPS
// raw format on Linux, datatype "RAW" on Windows). Calls that can wait run off the event loop.
class RawSpooler
{
public:
    virtual ~RawSpooler() = default;

    // The names of the installed printers, in the spooler's order; throws SpoolerRefusal when the
    // spooler cannot be asked.
    virtual QCoro::Task<QStringList> printers();
    // One raw job on the printer of that name; throws SpoolerRefusal when the spooler refuses it.
    virtual QCoro::Task<void> printRaw(QString printerName, QString jobName, QByteArray bytes);
    // The state of the queue of that name.
    virtual QCoro::Task<SpoolerQueue> queue(QString printerName);

    // The spooler every print goes through; tests put a fake in its place (null puts the system's back).
    static RawSpooler& instance();
    static void setInstance(std::shared_ptr<RawSpooler> spooler);
};
