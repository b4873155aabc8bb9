/*
 * Keeps the sites in a local box and carries changes to "/sites" on the backend. An edit is saved
 * with a pendingUpload mark, and resendPendingSites later sends each marked site through
 * sendChangedSite. A delete takes another path: deleteSite marks the record, notes its guid in a
 * JSON file and sends a DELETE, and resendPendingSiteDeletes repeats what the file still lists.
 * Methods that wait for the network check an OwnerGuard before using the bloc again, and marks on
 * requests under way keep the resend passes away from them.
 */
#include "blocs/site_bloc.h"
#include "blocs/owner_guard.h"
#include "store/store.h"
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include "backend/http_client.h"
#include "backend/in_flight.h"
#include "blocs/check_sum_bloc.h"
#include "blocs/current_records.h"
#include "blocs/service_registry.h"
#include "models/check_sum.h"
#include "models/company.h"
#include "models/site.h"
#include "platform/analytics.h"
#include "store/box.h"

#include <QUuid>

namespace {

// Body of both the POST and the PATCH. sendChangedSite also compares two of these forms to notice
// edits, so a field missing here is neither sent nor seen as changed. An unset live goes out as
// the text "null".
FormFields siteForm(const Site& site)
{
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), site.guid)
        .addOrNull(QStringLiteral("cguid"), site.cguid)
        .addOrNull(QStringLiteral("name"), site.name)
        .addOrNull(QStringLiteral("phone_number"), site.phoneNumber)
        .addOrNull(QStringLiteral("email"), site.email)
        .addOrNull(QStringLiteral("tax_number"), site.taxNumber)
        .addOrNull(QStringLiteral("registration_number"), site.registrationNumber)
        .addOrNull(QStringLiteral("address1"), site.address1)
        .addOrNull(QStringLiteral("address2"), site.address2)
        .addOrNull(QStringLiteral("address3"), site.address3)
        .addOrNull(QStringLiteral("latitude"), site.lat)
        .addOrNull(QStringLiteral("longitude"), site.long_)
        .addOrNull(QStringLiteral("states"), site.states)
        .addOrNull(QStringLiteral("zip"), site.zip)
        .addOrNull(QStringLiteral("country_code"), site.countryCode)
        .addOrNull(QStringLiteral("city"), site.city)
        .add(QStringLiteral("live"), site.live ? formValue(*site.live) : QStringLiteral("null"));
    return form;
}

} // namespace

SiteBloc::SiteBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
{
    _init();
}

// Defined here and not in the header, because unique_ptr needs the complete PerformanceHttpClient
// type to delete the client.
SiteBloc::~SiteBloc() = default;

void SiteBloc::_init()
{
    m_siteBox = bindBox(QStringLiteral("siteBox"));
    m_companyBox = bindBox(QStringLiteral("companyBox"));
    notify();
}

QCoro::Task<void> SiteBloc::createSite(std::shared_ptr<Site> site)
{
    try {
        // With a valid createdAt, sendChangedSite takes the site as known to the backend and sends
        // a PATCH, not a POST.
        site->createdAt = QDateTime::currentDateTime();
        m_siteBox->add(site);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating site: "), e);
    }
    co_return;
}

QCoro::Task<void> SiteBloc::updateSite(std::shared_ptr<Site> site, QString name, QString phoneNumber, QString email,
    QString taxNumber, QString registrationNumber, qint64 live, QString address1, QString address2, QString address3,
    QString city, QString states, QString zip, QString countryCode)
{
    try {
        site->name = name;
        site->phoneNumber = phoneNumber;
        site->email = email;
        site->taxNumber = taxNumber;
        site->registrationNumber = registrationNumber;
        site->live = live;
        site->address1 = address1;
        site->address2 = address2;
        site->address3 = address3;
        site->city = city;
        site->states = states;
        site->zip = zip;
        site->countryCode = countryCode;
        // resendPendingSites selects sites by this mark. It is set before save() so that it goes
        // along with the edited fields.
        site->pendingUpload = true;
        site->save();
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating site: "), e);
    }
    co_return;
}

