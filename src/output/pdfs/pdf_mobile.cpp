/*
 * Names a PDF, writes it into the documents folder and hands it to an opener. Every name passes
 * through the allow-list before it becomes a path, and a failed write moves on to numbered
 * alternatives. The direct and the worker variant share the same writing step and differ in the
 * thread that runs it. Both open a file only after it was written whole, and report a total
 * failure by throwing.
 */
#include "output/pdfs/pdf_mobile.h"

#include "platform/file_opener.h"
#include "platform/folders.h"
#include "platform/open_outcome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <qcoro/qcorofuture.h>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcDocuments, "tuvane.pdfs.files")

namespace {

constexpr int kMaxAlternatives = 50;

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // QFile buffers its writes, so a full disk may show only at flush(). The error is read after
    // close() so that a failure on closing counts as well.
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

} // namespace

PdfOutput PdfOutput::system()
{
    return {&systemFolders(), &systemFileOpener()};
}

QString safeDocumentFileName(const QString& name)
{
    QString safe;
    safe.reserve(name.size());
    for (const QChar c : name) {
        const bool allowed = (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char(' ') || c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char('.');
        safe += allowed ? c : QLatin1Char('_');
    }
    // Only the unbroken run of dots at the start is replaced: "../a.pdf" first becomes ".._a.pdf",
    // then "___a.pdf". Dots further on stay, which keeps the suffix.
    for (qsizetype i = 0; i < safe.size() && safe[i] == QLatin1Char('.'); ++i)
        safe[i] = QLatin1Char('_');
    return safe.isEmpty() ? QStringLiteral("document.pdf") : safe;
}

QString saleDocumentFileName(const QString& kind, const QString& documentNumber)
{
    // A number of blanks only counts as no number, so the kind "quote" gives "quote.pdf", while
    // "A/12" gives "quote_A_12.pdf".
    const QString number = documentNumber.trimmed();
    return safeDocumentFileName(
        number.isEmpty() ? kind + QStringLiteral(".pdf") : kind + QLatin1Char('_') + number + QStringLiteral(".pdf"));
}

namespace {

QString documentsFolderOf(const PdfOutput& output)
{
    Folders& folders = output.folders ? *output.folders : systemFolders();
    const QString folder = folders.documentsFolder();
    // mkpath also succeeds when the folder already exists, so only a missing path or a failed
    // creation raises.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw std::runtime_error("No documents folder to write into");
    return folder;
}

// The path written under the name or the next free alternative; raises when none could be.
QString writeDocument(const QString& folder, const QString& fileName, const QByteArray& bytes)
{
    // Cleaning an already cleaned name changes nothing, so names from saleDocumentFileName pass
    // through as they are.
    const QString safe = safeDocumentFileName(fileName);
    const QFileInfo name(safe);
    // The base runs up to the last dot: "quote_1.2.pdf" splits into "quote_1.2" and ".pdf", and
    // its first alternative is "quote_1.2 (1).pdf".
    const QString base = name.completeBaseName();
    const QString suffix = name.suffix().isEmpty() ? QString() : QStringLiteral(".") + name.suffix();
    QString path = QDir(folder).filePath(safe);
    bool written = writeWhole(path, bytes);
    // An alternative counts as free when it can be written, not when it is absent, so an existing
    // "name (1).pdf" may be replaced. With the first attempt, at most 51 paths are tried.
    for (int n = 1; !written && n <= kMaxAlternatives; ++n) {
        qCDebug(lcDocuments).noquote() << QStringLiteral("Cannot write %1; trying another name").arg(path);
        // The base cannot contain "%", which the allow-list turned into "_", so the chained arg()
        // calls never mistake part of the name for a placeholder.
        path = QDir(folder).filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
        written = writeWhole(path, bytes);
    }
    if (!written)
        throw std::runtime_error(QStringLiteral("Cannot write %1").arg(safe).toStdString());
    return path;
}

} // namespace

QString platformSpecificViewPdf(const QByteArray& bytes, const QString& fileName, const PdfOutput& output)
{
    const QString path = writeDocument(documentsFolderOf(output), fileName, bytes);
    // Not opened: the user is told where it was saved.
    openSavedFile(path, output.opener ? *output.opener : systemFileOpener());
    return path;
}

// The parameters are taken by value because the coroutine outlives the call that started it;
// references could dangle across the co_await.
QCoro::Task<QString> viewPdfWrittenBehind(QByteArray bytes, QString fileName, PdfOutput output)
{
    // Resolved before the worker starts, so the folders object is used only on the calling side
    // and a missing folder raises without a thread.
    const QString folder = documentsFolderOf(output);
    struct Written
    {
        QString path;
        std::exception_ptr error;
    };
    // The future is made in a statement of its own: g++ 12 destroys temporaries of a co_await
    // operand twice.
    QFuture<Written> future = QtConcurrent::run([folder, fileName, bytes] {
        Written written;
        try {
            written.path = writeDocument(folder, fileName, bytes);
        } catch (...) {
            // Carried as a pointer because QtConcurrent would replace an exception that is not a
            // QException with QUnhandledException, and the message would be lost.
            written.error = std::current_exception();
        }
        return written;
    });
    const Written written = co_await future;
    // Rethrown before the opener is reached, so a failed write never opens anything.
    if (written.error)
        std::rethrow_exception(written.error);
    openSavedFile(written.path, output.opener ? *output.opener : systemFileOpener());
    co_return written.path;
}
