/*
 * Talks to the backend over HTTP: reads lists and single images as JSON, probes its health, moves
 * spreadsheets both ways and sends e-mail requests. A read goes through fetchReadBody, which
 * builds the query and accepts only status 200, and its body then goes to a parser that checks the
 * JSON shape before handing out objects. Member requests share m_client and reach it through this
 * object after suspending, so the object must outlive the tasks it returns. The connection and
 * session checks are static, make their own client and hold their context by shared pointer. Reads
 * and cash-up e-mails report failure by throwing, while the other requests turn exceptions into a
 * message, a log line or an empty result.
 */
#include "backend/http_utility.h"

#include "backend/backend_log.h"
#include "backend/detached_task.h"
#include "backend/download_file.h"
#include "platform/file_picker.h"
#include "platform/support_messenger.h"

#include <QFile>
#include <QFileInfo>
#include <boost/json/parse.hpp>
#include <stdexcept>

namespace {

// Decoding as UTF-8 matches the toStdString used when uploadFile throws, so a path with non-ASCII
// letters survives the round trip into the message.
QString errorText(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

// The status line and the body line of a failed read; bodies of user and sign-in paths stay out.
void logFailedReply(const QString& path, const HttpResponse& response)
{
    qCDebug(lcBackend).noquote() << QString::number(response.statusCode);
    if (isPrivateReplyPath(path))
        qCDebug(lcBackend).noquote() << QStringLiteral("(reply body of %1 not logged)").arg(path);
    else
        qCDebug(lcBackend).noquote() << QString::fromUtf8(response.body);
}

// The whole body must be one JSON document: an empty body or text after the closing bracket is an
// error too, and surfaces as ResponseFormatError.
boost::json::value parseJson(const QByteArray& body)
{
    boost::system::error_code error;
    // The length is passed explicitly, so the parse does not depend on a terminating zero.
    boost::json::value value = boost::json::parse(std::string_view(body.constData(), size_t(body.size())), error);
    if (error)
        throw ResponseFormatError(QStringLiteral("Reply is not JSON: %1").arg(QString::fromStdString(error.message())));
    return value;
}

// The by-value shared pointer lives in this coroutine's frame, which keeps the context alive until
// the update ends even though checkConnection runs it detached and may finish first.
QCoro::Task<void> setOnline(std::shared_ptr<ConnectionContext> context)
{
    co_await context->updateConnectionOnline();
}

QCoro::Task<void> setOffline(std::shared_ptr<ConnectionContext> context)
{
    co_await context->updateConnectionOffline();
}

// True for 400 to 499 inclusive: 401 counts, 302 and 500 do not. checkSession relies on this to
// tell a rejection from a backend fault.
bool isClientError(int status)
{
    return status >= 400 && status <= 499;
}

} // namespace

HttpUtility::HttpUtility()
    : m_client(createPerformanceHttpClient())
{ }

// The client must not be null, since the requests dereference it without a check.
HttpUtility::HttpUtility(std::unique_ptr<PerformanceHttpClient> client)
    : m_client(std::move(client))
{ }

// The endpoint is held by reference across the request, so it must outlive the task; the rows that
// readEndpoint returns are used this way. Values and since are copies owned by the coroutine.
QCoro::Task<QByteArray> HttpUtility::fetchReadBody(
    const ReadEndpoint& endpoint, QStringList values, std::optional<QString> since)
{
    // Keys and values are paired by position, so a count mismatch is refused before anything is
    // sent. The exception reaches the caller when the task is awaited.
    if (values.size() != endpoint.queryKeyCount())
        throw std::invalid_argument("fetchReadBody: one value per query key");
    FormFields query;
    for (int i = 0; i < endpoint.queryKeyCount(); ++i)
        query.add(QString::fromLatin1(endpoint.queryKeys[size_t(i)]), values[i]);
    // The presence of since is what turns a full read into a change read; the path and the other
    // keys stay the same.
    if (since)
        query.add(QStringLiteral("updated_at"), *since);

    const QString path = QString::fromLatin1(endpoint.path);
    const HttpResponse response = co_await m_client->get(backendUrl(path, query));
    if (response.statusCode != 200) {
        if (endpoint.logsFailure)
            logFailedReply(path, response);
        // A change read uses the row's own change text when there is one and otherwise falls back
        // to the general text, as a full read does. The status code goes only to the log, and only
        // for rows that ask for it.
        const char* failure = since && endpoint.changeFailureText ? endpoint.changeFailureText : endpoint.failureText;
        throw HttpException(QString::fromUtf8(failure));
    }
    co_return response.body;
}

boost::json::array HttpUtility::objectList(const QByteArray& body, const char* listKey)
{
    const boost::json::value document = parseJson(body);
    if (!document.is_object())
        throw ResponseFormatError(QStringLiteral("Reply is not a JSON object"));
    // if_contains gives null for a missing key instead of throwing, so a missing list and one of
    // the wrong type end in the same error. An empty array passes and yields no records.
    const boost::json::value* list = document.get_object().if_contains(listKey);
    if (!list || !list->is_array())
        throw ResponseFormatError(QStringLiteral("Reply has no list under \"%1\"").arg(QLatin1String(listKey)));
    const boost::json::array& array = list->get_array();
    // Checking each element here lets callers use get_object without a test of their own. One bad
    // element rejects the whole list, and the index in the message counts from 0.
    for (size_t i = 0; i < array.size(); ++i) {
        if (!array[i].is_object())
            throw ResponseFormatError(
                QStringLiteral("Element %1 under \"%2\" is not an object").arg(i).arg(QLatin1String(listKey)));
    }
    // Returned as a copy, because the reference points into document, which is destroyed on
    // return.
    return array;
}

QCoro::Task<std::vector<boost::json::object>> HttpUtility::getManagerActionsUserPermissions(QString cguid)
{
    const ReadEndpoint& endpoint = readEndpoint(ReadId::managerPins);
    // Braced lists inside co_await expressions trip GCC 12; values go in through locals.
    const QStringList values {cguid};
    const QByteArray body = co_await fetchReadBody(endpoint, values);
    std::vector<boost::json::object> entries;
    for (const boost::json::value& entry : objectList(body, endpoint.listKey))
        entries.push_back(entry.get_object());
    co_return entries;
}

QCoro::Task<boost::json::object> HttpUtility::getSingleImageJson(QString guid, QString type)
{
    const QStringList values {guid, type};
    const QByteArray body = co_await fetchReadBody(readEndpoint(ReadId::singleImage), values);
    co_return parseSingleImage(body);
}

// Accepts both shapes of "images": for [{a}, {b}] the result is {a}, and for {a} it is {a} itself.
// An empty array, or one whose first element is not an object, falls through to the exception.
boost::json::object HttpUtility::parseSingleImage(const QByteArray& body)
{
    const boost::json::value document = parseJson(body);
    const boost::json::value* images = document.is_object() ? document.get_object().if_contains("images") : nullptr;
    if (images && images->is_array() && !images->get_array().empty() && images->get_array().front().is_object())
        return images->get_array().front().get_object();
    if (images && images->is_object())
        return images->get_object();
    throw HttpException(QStringLiteral("Unexpected image response format"));
}

QCoro::Task<void> HttpUtility::checkConnection(std::shared_ptr<ConnectionContext> context, ConnectionCheckMode mode)
{
    // co_await is not allowed inside a catch block, so the error text is carried out of the try
    // and the offline update is awaited below.
    std::optional<QString> failure;
    try {
        auto client = createPerformanceHttpClient();
        const HttpResponse response = co_await client->get(backendUrl(QStringLiteral("/health")));
        if (response.statusCode == 200) {
            // Detached, so the sync does not wait for the flag update, and a failure of that
            // update does not reach the catch below.
            runDetached(setOnline(context), QStringLiteral("Error updating connection online"));
            // Leaving here skips both the sync and the session check.
            if (!context->isScreenShown())
                co_return;
            // An exception from the sync lands in the same catch as a failed health request, so it
            // also leads to the offline update.
            co_await context->syncAllData();
        } else {
            runDetached(setOffline(context), QStringLiteral("Error updating connection offline"));
            qCDebug(lcBackend).noquote() << QStringLiteral("Received non-200 status code: %1").arg(response.statusCode);
        }
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    if (failure) {
        // A try of its own keeps a failing update from hiding the first error: both are logged and
        // the flow goes on to the session check.
        try {
            co_await context->updateConnectionOffline();
        } catch (const std::exception& e) {
            qCDebug(lcBackend).noquote() << QStringLiteral("Error updating connection offline: %1").arg(errorText(e));
        }
        qCDebug(lcBackend).noquote() << QStringLiteral("Error occurred: %1. Device offline.").arg(*failure);
    }
    // Nothing more to say once the screen that asked is gone.
    if (mode == ConnectionCheckMode::loading || !context->isScreenShown())
        co_return;
    // Reached after an offline result as well; checkSession then sees its own request fail and
    // leaves the session as it is.
    co_await checkSession(std::move(context));
}

QCoro::Task<void> HttpUtility::checkSession(std::shared_ptr<ConnectionContext> context)
{
    if (!context->hasStoredUsers())
        co_return;
    const std::optional<SessionUser> user = context->signedInUser();
    // Technicians sign in through support and have no session of their own to check.
    if (user && user->technician)
        co_return;

    // Set only by a 4xx answer. Exceptions and other statuses leave it false, so losing the
    // network does not bring up the invalid-session modal.
    bool invalid = false;
    try {
        // With no signed-in user, or one without a guid, the literal text "null" is sent as uguid,
        // so the request still goes out.
        const QString guid = user && user->guid ? *user->guid : QStringLiteral("null");
        FormFields query;
        query.add(QStringLiteral("uguid"), guid);
        const QUrl url = backendUrl(QStringLiteral("/validation"), query);
        auto client = createPerformanceHttpClient();
        const HttpResponse response = co_await client->get(url);
        if (response.statusCode == 200)
            co_return;
        // Only a rejection means the session is gone; a struggling backend must not sign cashiers out.
        if (isClientError(response.statusCode))
            invalid = true;
        else
            qCDebug(lcBackend).noquote()
                << QStringLiteral("Validation check failed: Received status code %1").arg(response.statusCode);
    } catch (const std::exception& e) {
        qCDebug(lcBackend).noquote() << QStringLiteral("Validation check failed: %1").arg(errorText(e));
    }
    if (!invalid)
        co_return;

    // Signing out of support is best effort: whatever it throws is logged, and the modal below is
    // still shown.
    try {
        co_await context->supportMessenger().signOut();
    } catch (...) {
        qCDebug(lcBackend).noquote() << QStringLiteral("Error signing out of Intercom");
    }
    // Asked again because the screen may have gone away during the awaits above.
    if (context->isScreenShown())
        context->showInvalidSessionModal();
}

QCoro::Task<void> HttpUtility::uploadFile(
    FilePicker& picker, SnackBar showSnackBar, QString cguid, QString sguid, QString type)
{
    // Collects the text of any exception below, whether from the picker, the file or the request,
    // for one message at the end.
    std::optional<QString> error;
    try {
        const QStringList extensions {QStringLiteral("csv"), QStringLiteral("xls"), QStringLiteral("xlsx")};
        const std::optional<QString> path = co_await picker.pickFile(QStringLiteral("Select a file"), extensions);
        // No path means the user backed out, which is reported as a cancellation and sends
        // nothing.
        if (!path) {
            showSnackBar(QStringLiteral("File selection cancelled"));
            co_return;
        }
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("Cannot read %1: %2").arg(*path, file.errorString()).toStdString());
        MultipartRequest request;
        request.url = backendUrl(QStringLiteral("/impex"));
        request.fields.add(QStringLiteral("cguid"), cguid)
            .add(QStringLiteral("sguid"), sguid)
            .add(QStringLiteral("type"), type);
        // The whole file is read into memory before sending. Only its last path part goes along as
        // the name, so "imports/stock.csv" is sent as "stock.csv".
        request.files.append(
            FilePart {QStringLiteral("impex"), file.readAll(), QFileInfo(*path).fileName(), QString()});
        const HttpResponse response = co_await m_client->multipartRequest(std::move(request));
        // Only 201 counts as imported; any other status, 200 included, shows the reply body as the
        // error.
        if (response.statusCode == 201) {
            showSnackBar(QStringLiteral("File imported successfully"));
        } else {
            const QString line = QStringLiteral("Error: %1").arg(QString::fromUtf8(response.body));
            showSnackBar(line);
            qCDebug(lcBackend).noquote() << line;
        }
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    if (error)
        showSnackBar(QStringLiteral("Error uploading file: %1").arg(*error));
}

// Zero-padded fields from year down to second make exports of one type sort by time. A time of
// 14:07:09 ends the name in "_14-07-09.xlsx". Two exports of a type within the same second get the
// same name.
QString exportFileName(const QString& type, const QDateTime& now)
{
    // ":" is not allowed in Windows file names.
    return type + QStringLiteral("-Export-") + now.toString(QStringLiteral("yyyy-MM-dd_HH-mm-ss"))
        + QStringLiteral(".xlsx");
}

// Folders and opener are references used after the download has been awaited, so both must outlive
// the task.
QCoro::Task<void> HttpUtility::downloadAndSaveFile(
    QString cguid, QString sguid, QString type, SnackBar showSnackBar, Folders& folders, FileOpener& opener)
{
    std::optional<QString> error;
    try {
        FormFields query;
        query.add(QStringLiteral("cguid"), cguid)
            .add(QStringLiteral("sguid"), sguid)
            .add(QStringLiteral("type"), type)
            .add(QStringLiteral("file"), QStringLiteral("XLSX"));
        const HttpResponse response = co_await m_client->get(backendUrl(QStringLiteral("/impex"), query));
        if (response.statusCode != 200)
            throw HttpException(QStringLiteral("Failed to download the file. Status: %1").arg(response.statusCode));
        // Inside the try, so an exception while saving or opening is reported like a failed
        // download. The name carries the time the reply arrived, not the time of the request.
        platformSpecificDownloadFile(
            response.body, exportFileName(type, QDateTime::currentDateTime()), folders, opener);
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    if (error) {
        qCDebug(lcBackend).noquote() << QStringLiteral("Error: %1").arg(*error);
        showSnackBar(QStringLiteral("Error downloading file: %1").arg(*error));
    }
}

// A refused request and an exception both give false; the difference is visible only in the log.
QCoro::Task<bool> HttpUtility::sendPdfToApi(QByteArray pdf, std::optional<QString> basketGuid, QString email,
    QString name, QString report, std::optional<QString> sguid)
{
    try {
        MultipartRequest request;
        request.url = backendUrl(QStringLiteral("/invoice_email"));
        request.fields.addIfSet(QStringLiteral("guid"), basketGuid)
            .add(QStringLiteral("email"), email)
            .add(QStringLiteral("name"), name)
            .add(QStringLiteral("report"), report)
            .addIfSet(QStringLiteral("sguid"), sguid);
        request.files.append(
            {QStringLiteral("pdf"), pdf, QStringLiteral("invoice.pdf"), QStringLiteral("application/pdf")});
        const HttpResponse response = co_await m_client->multipartRequest(std::move(request));
        // Any success: a mailer that queues the message answers 202, one with nothing to say 204.
        if (response.statusCode >= 200 && response.statusCode < 300) {
            qCDebug(lcBackend).noquote() << QStringLiteral("PDF sent to API successfully!");
            co_return true;
        }
        qCDebug(lcBackend).noquote()
            << QStringLiteral("Failed to send PDF to API. Status code: %1").arg(response.statusCode);
    } catch (const std::exception& e) {
        qCDebug(lcBackend).noquote() << QStringLiteral("Error sending PDF to API: %1").arg(errorText(e));
    }
    co_return false;
}

// Shared by the two cash-up e-mails, which differ in path and failure text. Unlike sendPdfToApi it
// throws: a status other than 200 becomes failureText, and an exception from the request passes
// through unchanged.
QCoro::Task<void> HttpUtility::sendCashUpEmail(QString path, QString failureText, QString cashUpGuid, QString email,
    QString name, QString cashierName, QString siteName)
{
    FormFields query;
    query.add(QStringLiteral("guid"), cashUpGuid)
        .add(QStringLiteral("email"), email)
        .add(QStringLiteral("name"), name)
        .add(QStringLiteral("cashier_name"), cashierName)
        .add(QStringLiteral("site_name"), siteName);
    const HttpResponse response = co_await m_client->get(backendUrl(path, query));
    if (response.statusCode == 200)
        co_return;
    logFailedReply(path, response);
    throw HttpException(failureText);
}

QCoro::Task<void> HttpUtility::sendCashUpDiffEmail(
    QString cashUpGuid, QString email, QString name, QString cashierName, QString siteName)
{
    // Not a coroutine itself: it hands on the task of sendCashUpEmail, whose by-value parameters
    // take over the moved strings, so nothing refers back to this call's arguments.
    return sendCashUpEmail(QStringLiteral("/cashup_diff_email"),
        QStringLiteral("Failed to send cashup difference email"), std::move(cashUpGuid), std::move(email),
        std::move(name), std::move(cashierName), std::move(siteName));
}

QCoro::Task<void> HttpUtility::sendCashUpCancelledEmail(
    QString cashUpGuid, QString email, QString name, QString cashierName, QString siteName)
{
    return sendCashUpEmail(QStringLiteral("/cashup_cancel_email"),
        QStringLiteral("Failed to send cashup cancellation email"), std::move(cashUpGuid), std::move(email),
        std::move(name), std::move(cashierName), std::move(siteName));
}

QCoro::Task<std::optional<QByteArray>> HttpUtility::fetchImageAsUint8List(QString address)
{
    try {
        // The limit is 10 * 1024 * 1024 = 10485760 bytes.
        const HttpResponse response = co_await m_client->get(QUrl(address), {}, kMaxImageBytes);
        if (response.statusCode == 200)
            co_return response.body;
        qCDebug(lcBackend).noquote()
            << QStringLiteral("Failed to load image. Status code: %1").arg(response.statusCode);
    } catch (const std::exception& e) {
        qCDebug(lcBackend).noquote() << QStringLiteral("Error fetching image: %1").arg(errorText(e));
    }
    // Reached after a status other than 200 or an exception. A 200 reply with no content instead
    // returns a set but empty array, so callers can tell the two apart.
    co_return std::nullopt;
}