QCoro::Task<void> SiteBloc::updateSiteFromDB(std::shared_ptr<Site> site, std::optional<QString> name,
    std::optional<qint64> live, std::optional<QString> address1, std::optional<QString> address2,
    std::optional<QString> address3, std::optional<QString> city, std::optional<QString> states,
    std::optional<QString> zip, std::optional<QString> countryCode, QDateTime deletedAt)
{
    try {
        site->name = std::move(name);
        site->live = live;
        site->address1 = std::move(address1);
        site->address2 = std::move(address2);
        site->address3 = std::move(address3);
        site->city = std::move(city);
        site->states = std::move(states);
        site->zip = std::move(zip);
        site->countryCode = std::move(countryCode);
        // A site deleted here stays deleted, whatever the backend's copy says until it hears of it.
        if (!site->deletedAt.isValid())
            site->deletedAt = std::move(deletedAt);
        site->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating site: "), e);
    }
    co_return;
}

// Sets no pendingUpload mark, and the logo is not part of siteForm, so this change stays local.
QCoro::Task<void> SiteBloc::updateSiteLogoImage(QString url, std::shared_ptr<Site> site)
{
    try {
        site->imagePath = url;
        site->updatedAt = QDateTime::currentDateTime();
        site->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating site logo image: "), e);
    }
    co_return;
}

QCoro::Task<void> SiteBloc::logoutSite(std::shared_ptr<Site> site)
{
    try {
        site->isSignedIn = false;
        site->save();
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error signing site out: "), e);
    }
    co_return;
}

QCoro::Task<std::shared_ptr<Site>> SiteBloc::createAndRetreiveSite()
{
    try {
        const auto company = currentCompany();
        auto site = std::make_shared<Site>(SiteFields {
            .guid = QUuid::createUuid().toString(QUuid::WithoutBraces),
            .cguid = guidOr0000(company->guid),
            .live = 1,
        });
        m_siteBox->add(site);
        AnalyticsService::logEvent(QStringLiteral("site_created"));
        co_return site;
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating site: "), e);
        // The caller expects a site back, so a failure is passed on after logging instead of
        // becoming a null result.
        throw;
    }
}

namespace {

// The sites whose DELETE is out: the pass that repeats owed deletes leaves them to it.
class DeleteOut
{
public:
    explicit DeleteOut(QString guid)
        : m_guid(std::move(guid))
    {
        // A count rather than a plain set, since two deletes of one guid can overlap: the count
        // goes to 2, the first to finish lowers it to 1, and isOut() stays true until the second
        // ends.
        ++out()[m_guid];
    }
    ~DeleteOut()
    {
        // The entry must go at 0, because isOut() only asks whether the guid is a key.
        if (const auto it = out().find(m_guid); it != out().end() && --*it <= 0)
            out().erase(it);
    }
    DeleteOut(const DeleteOut&) = delete;
    DeleteOut& operator=(const DeleteOut&) = delete;
    static bool isOut(const QString& guid) { return out().contains(guid); }

private:
    // One table for the whole process, shared by all blocs. It has no lock, so these objects
    // belong on a single thread.
    static QHash<QString, int>& out()
    {
        static QHash<QString, int> guids;
        return guids;
    }
    QString m_guid;
};

} // namespace

QCoro::Task<bool> SiteBloc::sendSite(WriteVerb verb, std::shared_ptr<Site> site)
{
    const OwnerGuard alive(this);
    const FormFields form = siteForm(*site);
    // Lasts until the coroutine ends, and resendPendingSites skips a site that carries it. The
    // form was built before the wait, so the request holds the values from the time of the call.
    const in_flight::Mark out(site.get());
    const WriteResult result = co_await writeThrough(*m_client, verb, QStringLiteral("/sites"), form);
    // With the bloc gone the answer is dropped, so false can also mean unconfirmed and not only
    // refused.
    if (!alive)
        co_return false;
    co_return result.succeeded;
}

QCoro::Task<bool> SiteBloc::insertSiteConveyan(std::shared_ptr<Site> site)
{
    return sendSite(WriteVerb::post, std::move(site));
}

