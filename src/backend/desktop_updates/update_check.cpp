/*
 * Finds, fetches and starts application updates. getUpdateMetadataIfAvailable yields a version,
 * address and file name for a newer release; the last two are what the download takes, and the
 * path it returns is what runInstaller takes. These steps are coroutines that keep no state
 * between them, so the values travel through the caller. Having nothing newer is an empty result,
 * while unreadable metadata, a failed download and an installer that was not started each raise
 * their own exception type.
 */
#include "backend/desktop_updates/update_check.h"

#include "backend/http_client.h"
#include "config/backend_config.h"
#include "config/publisher_config.h"
#include "platform/installer_signature.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <boost/json.hpp>
#include <chrono>
#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcoroprocess.h>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

Q_LOGGING_CATEGORY(lcUpdates, "tuvane.updates")

namespace json = boost::json;

namespace {

// Release metadata is a few hundred bytes; anything far larger is not ours.
constexpr qint64 kMaxMetadataBytes = 1024 * 1024;

std::vector<quint64> versionParts(const QString& version)
{
    // At most nine digits per part, so the conversion below cannot overflow. An empty part, as in
    // "1..2", is refused too.
    static const QRegularExpression wholeNumber(QStringLiteral("^[0-9]{1,9}$"));
    std::vector<quint64> parts;
    for (const QString& part : version.split(QLatin1Char('.'))) {
        if (!wholeNumber.match(part).hasMatch())
            throw UpdateCheckError(QStringLiteral("Invalid version: \"%1\"").arg(version));
        parts.push_back(part.toULongLong());
    }
    return parts;
}

QString textMember(const json::object& object, const char* key)
{
    const json::value* value = object.if_contains(key);
    if (!value || !value->is_string())
        throw UpdateCheckError(QStringLiteral("Release metadata: \"%1\" is not text").arg(QLatin1String(key)));
    const json::string& text = value->get_string();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

namespace update_check_detail {

bool isNewer(const QString& version, const QString& running)
{
    // Numbers are compared, not text: "1.10" against "1.9" is decided at the second part, 10 over
    // 9, and counts as newer.
    const std::vector<quint64> offered = versionParts(version);
    const std::vector<quint64> current = versionParts(running);
    // No padding with zeros: a release that carries one more part than ours is a later build of it
    // ("1.83.1.0" after "1.83.1"); one that stops earlier with equal parts is not.
    for (size_t i = 0; i < offered.size(); ++i) {
        if (i >= current.size())
            return true;
        if (offered[i] != current[i])
            return offered[i] > current[i];
    }
    return false;
}

QString installerFileName(const QString& fileName)
{
    QString name = fileName;
    // With backslashes turned into slashes, one search finds the last separator:
    // "setup\win\app.exe" gives "app.exe". A name that ends in a separator leaves nothing and is
    // refused below.
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1).trimmed();
    static const QRegularExpression unsafe(QStringLiteral("[:*?\"<>|\\x00-\\x1f]"));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || name.contains(unsafe))
        throw UpdateCheckError(QStringLiteral("Release metadata: unusable installer file name \"%1\"").arg(fileName));
    return name;
}

bool isAcceptableInstallerUrl(const QUrl& url)
{
    return isAcceptableBackendUrl(url);
}

} // namespace update_check_detail

QCoro::Task<std::optional<UpdateMetadata>> getUpdateMetadataIfAvailable(QString metadataAddress)
{
    auto client = createPerformanceHttpClient();
    // Arguments as locals: GCC 12 mishandles temporaries inside a co_await expression.
    const QUrl address(metadataAddress);
    const HttpHeaders noHeaders;
    auto request = client->get(address, noHeaders, kMaxMetadataBytes);
    const HttpResponse response = co_await std::move(request);
    if (response.statusCode != 200)
        co_return std::nullopt;

    json::value decoded;
    try {
        decoded = json::parse(std::string_view(response.body.constData(), size_t(response.body.size())));
    } catch (const std::exception& e) {
        throw UpdateCheckError(QStringLiteral("Release metadata is not JSON: %1").arg(QString::fromUtf8(e.what())));
    }
    if (!decoded.is_object())
        throw UpdateCheckError(QStringLiteral("Release metadata is not an object"));
    // A missing member counts as no update, while a member of the wrong type is an error.
    const json::value* windows = decoded.get_object().if_contains("windows");
    if (!windows)
        co_return std::nullopt;
    if (!windows->is_object())
        throw UpdateCheckError(QStringLiteral("Release metadata: \"windows\" is not an object"));
    const json::object& release = windows->get_object();

    // The version is judged before the other members are read, so a missing url or fileName raises
    // an error just for a newer release.
    const QString version = textMember(release, "version");
    if (!update_check_detail::isNewer(version, QString::fromLatin1(kAppVersion)))
        co_return std::nullopt;
    UpdateMetadata metadata;
    metadata[QStringLiteral("version")] = version;
    metadata[QStringLiteral("url")] = textMember(release, "url");
    metadata[QStringLiteral("fileName")] = update_check_detail::installerFileName(textMember(release, "fileName"));
    co_return metadata;
}

