#include "output/pdfs/pdf_mobile.h"

#include "platform/file_opener.h"
#include "platform/folders.h"
#include "platform/open_outcome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <stdexcept>

Q_LOGGING_CATEGORY(lcDocuments, "tuvane.pdfs.files")

namespace {

constexpr int kMaxAlternatives = 50;

bool writeWhole(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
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
    for (qsizetype i = 0; i < safe.size() && safe[i] == QLatin1Char('.'); ++i)
        safe[i] = QLatin1Char('_');
    return safe.isEmpty() ? QStringLiteral("document.pdf") : safe;
}

QString saleDocumentFileName(const QString& kind, const QString& documentNumber)
{
    const QString number = documentNumber.trimmed();
    return safeDocumentFileName(
        number.isEmpty() ? kind + QStringLiteral(".pdf") : kind + QLatin1Char('_') + number + QStringLiteral(".pdf"));
}

QString platformSpecificViewPdf(const QByteArray& bytes, const QString& fileName, const PdfOutput& output)
{
    Folders& folders = output.folders ? *output.folders : systemFolders();
    FileOpener& opener = output.opener ? *output.opener : systemFileOpener();
    const QString folder = folders.documentsFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw std::runtime_error("No documents folder to write into");

    const QString safe = safeDocumentFileName(fileName);
    const QFileInfo name(safe);
    const QString base = name.completeBaseName();
    const QString suffix = name.suffix().isEmpty() ? QString() : QStringLiteral(".") + name.suffix();
    QString path = QDir(folder).filePath(safe);
    bool written = writeWhole(path, bytes);
    for (int n = 1; !written && n <= kMaxAlternatives; ++n) {
        qCDebug(lcDocuments).noquote() << QStringLiteral("Cannot write %1; trying another name").arg(path);
        path = QDir(folder).filePath(QStringLiteral("%1 (%2)%3").arg(base).arg(n).arg(suffix));
        written = writeWhole(path, bytes);
    }
    if (!written)
        throw std::runtime_error(QStringLiteral("Cannot write %1").arg(safe).toStdString());
    // Not opened: the user is told where it was saved.
    openSavedFile(path, opener);
    return path;
}