QCoro::Task<bool> SiteBloc::updateSiteConveyan(std::shared_ptr<Site> site)
{
    return sendSite(WriteVerb::patch, std::move(site));
}

QCoro::Task<bool> SiteBloc::deleteSiteConveyan(std::shared_ptr<Site> site)
{
    const OwnerGuard alive(this);
    // A plain request on a one-shot client, as every DELETE of the services.
    const auto client = createPerformanceHttpClient();
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), site->guid);
    WriteOptions options;
    // A 204, for example, counts as failed, and a delete noted in the file then stays owed.
    options.success = WriteSuccess::exactly200;
    const QString guid = site->guid.value_or(QString());
    // Held until the answer is in, so that resendPendingSiteDeletes does not send the same guid
    // meanwhile.
    const DeleteOut out(guid);
    const WriteResult result
        = co_await writeThrough(*client, WriteVerb::delete_, QStringLiteral("/sites"), form, options);
    if (!alive)
        co_return false;
    co_return result.succeeded;
}

namespace {

const QString kPendingDeletesFileName = QStringLiteral("pending_site_deletes.json");

QString pendingDeletesPath()
{
    return localStore().folder() + QLatin1Char('/') + kPendingDeletesFileName;
}

// Replaces the whole list. For an empty one the file is removed, which pendingSiteDeletes reads
// back as an empty list.
void writePendingDeletes(const QStringList& guids)
{
    const QString path = pendingDeletesPath();
    if (guids.isEmpty()) {
        QFile::remove(path);
        return;
    }
    // QSaveFile puts the new content in place only on commit(), so a failed write keeps the
    // previous list. The first step that fails ends the chain and throws, so callers run this
    // inside a try.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(QJsonDocument(QJsonArray::fromStringList(guids)).toJson(QJsonDocument::Compact)) < 0
        || !file.commit())
        throw std::runtime_error(file.errorString().toStdString());
}

} // namespace

QStringList SiteBloc::pendingSiteDeletes() const
{
    QFile file(pendingDeletesPath());
    // A file that cannot be opened, as when no delete is owed, gives an empty list; so does
    // content that is not a JSON array.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList guids;
    for (const QJsonValue& value : QJsonDocument::fromJson(file.readAll()).array())
        guids.append(value.toString());
    return guids;
}

// The delete is saved and noted in the file before the request goes out, so after a refusal or a
// restart the resend pass can still repeat it. False means that the local step failed or that the
// backend did not confirm.
QCoro::Task<bool> SiteBloc::deleteSite(std::shared_ptr<Site> site)
{
    const OwnerGuard alive(this);
    const QString guid = site->guid.value_or(QString());
    try {
        site->deletedAt = QDateTime::currentDateTime();
        site->live = 0;
        site->save();
        QStringList pending = pendingSiteDeletes();
        // Without a guid the delete could not be repeated later, so it is not noted; a guid listed
        // already is not added twice.
        if (!guid.isEmpty() && !pending.contains(guid)) {
            pending.append(guid);
            writePendingDeletes(pending);
        }
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error deleting site: "), e);
        co_return false;
    }
    const bool deleted = co_await deleteSiteConveyan(site);
    if (!alive)
        co_return false;
    if (deleted) {
        try {
            // Read again because the file may have changed during the wait; writing back the
            // earlier copy would lose a guid added meanwhile.
            QStringList pending = pendingSiteDeletes();
            pending.removeAll(guid);
            writePendingDeletes(pending);
        } catch (const std::exception& e) {
            logBlocError(QStringLiteral("Error updating pending site deletes: "), e);
        }
    } else {
        qCDebug(lcBlocs).noquote() << QStringLiteral("Error deleting in cloud: the delete waits for the next upload");
    }
    co_return deleted;
}

