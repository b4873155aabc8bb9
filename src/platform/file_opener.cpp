/*
 * Opens documents by starting one of the system's own programs as a detached process. Both open
 * methods only choose the program and its leading arguments; startOpener does the checks, adds the
 * path last and turns each failure into a text.
 */
#include "platform/file_opener.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace {

// The path is one argument of its own: nothing in it is read by a shell.
std::optional<QString> startOpener(const QString& program, QStringList arguments, const QString& path)
{
    if (!QFileInfo::exists(path))
        return QStringLiteral("No such file: %1").arg(path);
    if (!isOpenableDocument(path))
        return QStringLiteral("Not a document this till opens: %1").arg(path);
    // An absolute path does not depend on the opener's working directory and cannot be taken for
    // an option, as a file named "-R.pdf" could be.
    arguments << QFileInfo(path).absoluteFilePath();
    // Success means only that the program started. Whether it then showed the document is not
    // known here.
    if (!QProcess::startDetached(program, arguments))
        return QStringLiteral("Could not start %1").arg(program);
    return std::nullopt;
}

} // namespace

bool isOpenableDocument(const QString& path)
{
    static const QStringList kSuffixes {QStringLiteral("pdf"), QStringLiteral("xlsx"), QStringLiteral("csv")};
    // Only the part after the last dot counts, in any case: "report.PDF" passes, "report.pdf.exe"
    // and a name without a dot do not.
    return kSuffixes.contains(QFileInfo(path).suffix().toLower());
}

std::optional<QString> SystemFileOpener::openWithDefaultApplication(const QString& path)
{
#ifdef Q_OS_WIN
    return startOpener(QStringLiteral("explorer.exe"), {}, path);
#elif defined(Q_OS_MACOS)
    return startOpener(QStringLiteral("open"), {}, path);
#else
    return startOpener(QStringLiteral("xdg-open"), {}, path);
#endif
}

std::optional<QString> SystemFileOpener::openWithShell(const QString& path)
{
#ifdef Q_OS_WIN
    return startOpener(QStringLiteral("rundll32.exe"), {QStringLiteral("shell32.dll,ShellExec_RunDLL")}, path);
#elif defined(Q_OS_MACOS)
    // With -R, open shows the file selected in the Finder instead of opening it.
    return startOpener(QStringLiteral("open"), {QStringLiteral("-R")}, path);
#else
    return startOpener(QStringLiteral("gio"), {QStringLiteral("open")}, path);
#endif
}

// The answer depends on the machine, not on the path. One of the two programs is enough: with gio
// alone, openWithDefaultApplication fails and only openWithShell can succeed.
bool SystemFileOpener::hasViewerFor(const QString& path)
{
    Q_UNUSED(path);
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    return true;
#else
    // A desktop without the freedesktop openers (a bare till image) has nothing to show documents.
    return !QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()
        || !QStandardPaths::findExecutable(QStringLiteral("gio")).isEmpty();
#endif
}

FileOpener& systemFileOpener()
{
    static SystemFileOpener opener;
    return opener;
}