// The strings are taken by value because the coroutine suspends: a reference to a caller's
// temporary could be dead when it resumes.
QCoro::Task<QString> downloadInstallerWithProgressCallback(
    QString fileName, std::function<void(double)> onProgress, QString url)
{
    const QUrl address(url);
    const QString name = update_check_detail::installerFileName(fileName);
    if (!update_check_detail::isAcceptableInstallerUrl(address))
        throw UpdateHttpError(
            QStringLiteral("Refusing to download the installer from %1: only https addresses are used")
                .arg(address.toDisplayString()),
            address);

    QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/tuvane_updaterXXXXXX"));
    if (!folder.isValid())
        throw UpdateHttpError(
            QStringLiteral("Download failed: no temporary folder (%1)").arg(folder.errorString()), address);
    // The installer must outlive this call: it is started later, after the user confirms.
    folder.setAutoRemove(false);
    const QString path = folder.path() + QLatin1Char('/') + name;
    qCDebug(lcUpdates).noquote() << QStringLiteral("Download URL: %1").arg(url);

    QNetworkRequest request(address);
    request.setTransferTimeout(int(requestTimeouts().other.count()));
    // Redirects may go from http to https but not back, so an https download stays on https.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QPointer<QNetworkReply> reply = networkAccessManager().get(request);

    QFile file(path);
    qint64 total = 0;
    qint64 received = 0;
    std::optional<QString> writeError;
    // Gives 0 when no HTTP answer arrived, which the checks at the end use to tell a transport
    // failure from an error status.
    const auto statusOf = [&]() { return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(); };
    // Opens the file at first use, so an error status creates no file, and does nothing once it is
    // open or has failed to open. An unknown length gives a total of 0, which turns progress off.
    const auto openTarget = [&]() {
        if (file.isOpen() || writeError)
            return;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            writeError = file.errorString();
        total = std::max<qint64>(0, reply->header(QNetworkRequest::ContentLengthHeader).toLongLong());
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, [&]() {
        // The body of an error page, or data that arrives after a failed write, is read and
        // dropped so that it does not pile up in the reply.
        if (statusOf() != 200 || writeError) {
            reply->readAll();
            return;
        }
        openTarget();
        const QByteArray chunk = reply->readAll();
        if (writeError)
            return;
        received += chunk.size();
        if (file.write(chunk) != chunk.size()) {
            writeError = file.errorString();
            // Aborting makes the reply finish, which ends the wait below instead of fetching data
            // that cannot be stored.
            reply->abort();
            return;
        }
        if (total > 0 && onProgress)
            onProgress(double(received) / double(total));
    });

    // A reply that has already finished emits no second signal, and waiting for one would never
    // end.
    if (!reply->isFinished())
        co_await qCoro(reply.data(), &QNetworkReply::finished);
    // Deletion waits for the event loop, and nothing below suspends, so the reply can still be
    // read.
    reply->deleteLater();
    const int status = statusOf();
    // Picks up bytes that the readyRead handler has not consumed.
    if (status == 200 && !writeError && reply->bytesAvailable() > 0) {
        openTarget();
        const QByteArray rest = reply->readAll();
        received += rest.size();
        if (!writeError && file.write(rest) != rest.size())
            writeError = file.errorString();
    }
    if (status == 200 && reply->error() == QNetworkReply::NoError && !writeError) {
        // An answer of 200 with an empty body has not opened the file yet; this creates it, empty.
        // The flush brings out errors of buffered writes, which close() does not return.
        openTarget();
        if (!writeError && !file.flush())
            writeError = file.errorString();
    }
    file.close();
    // A write error is reported first, since the abort it caused also leaves an error in the
    // reply. Status 0 passes the next test and is reported through the reply's own error.
    if (writeError)
        throw UpdateHttpError(QStringLiteral("Download failed: %1").arg(*writeError), address);
    if (status != 0 && status != 200) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        throw UpdateHttpError(QStringLiteral("Failed to download: %1 %2").arg(status).arg(reason), address);
    }
    if (reply->error() != QNetworkReply::NoError)
        throw UpdateHttpError(QStringLiteral("Download failed: %1").arg(reply->errorString()), address);
    qCDebug(lcUpdates).noquote() << QStringLiteral("Downloaded to: %1").arg(path);
    co_return path;
}

bool canInstallUpdates()
{
    return installerSignatureCheck().isSupported();
}

QCoro::Task<void> runInstaller(QString file)
{
    std::function<void()> endApplication = [] { QCoreApplication::exit(0); };
    auto run = runInstaller(std::move(file), installerSignatureCheck(), std::move(endApplication));
    co_await std::move(run);
}

// The check is held by reference across the suspensions, so it must outlive the task.
QCoro::Task<void> runInstaller(QString file, const InstallerSignatureCheck& check, std::function<void()> endApplication)
{
    if (!check.isSupported())
        throw InstallerError(QStringLiteral("Installing updates is not supported on this system."));
    const InstallerSignature signature = check.verify(file, installerPublisher());
    if (!signature.valid) {
        qCWarning(lcUpdates).noquote() << QStringLiteral("Installer not started: %1").arg(signature.error);
        throw InstallerError(
            signature.error.isEmpty() ? QStringLiteral("The installer's signature does not verify.") : signature.error);
    }
    co_await QCoro::sleepFor(std::chrono::milliseconds(250));

    QProcess process;
    process.setProgram(QFileInfo(file).absoluteFilePath());
    process.setArguments({});
    process.start();
    if (!co_await qCoro(process).waitForStarted())
        throw InstallerError(QStringLiteral("Could not start the installer: %1").arg(process.errorString()));
    // An installer that has already ended would send no further finished signal, so the state is
    // tested before waiting. Its exit code is not looked at: the application ends whatever the
    // installer returned.
    if (process.state() != QProcess::NotRunning)
        co_await qCoro(&process, &QProcess::finished);
    endApplication();
}