QCoro::Task<int> SiteBloc::resendPendingSiteDeletes()
{
    const OwnerGuard alive(this);
    const QStringList pending = pendingSiteDeletes();
    QStringList taken;
    for (const QString& guid : pending) {
        // A delete still out (the editor's own) is answered by it.
        if (DeleteOut::isOut(guid))
            continue;
        // The DELETE needs only the guid, so a bare Site is enough and the real record need not be
        // in the box any more.
        auto site = std::make_shared<Site>(SiteFields {.guid = guid});
        if (co_await deleteSiteConveyan(site))
            taken.append(guid);
        if (!alive)
            co_return int(taken.size());
    }
    const int sent = int(taken.size());
    if (sent > 0) {
        try {
            // Read again: a site deleted while these were out is still owed.
            QStringList left = pendingSiteDeletes();
            // With a, b, c pending and b refused, taken holds a and c. If d was deleted meanwhile,
            // the file ends with b and d, and 2 is returned.
            for (const QString& guid : taken)
                left.removeAll(guid);
            writePendingDeletes(left);
        } catch (const std::exception& e) {
            logBlocError(QStringLiteral("Error updating pending site deletes: "), e);
        }
    }
    co_return sent;
}

QCoro::Task<bool> SiteBloc::sendChangedSite(std::shared_ptr<Site> site)
{
    const OwnerGuard alive(this);
    // Kept from before the wait, because success stamps createdAt below and the checksum step
    // still has to know that this was the first send.
    const bool isNew = !site->createdAt.isValid();
    // The values as sent, for the comparison afterwards. If name "A" goes out and becomes "B"
    // during the wait, the forms differ and pendingUpload stays.
    const QList<QPair<QString, QString>> sent = siteForm(*site).pairs();
    const bool ok = co_await sendSite(isNew ? WriteVerb::post : WriteVerb::patch, site);
    if (!alive)
        co_return false;
    if (!ok)
        co_return false;
    try {
        // Stamped only once the backend has accepted the site, so a failed POST is tried as a POST
        // again.
        if (isNew)
            site->createdAt = QDateTime::currentDateTime();
        // A change typed while the request was out goes with the next upload.
        if (siteForm(*site).pairs() == sent)
            site->pendingUpload = std::nullopt;
        // A site outside a box keeps its new values in memory only.
        if (site->isInBox())
            site->save();
    } catch (const std::exception& e) {
        // The backend has the site by now, so a failed local save is only logged and the method
        // goes on.
        logBlocError(QStringLiteral("Error updating site: "), e);
    }
    if (isNew) {
        // All seven dates of the first checksum record lie two hours back: a site sent at 14:00
        // gets 12:00.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-2 * 3600);
        auto checksum = std::make_shared<CheckSum>(CheckSumFields {.sguid = site->guid});
        checksum->baskets = before;
        checksum->cashups = before;
        checksum->movements = before;
        checksum->stocktakes = before;
        checksum->supplierOrders = before;
        checksum->tenders = before;
        checksum->onhand = before;
        // The answer is not part of the result; true tells only that the site itself got through.
        co_await service<CheckSumBloc>().insertSiteCheckSumConveyan(checksum);
        if (!alive)
            co_return false;
    }
    co_return true;
}

QCoro::Task<int> SiteBloc::resendPendingSites()
{
    const OwnerGuard alive(this);
    int sent = 0;
    for (const auto& site : m_siteBox->valuesAs<Site>()) {
        // Passes over sites without the mark, without a guid to address them by, deleted ones,
        // which have their own resend pass, and those with a request still out.
        if (!site->pendingUpload.value_or(false) || isEmptyText(site->guid) || site->deletedAt.isValid()
            || in_flight::isOut(site.get()))
            continue;
        if (co_await sendChangedSite(site))
            ++sent;
        // The next round would call a member of this bloc, so the loop ends here; the count so far
        // is still returned.
        if (!alive)
            co_return sent;
    }
    co_return sent;
}

// Only the note of the owed delete goes: the resend pass stops repeating it, while the site's own
// deletedAt and live stay as they are. An unlisted guid leaves the list unchanged.
void SiteBloc::discardPendingSiteDelete(const QString& guid)
{
    try {
        QStringList pending = pendingSiteDeletes();
        pending.removeAll(guid);
        writePendingDeletes(pending);
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating pending site deletes: "), e);
    }
}
