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
    static std::shared_ptr<RawSpooler> slot = std::make_shared<RawSpooler>();
    return slot;
}

// What the blocking spooler calls give back: a result or the reason they failed.
struct SpoolResult
{
    QStringList names;
    QString error;
};

#ifdef _WIN32

SpoolResult listPrinters()
{
    DWORD needed = 0;
    DWORD count = 0;
    const DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
    EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &count);
    QByteArray buffer(int(needed), Qt::Uninitialized);
    if (needed == 0)
        return {};
    if (!EnumPrintersW(flags, nullptr, 4, reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed, &count))
        return {{}, QStringLiteral("The spooler's printers could not be listed (error %1).").arg(GetLastError())};
    SpoolResult result;
    const auto* info = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.constData());
    for (DWORD i = 0; i < count; ++i)
        result.names << QString::fromWCharArray(info[i].pPrinterName);
    return result;
}

QString printRawJob(const QString& printerName, const QString& jobName, const QByteArray& bytes)
{
    HANDLE printer = nullptr;
    std::wstring name = printerName.toStdWString();
    if (!OpenPrinterW(name.data(), &printer, nullptr))
        return QStringLiteral("The spooler could not open the printer (error %1).").arg(GetLastError());
    std::wstring document = jobName.toStdWString();
    wchar_t raw[] = L"RAW";
    DOC_INFO_1W info {document.data(), nullptr, raw};
    QString error;
    if (StartDocPrinterW(printer, 1, reinterpret_cast<LPBYTE>(&info)) == 0) {
        error = QStringLiteral("The spooler did not start the job (error %1).").arg(GetLastError());
    } else {
        DWORD written = 0;
        if (!StartPagePrinter(printer)
            || !WritePrinter(printer, const_cast<char*>(bytes.constData()), DWORD(bytes.size()), &written)
            || written != DWORD(bytes.size()))
            error = QStringLiteral("The spooler did not take the whole job (error %1).").arg(GetLastError());
        EndPagePrinter(printer);
        EndDocPrinter(printer);
    }
    ClosePrinter(printer);
    return error;
}

#elif defined(TUVANE_HAVE_CUPS)

SpoolResult listPrinters()
{
    cups_dest_t* dests = nullptr;
    const int count = cupsGetDests2(CUPS_HTTP_DEFAULT, &dests);
    SpoolResult result;
    if (count == 0 && cupsLastError() > IPP_STATUS_OK_CONFLICTING && cupsLastError() != IPP_STATUS_ERROR_NOT_FOUND)
        result.error
            = QStringLiteral("The print spooler could not be asked: %1").arg(QString::fromUtf8(cupsLastErrorString()));
    for (int i = 0; i < count; ++i) {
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
    if (job == 0)
        return QStringLiteral("The print spooler did not start the job: %1")
            .arg(QString::fromUtf8(cupsLastErrorString()));
    if (cupsStartDocument(CUPS_HTTP_DEFAULT, name.constData(), job, title.constData(), CUPS_FORMAT_RAW, 1)
        != HTTP_STATUS_CONTINUE) {
        cupsCancelJob2(CUPS_HTTP_DEFAULT, name.constData(), job, 0);
        return QStringLiteral("The print spooler refused the job: %1").arg(QString::fromUtf8(cupsLastErrorString()));
    }
    const bool written
        = cupsWriteRequestData(CUPS_HTTP_DEFAULT, bytes.constData(), size_t(bytes.size())) == HTTP_STATUS_CONTINUE;
    const ipp_status_t finished = cupsFinishDocument(CUPS_HTTP_DEFAULT, name.constData());
    if (!written || finished > IPP_STATUS_OK_CONFLICTING)
        return QStringLiteral("The print spooler did not take the job: %1")
            .arg(QString::fromUtf8(cupsLastErrorString()));
    return {};
}

#else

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

QCoro::Task<QStringList> RawSpooler::printers()
{
    const SpoolResult result = co_await QtConcurrent::run(listPrinters);
    if (!result.error.isEmpty())
        throw PrinterError(result.error.toStdString());
    co_return result.names;
}

QCoro::Task<void> RawSpooler::printRaw(QString printerName, QString jobName, QByteArray bytes)
{
    const QString error = co_await QtConcurrent::run(printRawJob, printerName, jobName, bytes);
    if (!error.isEmpty())
        throw PrinterError(error.toStdString());
}

RawSpooler& RawSpooler::instance()
{
    return *spoolerSlot();
}

void RawSpooler::setInstance(std::shared_ptr<RawSpooler> spooler)
{
    spoolerSlot() = spooler ? std::move(spooler) : std::make_shared<RawSpooler>();
}
