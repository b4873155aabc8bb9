#pragma once

#include <QString>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>
#include <qcoro/qcorotask.h>
#include <stdexcept>

class InstallerSignatureCheck;

// What the release server offers: exactly the keys "version", "url" and "fileName".
using UpdateMetadata = std::map<QString, QString>;

// Release metadata that cannot be read: not JSON, wrong member types, a malformed version or an
// unusable file name.
class UpdateCheckError : public std::runtime_error
{
public:
    explicit UpdateCheckError(const QString& message)
        : std::runtime_error(message.toStdString())
    { }
    QString message() const { return QString::fromUtf8(what()); }
};

// A download that failed, with the address it was fetched from.
class UpdateHttpError : public std::runtime_error
{
public:
    UpdateHttpError(const QString& message, QUrl uri)
        : std::runtime_error(message.toStdString())
        , m_uri(std::move(uri))
    { }
    QString message() const { return QString::fromUtf8(what()); }
    const QUrl& uri() const { return m_uri; }

private:
    QUrl m_uri;
};

// The installer was not started: no signature check on this system, a signature that does not
// verify, or a program that could not be run.
class InstallerError : public std::runtime_error
{
public:
    explicit InstallerError(const QString& message)
        : std::runtime_error(message.toStdString())
    { }
    QString message() const { return QString::fromUtf8(what()); }
};

// The metadata of a newer Windows release, or none when the server offers nothing newer (or
// answers anything but 200). Unreadable metadata fails with UpdateCheckError; a transport
// failure with TransportError.
QCoro::Task<std::optional<UpdateMetadata>> getUpdateMetadataIfAvailable(QString metadataAddress);

// Downloads the installer into a new folder "tuvane_updater…" in the temporary folder and returns
// the saved file's path. `onProgress` gets the fraction received, only when the length is known.
// Only https (or loopback http) addresses are fetched; the name keeps only its last component.
QCoro::Task<QString> downloadInstallerWithProgressCallback(
    QString fileName, std::function<void(double)> onProgress, QString url);

// Verifies the installer's publisher signature, starts it 250 ms later, waits for it and ends the
// application. Fails with InstallerError, and starts nothing, when the signature does not verify
// or this system cannot check one.
QCoro::Task<void> runInstaller(QString file);
// The same with the check and the ending given, for tests.
QCoro::Task<void> runInstaller(
    QString file, const InstallerSignatureCheck& check, std::function<void()> endApplication);

// Whether installers can be checked, and so run, on this system.
bool canInstallUpdates();

namespace update_check_detail {
// True when `version` is newer than `running`, part by part as whole numbers, missing parts
// counting as 0. A part that is not a whole number fails with UpdateCheckError.
bool isNewer(const QString& version, const QString& running);
// The last component of a file name; fails with UpdateCheckError when nothing usable is left.
QString installerFileName(const QString& fileName);
// https, or http to a loopback host.
bool isAcceptableInstallerUrl(const QUrl& url);
} // namespace update_check_detail
