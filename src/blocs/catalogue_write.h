#pragma once

#include "blocs/owner_guard.h"

#include "backend/form_encoding.h"
#include "backend/in_flight.h"
#include "backend/write_through.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

// What the catalogue services share: new identities, the signed-in scope, the form values and
// the sending rules of their write-through.

// A version-4 UUID, lower case, without braces.
QString newGuid();
// The local id of a new record: 0 to 99.
qint64 randomLocalId();
// The guid of the signed-in company or site, "0000" when it has none; fails when none is signed in.
QString signedInCompanyGuid();
QString signedInSiteGuid();

// The product service's two lines for a failed write, by status.
QString productFailureLine(int status);
void handleApiErrors(int status);

// Form values left out when absent or empty.
void addText(FormFields& form, const QString& key, const std::optional<QString>& value);
void addNumber(FormFields& form, const QString& key, const std::optional<double>& value);
void addInteger(FormFields& form, const QString& key, const std::optional<qint64>& value);
// A one-key form naming a record; fails before any request when the record has no guid.
FormFields namingForm(const QString& key, const std::optional<QString>& guid);

// The options of the product and variant services' writes: their two failure lines.
WriteOptions productRule();

// A DELETE as a one-off request outside the service's client; only 200 counts as done, and 404:
// the backend holds no such record any more.
QCoro::Task<WriteResult> sendDelete(QString path, FormFields form, WriteOptions options = {});

// The DELETE of a record the caller has marked deleted (`deletedAt` set, kept in its box). While
// the backend has not confirmed it the record owes its delete (not uploaded, not synced): the
// downloads leave it as it is and the upload pass's deletion rows send the DELETE again. True when
// the backend confirmed it.
template<class T> QCoro::Task<bool> sendSoftDelete(std::shared_ptr<T> record, QString path, WriteOptions options = {})
{
    FormFields form = namingForm(QStringLiteral("guid"), record->guid);
    // Only a record the backend has owes a delete; one it never had is gone with its mark.
    const bool known = record->createdAt.isValid() || record->isUploaded;
    const OwnerGuard alive = OwnerGuard::ofServices();
    WriteResult result;
    {
        // Out until answered: the upload pass sends no second DELETE, and a download read meanwhile
        // does not bring the record back.
        const in_flight::Mark out(record.get());
        result = co_await sendDelete(std::move(path), std::move(form), std::move(options));
    }
    if (!alive)
        co_return false;
    // Marked as owing its DELETE only when this one did not get through: the upload pass sends no
    // second DELETE while this one is on its way.
    // A record the backend never had that it does not know (404) stays as its caller left it.
    const bool confirmed = result.succeeded && (known || result.statusCode != 404);
    if (record->deletedAt.isValid() && (confirmed || known)) {
        record->isUploaded = result.succeeded;
        record->isSynced = result.succeeded;
        if (record->isInBox())
            record->save();
    }
    co_return result.succeeded;
}

// A soft-deleted record that owes the backend its DELETE.
template<class T> bool owesDelete(const T& record)
{
    return !record.isUploaded && record.deletedAt.isValid() && record.createdAt.isValid();
}
