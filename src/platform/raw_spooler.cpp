#include "platform/raw_spooler.h"

#include "platform/network_printer.h"

#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#ifdef _WIN32
#include <windows.h>
#include <winspool.h>
#elif defined(TUVANE_HAVE_CUPS)
#include <cups/cups.h>
#endif

namespace {

std::shared_ptr<RawSpooler>& spoolerSlot()
{
    // Starts with a working spooler and setInstance keeps it non-null, so instance() can
    // dereference it unchecked.
    static std::shared_ptr<RawSpooler> slot = std::make_shared<RawSpooler>();
    return slot;
}

// What the blocking spooler calls give back: a result or the reason they failed.
struct SpoolResult
{
    QStringList names;
    // Empty means success: no names and no error is a machine without printers.
    QString error;
};

#ifdef _WIN32

SpoolResult listPrinters()
{
    DWORD needed = 0;
    DWORD count = 0;
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    // Called without a buffer only to learn the size: it fills in `needed`, and the second call
    // fetches the records.
    EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
    QByteArray buffer(int(needed), Qt::Uninitialized);
    if (needed == 0)
        return {};
    if (!EnumPrintersW(flags, nullptr, 4, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed, &count))
        return {{}, QStringLiteral("The spooler's printers could not be listed (error %1).").arg(GetLastError())};
    SpoolResult result;
    // The records and the names they point to both lie in `buffer`, so the names are copied out
    // before it goes.
    const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.constData());
    for (DWORD i = 0; i < count; ++i)
        result.names << QString::fromWCharArray(info[i].pPrinterName);
    return result;
}

// Returns the reason for a failure, or an empty text when the spooler took all the bytes. Calls
// nest as printer, document, page, and are closed in the reverse order.
QString printRawJob(const QString& printerName, const QString& jobName, const QByteArray& bytes)
{
    HANDLE printer = nullptr;
    std::wstring name = printerName.toStdWString();
    if (!OpenPrinterW(name.data(), &printer, nullptr))
        return QStringLiteral("The spooler could not open the printer (error %1).").arg(GetLastError());
    std::wstring document = jobName.toStdWString();
    // A writable array, because DOC_INFO_1W takes non-const pointers and a string literal would
    // not convert.
    wchar_t raw[] = L"RAW";
    DOC_INFO_1W info {document.data(), nullptr, raw};
    QString error;
    if (StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)) == 0) {
        error = QStringLiteral("The spooler did not start the job (error %1).").arg(GetLastError());
    } else {
        DWORD written = 0;
        // A short write counts as a failure too: with 500 bytes given and 300 taken, the job is
        // reported as not taken whole.
        if (!StartPagePrinter(printer)
            || !WritePrinter(printer, const_cast<char*>(bytes.constData()), DWORD(bytes.size()), &written)
            || written != DWORD(bytes.size()))
            error = QStringLiteral("The spooler did not take the whole job (error %1).").arg(GetLastError());
        EndPagePrinter(printer);
        EndDocPrinter(printer);
    }
    // Reached whether or not the document started, so the handle is released on both ways; the
    // error text was already built, before this call could change the last error.
    ClosePrinter(printer);
    return error;
}

SpoolerQueue readQueue(const QString& printerName)
{
    SpoolerQueue queue;
    HANDLE printer = nullptr;
    std::wstring name = printerName.toStdWString();
    if (!OpenPrinterW(name.data(), &printer, nullptr)) {
        queue.state = SpoolerQueue::State::missing;
        queue.reason = QStringLiteral("The spooler could not open the printer (error %1).").arg(GetLastError());
        return queue;
    }
    DWORD needed = 0;
    GetPrinterW(printer, 2, nullptr, 0, &needed);
    QByteArray buffer(int(needed), Qt::Uninitialized);
    // On failure the state stays at its default, unreachable, and only the reason is added. The
    // reason is built before ClosePrinter, which may change the last error.
    if (needed == 0 || !GetPrinterW(printer, 2, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed)) {
        queue.reason = QStringLiteral("The spooler did not say how the printer is (error %1).").arg(GetLastError());
        ClosePrinter(printer);
        return queue;
    }
    const auto* info = reinterpret_cast<const PRINTER_INFO_2W*>(buffer.constData());
    queue.acceptingJobs = (info->Status & PRINTER_STATUS_PENDING_DELETION) == 0;
    // Status is a set of flags, so several can be on at once and the order of tests decides.
    // Paused comes before the faults; among those, paper out comes before offline, and offline
    // before the general error. Offline together with paper out reads "Out of paper".
    if (info->Status & PRINTER_STATUS_PAUSED) {
        queue.state = SpoolerQueue::State::stopped;
        queue.reason = QStringLiteral("Paused");
    } else if (info->Status & (PRINTER_STATUS_ERROR | PRINTER_STATUS_OFFLINE | PRINTER_STATUS_PAPER_OUT)) {
        queue.state = SpoolerQueue::State::stopped;
        queue.reason = info->Status & PRINTER_STATUS_PAPER_OUT ? QStringLiteral("Out of paper")
            : info->Status & PRINTER_STATUS_OFFLINE            ? QStringLiteral("Offline")
                                                               : QStringLiteral("Printer error");
    } else {
        // Jobs waiting in the queue count as printing: cJobs 2 gives printing, 0 gives idle.
        queue.state = info->cJobs > 0 ? SpoolerQueue::State::printing : SpoolerQueue::State::idle;
    }
    ClosePrinter(printer);
    return queue;
}

