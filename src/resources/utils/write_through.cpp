#include "resources/utils/write_through.h"

#include "resources/utils/backend_log.h"

namespace {

bool isSuccess(int status, WriteSuccess rule)
{
    return rule == WriteSuccess::exactly200 ? status == 200 : status <= 299;
}

} // namespace

QCoro::Task<WriteResult> writeThrough(
    PerformanceHttpClient& client, WriteVerb verb, QString path, FormFields form, WriteOptions options)
{
    const QUrl url = backendUrl(path);
    const HttpHeaders headers {{"Content-Type", "application/x-www-form-urlencoded"}};
    const bool secret = carriesSecrets(form) || isPrivateReplyPath(path);
    WriteResult result;
    try {
        HttpResponse response;
        switch (verb) {
        case WriteVerb::post:
            response = co_await client.post(url, headers, std::move(form));
            break;
        case WriteVerb::patch:
            response = co_await client.patch(url, headers, std::move(form));
            break;
        case WriteVerb::delete_:
            response = co_await client.delete_(url, headers, std::move(form));
            break;
        }
        result.statusCode = response.statusCode;
        result.body = response.body;
        result.succeeded = isSuccess(response.statusCode, options.success);
    } catch (const TransportError& e) {
        result.transportError = e.message();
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
    if (!result.succeeded) {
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
