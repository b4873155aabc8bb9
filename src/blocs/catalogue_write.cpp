/*
 * Builds the identities, form values and deletes that the catalogue writes are made of. The form
 * helpers add to a FormFields the caller owns, and a form that must name a record is refused
 * without a guid, before a request can leave. sendDelete sends one request with such a form and
 * settles which answers count as done.
 */
#include "blocs/catalogue_write.h"

#include "backend/backend_log.h"
#include "blocs/current_records.h"
#include "models/company.h"
#include "models/site.h"

#include <QRandomGenerator>
#include <QUuid>
#include <stdexcept>

QString newGuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

qint64 randomLocalId()
{
    // The bound is exclusive, and two records can draw the same number, so this id cannot serve as
    // a unique key.
    return QRandomGenerator::global()->bounded(100);
}

QString signedInCompanyGuid()
{
    return guidOr0000(currentCompany()->guid);
}

QString signedInSiteGuid()
{
    return guidOr0000(currentSite()->guid);
}

QString productFailureLine(int status)
{
    return status == 400
        ? QStringLiteral("Bad request - Please check the provided details and try again")
        : QStringLiteral("An error occurred - Product creation failed. Please check your network and try again.");
}

void handleApiErrors(int status)
{
    qCDebug(lcBackend).noquote() << productFailureLine(status);
}

void addText(FormFields& form, const QString& key, const std::optional<QString>& value)
{
    if (value && !value->isEmpty())
        form.add(key, *value);
}

void addNumber(FormFields& form, const QString& key, const std::optional<double>& value)
{
    // Only an absent value is left out: a 0 is still sent.
    if (value)
        form.add(key, formValue(*value));
}

void addInteger(FormFields& form, const QString& key, const std::optional<qint64>& value)
{
    if (value)
        form.add(key, formValue(*value));
}

FormFields namingForm(const QString& key, const std::optional<QString>& guid)
{
    if (!guid || guid->isEmpty())
        throw std::invalid_argument("The record has no guid to name it by.");
    return FormFields {{key, *guid}};
}

WriteOptions productRule()
{
    WriteOptions options;
    options.failureLineFor = productFailureLine;
    return options;
}

QCoro::Task<WriteResult> sendDelete(QString path, FormFields form, WriteOptions options)
{
    // Replaces whatever rule the caller's options carry, so an answer such as 204 does not count
    // as done.
    options.success = WriteSuccess::exactly200;
    // Held in the coroutine's frame, so the client lives until the answer has come.
    const auto client = createPerformanceHttpClient();
    WriteResult result
        = co_await writeThrough(*client, WriteVerb::delete_, std::move(path), std::move(form), std::move(options));
    // The backend does not know the record: an earlier DELETE whose answer was lost removed it, or
    // it never reached the backend. Either way it is gone, and sending it again changes nothing.
    if (result.statusCode == 404 && !result.outcomeUnknown)
        result.succeeded = true;
    co_return result;
}
