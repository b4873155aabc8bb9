#include "resources/utils/write_through.h"

#include "resources/utils/backend_log.h"
#include "resources/utils/write_journal.h"

namespace {

bool isSuccess(int status, WriteSuccess rule)
{
    return rule == WriteSuccess::exactly200 ? status == 200 : status <= 299;
}

struct Attempt
{
    WriteVerb verb;
    // The PATCH of a write in doubt: its 404 is expected and leads to the POST, so it logs no error.
    bool probing = false;
};

QCoro::Task<WriteResult> sendOnce(PerformanceHttpClient& client, Attempt attempt, const QString& path,
    const FormFields& form, const WriteOptions& options)
{
    const QUrl url = backendUrl(path);
    const HttpHeaders headers {{"Content-Type", "application/x-www-form-urlencoded"}};
    const bool secret = carriesSecrets(form) || isPrivateReplyPath(path);
    WriteResult result;
    try {
        HttpResponse response;
        switch (attempt.verb) {
        case WriteVerb::post:
            response = co_await client.post(url, headers, form);
            break;
        case WriteVerb::patch:
            response = co_await client.patch(url, headers, form);
            break;
        case WriteVerb::delete_:
            response = co_await client.delete_(url, headers, form);
            break;
        }
        result.statusCode = response.statusCode;
        result.body = response.body;
        result.succeeded = isSuccess(response.statusCode, options.success);
    } catch (const TransportError& e) {
        result.transportError = e.message();
        result.outcomeUnknown = e.delivery() == TransportError::Delivery::unknown;
        qCDebug(lcBackend).noquote() << QStringLiteral("API call failed: %1: %2").arg(path, result.transportError);
        co_return result;
    }

    const QString body = QString::fromUtf8(result.body);
    if (secret)
        qCDebug(lcBackend).noquote()
            << QStringLiteral("API call status: %1, Path: %2").arg(*result.statusCode).arg(path);
    else
        qCDebug(lcBackend).noquote()
            << QStringLiteral("API call status: %1, Response: %2").arg(*result.statusCode).arg(body);
    if (!result.succeeded && !(attempt.probing && result.statusCode == 404)) {
        if (options.failureLineFor)
            qCDebug(lcBackend).noquote() << options.failureLineFor(*result.statusCode);
        else if (!options.failureLine.isEmpty())
            qCDebug(lcBackend).noquote() << options.failureLine;
        else if (secret)
            qCDebug(lcBackend).noquote() << QStringLiteral("Error: %1 answered %2").arg(path).arg(*result.statusCode);
        else
            qCDebug(lcBackend).noquote() << QStringLiteral("Error: %1").arg(body);
    }
    co_return result;
}

// What an answer tells about whether the backend holds the record, for the journal.
enum class Holding { unknown, settled };

Holding holdingAfter(WriteVerb verb, const WriteResult& result)
{
    if (!result.statusCode)
        return Holding::unknown;
    const int status = *result.statusCode;
    switch (verb) {
    case WriteVerb::post:
        // Any answer to an insert says whether it was stored.
        return Holding::settled;
    case WriteVerb::patch:
        // A 2xx update proves the backend holds it; a refusal says nothing about an earlier insert.
        return status <= 299 ? Holding::settled : Holding::unknown;
    case WriteVerb::delete_:
        return status <= 299 || status == 404 ? Holding::settled : Holding::unknown;
    }
    return Holding::unknown;
}

void note(WriteJournal& journal, const QString& path, const QString& guid, WriteVerb verb, const WriteResult& result)
{
    if (guid.isEmpty())
        return;
    if (verb == WriteVerb::post && result.outcomeUnknown) {
        qCDebug(lcBackend).noquote() << QStringLiteral("Unconfirmed write to %1: %2").arg(path, guid);
        journal.mark(path, guid);
    } else if (holdingAfter(verb, result) == Holding::settled) {
        journal.clear(path, guid);
    }
}

} // namespace

QCoro::Task<WriteResult> writeThrough(
    PerformanceHttpClient& client, WriteVerb verb, QString path, FormFields form, WriteOptions options)
{
    const QString guid = form.value(QStringLiteral("guid"));
    const std::optional<QDateTime> markedAt
        = verb != WriteVerb::delete_ && !guid.isEmpty() ? writeJournal().markedAt(path, guid) : std::nullopt;
    if (!markedAt) {
        WriteResult result = co_await sendOnce(client, {verb}, path, form, options);
        note(writeJournal(), path, guid, verb, result);
        co_return result;
    }

    // A backend may still be working on the request the client gave up on: an update sent before it
    // is done finds nothing, and the insert that follows would be a second one. Such a write waits
    // one more timeout before it is tried again.
    const qint64 sinceMark = markedAt->msecsTo(QDateTime::currentDateTimeUtc());
    if (sinceMark >= 0 && sinceMark < qint64(requestTimeouts().other.count())) {
        WriteResult held;
        held.transportError
            = QStringLiteral("An earlier write of %1 to %2 is unanswered; tried again later").arg(guid, path);
        qCDebug(lcBackend).noquote() << held.transportError;
        co_return held;
    }
    qCDebug(lcBackend).noquote() << QStringLiteral("Sending %1 to %2 as an update first").arg(guid, path);
    WriteResult result = co_await sendOnce(client, {WriteVerb::patch, true}, path, form, options);
    note(writeJournal(), path, guid, WriteVerb::patch, result);
    if (result.statusCode == 404) {
        result = co_await sendOnce(client, {WriteVerb::post}, path, form, options);
        note(writeJournal(), path, guid, WriteVerb::post, result);
    }
    co_return result;
}