#elif defined(TUVANE_HAVE_CUPS)

SpoolResult listPrinters()
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    SpoolResult result;
    // A count of 0 can mean no printers or a failed request, and only the last error tells them
    // apart. Not-found is the answer of a server without queues, so it is no failure.
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        result.error
            = QStringLiteral("The print spooler could not be asked: %1").arg(QString::fromUtf8(cupsLastErrorString()));
    for (int i = 0; i < count; ++i) {
        // An instance is a saved set of options for the same queue; skipping them lists each queue
        // once.
        if (!dests[i].instance)
            result.names << QString::fromUtf8(dests[i].name);
    }
    cupsFreeDests(count, dests);
    return result;
}

QString printRawJob(const QString& printerName, const QString& jobName, const QByteArray& bytes)
{
    const QByteArray name = printerName.toUtf8();
    const QByteArray title = jobName.toUtf8();
    // The raw format hands the bytes to the printer without any filter.
    const int job = cupsCreateJob(CUPS_HTTP_DEFAULT, name.constData(), title.constData(), 0, nullptr);
    // Job ids start at 1; 0 means that no job was created.
    if (job == 0)
        return QStringLiteral("The print spooler did not start the job: %1")
            .arg(QString::fromUtf8(cupsLastErrorString()));
    // The final 1 marks this as the job's last document, so the spooler need not wait for another.
    // CONTINUE means it is ready for the bytes.
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, title.constData(), CUPS_FORMAT_RAW, 1)
        != HTTP_STATUS_CONTINUE) {
        // The job already exists at this point; without the cancel it would stay in the queue with
        // no document.
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        return QStringLiteral("The print spooler refused the job: %1").arg(QString::fromUtf8(cupsLastErrorString()));
    }
    const bool written
        = cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.constData(), size_t(bytes.size())) == HTTP_STATUS_CONTINUE;
    // Called even after a failed write, because it ends the request and reads the server's answer.
    // Statuses up to OK_CONFLICTING are successes, so only higher ones count as a refusal.
    const ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
    if (!written || finished > IPP_STATUS_OK_CONFLICTING)
        return QStringLiteral("The print spooler did not take the job: %1")
            .arg(QString::fromUtf8(cupsLastErrorString()));
    return {};
}

SpoolerQueue readQueue(const QString& printerName)
{
    SpoolerQueue queue;
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    const QByteArray name = printerName.toUtf8();
    cups_dest_t* dest = cupsGetDest(name.constData(), nullptr, count, dests);
    if (!dest) {
        // The queue was not found. If the list itself failed, the state stays unreachable and
        // carries the reason; if the spooler answered, the queue is missing.
        if (count == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING
            && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND) {
            queue.reason = QString::fromUtf8(cupsLastErrorString());
        } else {
            queue.state = SpoolerQueue::State::missing;
        }
        cupsFreeDests(count, dests);
        return queue;
    }
    // An option that is not there comes back as a null pointer, which fromUtf8 turns into an empty
    // text; the tests below rely on that.
    const auto option
        = [&](const char* key) { return QString::fromUtf8(cupsGetOption(key, dest->num_options, dest->options)); };
    // IPP printer-state: 3 idle, 4 processing, 5 stopped.
    const QString state = option("printer-state");
    // Any other value, an absent one included, counts as idle.
    queue.state = state == QLatin1String("5") ? SpoolerQueue::State::stopped
        : state == QLatin1String("4")         ? SpoolerQueue::State::printing
                                              : SpoolerQueue::State::idle;
    const QString accepting = option("printer-is-accepting-jobs");
    // A spooler that does not say is taken to accept jobs, so only an explicit other value such as
    // "false" blocks printing.
    queue.acceptingJobs = accepting.isEmpty() || accepting == QLatin1String("true") || accepting == QLatin1String("1");
    queue.reason = option("printer-state-message").trimmed();
    if (queue.reason.isEmpty()) {
        const QString reasons = option("printer-state-reasons");
        if (reasons != QLatin1String("none"))
            queue.reason = reasons;
    }
    // `dest` points into this array, so it is freed only after the last option has been read.
    cupsFreeDests(count, dests);
    return queue;
}

#else

SpoolerQueue readQueue(const QString&)
{
    SpoolerQueue queue;
    // The state stays unreachable, for which spoolerQueueRefusal gives no refusal; a job sent
    // anyway fails in printRawJob with this same text.
    queue.reason = QStringLiteral("This till has no print spooler.");
    return queue;
}

SpoolResult listPrinters()
{
    return {};
}

QString printRawJob(const QString&, const QString&, const QByteArray&)
{
    return QStringLiteral("This till has no print spooler.");
}

#endif

} // namespace

namespace {

QString withReason(const QString& what, const QString& reason)
{
    // Avoids saying the same thing twice: "Paused" with reason "paused" stays "Paused", while
    // "Paused" with "Out of paper" becomes "Paused: Out of paper".
    if (reason.isEmpty() || reason.compare(what, Qt::CaseInsensitive) == 0)
        return what;
    return what + QStringLiteral(": ") + reason;
}

QString sentence(QString text)
{
    // Spooler messages may or may not end in a full stop; this adds one only where it is lacking.
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    return text;
}

} // namespace

QString spoolerQueueText(const SpoolerQueue& queue)
{
    using State = SpoolerQueue::State;
    switch (queue.state) {
    case State::missing:
        return withReason(QStringLiteral("Not Found"), queue.reason);
    case State::unreachable:
        return withReason(QStringLiteral("Spooler Not Reachable"), queue.reason);
    case State::stopped:
        return withReason(QStringLiteral("Paused"), queue.reason);
    case State::idle:
    case State::printing:
        break;
    }
    // Only idle and printing queues get here. A closed queue is named before its activity, so one
    // still printing its last jobs shows "Not Accepting Jobs".
    if (!queue.acceptingJobs)
        return withReason(QStringLiteral("Not Accepting Jobs"), queue.reason);
    return withReason(
        queue.state == State::printing ? QStringLiteral("Printing") : QStringLiteral("Online"), queue.reason);
}

bool spoolerQueueReady(const SpoolerQueue& queue)
{
    // Both are needed: an idle queue can be closed to new jobs, and a stopped one can still accept
    // them without printing.
    return (queue.state == SpoolerQueue::State::idle || queue.state == SpoolerQueue::State::printing)
        && queue.acceptingJobs;
}

QString spoolerQueueRefusal(const QString& printerName, const SpoolerQueue& queue)
{
    // A paused queue would take the job and print it whenever it is resumed: a slip hours late.
    if (queue.state == SpoolerQueue::State::stopped)
        return sentence(withReason(QStringLiteral("The print queue %1 is paused").arg(printerName), queue.reason));
    if ((queue.state == SpoolerQueue::State::idle || queue.state == SpoolerQueue::State::printing)
        && !queue.acceptingJobs)
        return sentence(
            withReason(QStringLiteral("The print queue %1 is not accepting jobs").arg(printerName), queue.reason));
    // Missing and unreachable queues also end here with no refusal, so an empty answer does not
    // mean that spoolerQueueReady is true.
    return {};
}

QCoro::Task<QStringList> RawSpooler::printers()
{
    // The calling coroutine is suspended while a pool thread waits for the spooler.
    const SpoolResult result = co_await QtConcurrent::run(listPrinters);
    if (!result.error.isEmpty())
        throw SpoolerRefusal(result.error);
    co_return result.names;
}

QCoro::Task<void> RawSpooler::printRaw(QString printerName, QString jobName, QByteArray bytes)
{
    // QtConcurrent::run copies its arguments, so the worker thread has its own texts and bytes.
    // The error is thrown only after the await, in the coroutine, and so reaches whoever awaits
    // it.
    const QString error = co_await QtConcurrent::run(printRawJob, printerName, jobName, bytes);
    if (!error.isEmpty())
        throw SpoolerRefusal(error);
}

QCoro::Task<SpoolerQueue> RawSpooler::queue(QString printerName)
{
    // Does not throw for a spooler failure: the trouble is in the returned state and reason.
    co_return co_await QtConcurrent::run(readQueue, printerName);
}

RawSpooler& RawSpooler::instance()
{
    return *spoolerSlot();
}

void RawSpooler::setInstance(std::shared_ptr<RawSpooler> spooler)
{
    // Replacing the spooler lets go of the old one, so a reference from instance() should not be
    // kept across this call.
    spoolerSlot() = spooler ? std::move(spooler) : std::make_shared<RawSpooler>();
}
