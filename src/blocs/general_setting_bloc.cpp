/*
 * Keeps key/value settings in a local box and mirrors their changes to the backend. A change to an
 * existing record is saved locally with its sync flags cleared; send() then picks POST or PATCH,
 * writeOnBackend() makes the request and updateSync() marks the record accepted. Lookups go
 * through applicable(), which prefers the site's records to the company's. The bloc can be
 * destroyed during a request, so a coroutine tests its OwnerGuard after the wait, before touching
 * members again. What a failed write leaves unsynced waits for resendPendingGeneralSettings().
 */
#include "blocs/general_setting_bloc.h"

#include "backend/sent_version.h"
#include "blocs/owner_guard.h"

#include "backend/http_client.h"
#include "backend/in_flight.h"
#include "blocs/current_records.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "models/company.h"
#include "models/general_setting.h"
#include "models/site.h"
#include "store/box.h"

#include <QPointer>
#include <QUuid>
#include <stdexcept>

const QStringList kCardTerminalSettingKeys {
    QStringLiteral("merchant_id"),
    QStringLiteral("terminal_id"),
    QStringLiteral("vuvez_url"),
    QStringLiteral("vuvez_timeout"),
    QStringLiteral("vuvez_auth_approve_codes"),
    QStringLiteral("vuvez_auth_reverse_codes"),
    QStringLiteral("vuvez_adv_approve_codes"),
    QStringLiteral("vuvez_currency_code"),
    QStringLiteral("vuvez_client_type"),
};

namespace {

const QString kSettingsPath = QStringLiteral("/settings");

bool isEmptySettingText(const std::optional<QString>& text)
{
    return !text || text->isEmpty();
}

// A missing `active` or an invalid `createdAt` is left out of the form altogether, unlike in
// settingUpdateForm(), which names both each time.
FormFields settingInsertForm(const GeneralSetting& s)
{
    FormFields form;
    form.addIfSet(QStringLiteral("guid"), s.guid)
        .addIfSet(QStringLiteral("cguid"), s.cguid)
        .addIfSet(QStringLiteral("sguid"), s.sguid)
        .addIfSet(QStringLiteral("setting"), s.setting)
        .addIfSet(QStringLiteral("value"), s.value);
    if (s.active)
        form.add(QStringLiteral("active"), formValue(*s.active));
    if (s.createdAt.isValid())
        form.add(QStringLiteral("created_at"), formValue(s.createdAt));
    return form;
}

// Each PATCH carries the whole record, not just the changed part; a missing `active` goes as the
// text "null".
FormFields settingUpdateForm(const GeneralSetting& s)
{
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), s.guid)
        .addOrNull(QStringLiteral("cguid"), s.cguid)
        .addOrNull(QStringLiteral("sguid"), s.sguid)
        .addOrNull(QStringLiteral("setting"), s.setting)
        .addOrNull(QStringLiteral("value"), s.value)
        .add(QStringLiteral("active"), s.active ? formValue(*s.active) : QStringLiteral("null"))
        .add(QStringLiteral("created_at"), formValue(s.createdAt));
    return form;
}

// Call this before save(), so that the stored record is already pending if the request fails or
// the process ends. A false `isSynced` is what resendPendingGeneralSettings() looks for and what
// keeps send() going for another round.
void markSettingChanged(GeneralSetting& setting)
{
    setting.isUploaded = false;
    setting.isSynced = false;
}

} // namespace

GeneralSettingBloc::GeneralSettingBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
{
    _init();
}

GeneralSettingBloc::~GeneralSettingBloc() = default;

void GeneralSettingBloc::_init()
{
    m_generalSettingBox = bindBox(QStringLiteral("generalSettingBox"));
    m_companyBox = bindBox(QStringLiteral("companyBox"));
    m_siteBox = bindBox(QStringLiteral("siteBox"));
    notify();
}

// `active` is not looked at here, so even an inactive site record hides the company's: with "1" at
// the company and a switched-off record at the site, only the site's is returned. Both company
// guids pass through guidOr0000(), so a record without one matches while no company is signed in.
std::vector<std::shared_ptr<GeneralSetting>> GeneralSettingBloc::applicable(const QString& key) const
{
    const auto company = firstSignedIn<Company>(*m_companyBox);
    const auto site = firstSignedIn<Site>(*m_siteBox);
    const QString companyGuid = guidOr0000(company ? company->guid : std::nullopt);
    std::vector<std::shared_ptr<GeneralSetting>> ofSite;
    std::vector<std::shared_ptr<GeneralSetting>> ofCompany;
    for (auto& setting : m_generalSettingBox->valuesAs<GeneralSetting>()) {
        if (setting->setting != key || guidOr0000(setting->cguid) != companyGuid)
            continue;
        // The backend stores a company's own setting with no site or with the "0000" stand-in.
        if (isEmptySettingText(setting->sguid) || *setting->sguid == QLatin1String("0000"))
            ofCompany.push_back(std::move(setting));
        else if (site && *setting->sguid == guidOr0000(site->guid))
            ofSite.push_back(std::move(setting));
    }
    return ofSite.empty() ? ofCompany : ofSite;
}

std::shared_ptr<GeneralSetting> GeneralSettingBloc::findSetting(const QString& key) const
{
    const auto found = applicable(key);
    return found.empty() ? nullptr : found.front();
}

// Takes the first record in box order whose `active` is exactly 1; an unset `active` does not
// count as in force.
std::shared_ptr<GeneralSetting> GeneralSettingBloc::findActive(const QString& key) const
{
    for (const auto& setting : applicable(key)) {
        if (setting->active == 1)
            return setting;
    }
    return nullptr;
}

std::optional<QString> GeneralSettingBloc::settingValue(const QString& key) const
{
    const auto setting = findActive(key);
    if (!setting)
        return std::nullopt;
    return setting->value;
}

bool GeneralSettingBloc::isSettingEnabled(const QString& key) const
{
    const auto setting = findActive(key);
    // The comparison is exact: "true", " 1" or a missing value all read as off.
    return setting && setting->value == QStringLiteral("1");
}

// Goes by applicable() rather than findActive(), so an inactive record counts as long as it has a
// value. A site record with an empty value makes its key missing even when the company's record
// has one, because applicable() then returns the site's only. The first key without a value ends
// the search.
bool GeneralSettingBloc::hasCardTerminalSettings() const
{
    for (const QString& key : kCardTerminalSettingKeys) {
        bool found = false;
        for (const auto& setting : applicable(key)) {
            if (!isEmptySettingText(setting->value)) {
                found = true;
                break;
            }
        }
        if (!found)
            return false;
    }
    return true;
}

// `createdAt` is not set here, and that is what makes send() choose POST for the record. The new
// guid is made on the till, so the record can be saved and identified before the backend has
// answered.
std::shared_ptr<GeneralSetting> GeneralSettingBloc::newSetting(const QString& key, const QString& value) const
{
    const auto company = currentCompany();
    const auto site = currentSite();
    return std::make_shared<GeneralSetting>(GeneralSettingFields {
        .guid = QUuid::createUuid().toString(QUuid::WithoutBraces),
        .cguid = guidOr0000(company->guid),
        .sguid = guidOr0000(site->guid),
        .setting = key,
        .value = value,
        .active = 1,
        .updatedAt = QDateTime::currentDateTime(),
    });
}

// The lookup ignores `active`, so setting a removed key again revives its record instead of adding
// a second one. When only the company's record applies, that record is changed and no site record
// is made.
QCoro::Task<void> GeneralSettingBloc::upsertGeneralSetting(QString key, QString value)
{
    const OwnerGuard alive(this);
    auto setting = findSetting(key);
    if (!setting) {
        setting = newSetting(key, value);
        m_generalSettingBox->add(setting);
        const WriteResult result = co_await send(setting);
        if (!alive)
            co_return;
        // The status code is also missing when send() stood back for a write already out, so this
        // line can appear in the log without a failed request.
        if (!result.statusCode)
            qCDebug(lcBlocs).noquote() << QStringLiteral("Error creating on remote database");
    } else {
        setting->setting = key;
        setting->value = value;
        setting->active = 1;
        markSettingChanged(*setting);
        // Saved before the request, so the new value applies on this till at once and outlives a
        // failed write.
        setting->save();
        const WriteResult result = co_await send(setting);
        if (!alive)
            co_return;
        if (!result.statusCode)
            qCDebug(lcBlocs).noquote() << QStringLiteral("Error updating on remote database");
    }
    notify();
}

// Entries go out one after another, each write awaited before the next lookup, so a key listed
// twice finds the record its first entry made. A failed request does not stop the rest; only the
// end of the bloc does, and the entries after that point are not applied.
QCoro::Task<void> GeneralSettingBloc::upsertGeneralSettingsBulk(GeneralSettingEntries settings)
{
    const OwnerGuard alive(this);
    // The list is a by-value parameter and lives in the coroutine frame, so these references stay
    // valid across the waits.
    for (const auto& [key, value] : settings) {
        auto setting = findSetting(key);
        if (!setting) {
            setting = newSetting(key, value);
            m_generalSettingBox->add(setting);
            const WriteResult result = co_await send(setting);
            if (!alive)
                co_return;
            if (!result.statusCode)
                qCDebug(lcBlocs).noquote() << QStringLiteral("Error creating on remote DB for %1").arg(key);
        } else {
            setting->value = value;
            setting->active = 1;
            markSettingChanged(*setting);
            setting->save();
            const WriteResult result = co_await send(setting);
            if (!alive)
                co_return;
            if (!result.statusCode)
                qCDebug(lcBlocs).noquote() << QStringLiteral("Error updating on remote DB for %1").arg(key);
        }
    }
    if (!settings.isEmpty())
        notify();
}

// The local change comes first and the DELETE second. If the DELETE fails, the record stays
// pending, and the resend pass sends it through send(), as a POST or PATCH with `active` 0 rather
// than as another DELETE.
QCoro::Task<void> GeneralSettingBloc::removeGeneralSetting(QString key)
{
    const OwnerGuard alive(this);
    std::shared_ptr<GeneralSetting> setting;
    try {
        setting = findSetting(key);
        // Thrown inside the try so that a missing setting takes the same path as a failed save:
        // logged, with no request made and no notification.
        if (!setting)
            throw std::runtime_error("No setting " + key.toStdString() + " to remove.");
        setting->value = QString();
        setting->active = 0;
        markSettingChanged(*setting);
        setting->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error deleting generalSetting: "), e);
        co_return;
    }
    // This client belongs to the coroutine frame, so unlike `m_client` it does not go away with
    // the bloc while the DELETE is out.
    const auto client = createPerformanceHttpClient();
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), setting->guid);
    WriteOptions options;
    options.success = WriteSuccess::exactly200;
    options.failureLine = QStringLiteral("Error deleting generalSetting");
    const WriteResult result = co_await writeThrough(*client, WriteVerb::delete_, kSettingsPath, form, options);
    if (!alive)
        co_return;
    if (!result.statusCode)
        qCDebug(lcBlocs).noquote() << QStringLiteral("Error deleting on remote database");
    if (result.succeeded) {
        // The backend has the removal; `createdAt` stays as it was, so a record it never had still
        // goes by POST when the key is set again.
        try {
            setting->isUploaded = true;
            setting->isSynced = true;
            setting->save();
        } catch (const std::exception& e) {
            logBlocError(QStringLiteral("Error updating generalSetting after cloud sync: "), e);
        }
    }
    notify();
}

// A POST inserts the record; a PATCH updates it.
QCoro::Task<WriteResult> GeneralSettingBloc::writeOnBackend(std::shared_ptr<GeneralSetting> setting, WriteVerb verb)
{
    const OwnerGuard alive(this);
    const bool insert = verb == WriteVerb::post;
    WriteOptions options;
    options.failureLine = insert ? QStringLiteral("Error inserting generalSetting in db")
                                 : QStringLiteral("Error updating generalSetting in db");
    // The form is filled and the version noted with no wait between them, so both describe the
    // same state of the record.
    FormFields form = insert ? settingInsertForm(*setting) : settingUpdateForm(*setting);
    // The answer marks only the version sent: a save made while it was out still owes its value.
    const SentVersion<GeneralSetting> sent(*setting);
    WriteResult result = co_await writeThrough(*m_client, verb, kSettingsPath, std::move(form), options);
    if (!alive)
        co_return {};
    if (result.succeeded) {
        // Ask before updateSync(), which itself changes and saves the record, and apply the answer
        // after it, since it sets both flags true. Example: "1" is sent and "2" is saved
        // meanwhile; `changed` is true, updateSync() marks the record synced, and keepOwedIf()
        // makes it owed again, so that send() goes round once more with "2".
        const bool changed = sent.changedSince(*setting);
        co_await updateSync(setting);
        if (!alive)
            co_return {};
        try {
            sent.keepOwedIf(changed, *setting);
        } catch (const std::exception& e) {
            logBlocError(QStringLiteral("Error updating generalSetting after cloud sync: "), e);
        }
    }
    co_return result;
}

QCoro::Task<WriteResult> GeneralSettingBloc::send(std::shared_ptr<GeneralSetting> setting)
{
    const OwnerGuard alive(this);
    // One write of a setting at a time: the one out sends, in its next round, the value saved
    // after it left.
    if (in_flight::isOut(setting.get())) {
        WriteResult waiting;
        waiting.transportError = QStringLiteral("A write of the setting is out; it sends the newest value");
        co_return waiting;
    }
    // There is no wait between the test above and this mark, so two calls cannot both pass the
    // test. The mark lasts as long as the frame, through every round and whichever co_return ends
    // it.
    const in_flight::Mark out(setting.get());
    WriteResult result;
    // Usually one round is enough. A value saved during round 0 is sent in round 1, which then
    // finds `isSynced` true and stops. The limit keeps a setting that changes during each request
    // from holding the loop; after four rounds the rest is left pending.
    for (int round = 0; round < 4; ++round) {
        // `createdAt` is stamped on the backend's first acceptance (or comes with a download): it,
        // not a flag that a failed insert leaves behind, says whether the backend has the record.
        if (!setting->createdAt.isValid()) {
            result = co_await writeOnBackend(setting, WriteVerb::post);
        } else {
            result = co_await writeOnBackend(setting, WriteVerb::patch);
            if (!alive)
                co_return {};
            // The record still has its `createdAt`, so this POST carries created_at, which a first
            // insert leaves out.
            if (result.statusCode == 404)
                result = co_await writeOnBackend(setting, WriteVerb::post);
        }
        if (!alive)
            co_return {};
        // A failed write is not repeated here: the flags stay as they are and a later resend pass
        // takes the record up.
        if (!result.succeeded || setting->isSynced)
            break;
    }
    co_return result;
}

// The caller chooses the verb here: this goes straight to writeOnBackend(), without the in-flight
// test, the repeat rounds or the POST after a 404 that send() adds. An accepted write still marks
// the record through updateSync().
QCoro::Task<bool> GeneralSettingBloc::insertGeneralSettingConveyan(std::shared_ptr<GeneralSetting> setting)
{
    const OwnerGuard alive(this);
    const WriteResult result = co_await writeOnBackend(setting, WriteVerb::post);
    if (!alive)
        co_return false;
    co_return result.succeeded;
}

QCoro::Task<bool> GeneralSettingBloc::updateGeneralSettingConveyan(std::shared_ptr<GeneralSetting> setting)
{
    const OwnerGuard alive(this);
    const WriteResult result = co_await writeOnBackend(setting, WriteVerb::patch);
    if (!alive)
        co_return false;
    co_return result.succeeded;
}

// Only makes the request and reports the outcome; the record in the box, its value and its flags
// are left as they were, unlike in removeGeneralSetting().
QCoro::Task<bool> GeneralSettingBloc::deleteGeneralSettingConveyan(std::shared_ptr<GeneralSetting> setting)
{
    const OwnerGuard alive(this);
    const auto client = createPerformanceHttpClient();
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), setting->guid);
    WriteOptions options;
    options.success = WriteSuccess::exactly200;
    options.failureLine = QStringLiteral("Error deleting generalSetting");
    const WriteResult result = co_await writeThrough(*client, WriteVerb::delete_, kSettingsPath, form, options);
    if (!alive)
        co_return false;
    co_return result.succeeded;
}

// A valid `createdAt` is kept, because it records that the backend has the record and turns later
// writes into PATCHes. Errors from the save are logged and not passed on, so writeOnBackend() goes
// on to its own check of a changed value.
QCoro::Task<void> GeneralSettingBloc::updateSync(std::shared_ptr<GeneralSetting> setting)
{
    try {
        setting->isUploaded = true;
        setting->isSynced = true;
        if (!setting->createdAt.isValid())
            setting->createdAt = QDateTime::currentDateTime();
        setting->save();
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating generalSetting after cloud sync: "), e);
    }
    co_return;
}

// Records go one at a time, and a refused one does not end the pass: of three pending with the
// second refused, the result is 2. If the bloc goes away during a write the result is 0, whatever
// had got through before.
QCoro::Task<int> GeneralSettingBloc::resendPendingGeneralSettings()
{
    const OwnerGuard alive(this);
    int sent = 0;
    for (const auto& setting : m_generalSettingBox->valuesAs<GeneralSetting>()) {
        // One whose own write is out is answered by it.
        if (setting->isSynced || isEmptySettingText(setting->guid) || in_flight::isOut(setting.get()))
            continue;
        const WriteResult result = co_await send(setting);
        if (!alive)
            co_return {};
        if (result.succeeded)
            ++sent;
    }
    co_return sent;
}

// Only stores the record: nothing is sent and notify() is not called, so listeners do not hear of
// it from here.
QCoro::Task<void> GeneralSettingBloc::createGeneralSettingFromDB(std::shared_ptr<GeneralSetting> setting)
{
    try {
        m_generalSettingBox->add(setting);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating generalSetting from DB: "), e);
    }
    co_return;
}

// An argument of none clears its field rather than leaving the old value. As with
// createGeneralSettingFromDB(), nothing is sent and nobody is notified.
QCoro::Task<void> GeneralSettingBloc::updateGeneralSettingFromDB(std::shared_ptr<GeneralSetting> setting,
    std::optional<QString> guid, std::optional<QString> cguid, std::optional<QString> sguid,
    std::optional<QString> settingKey, std::optional<QString> value)
{
    try {
        setting->guid = std::move(guid);
        setting->cguid = std::move(cguid);
        setting->sguid = std::move(sguid);
        setting->setting = std::move(settingKey);
        setting->value = std::move(value);
        setting->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating generalSetting from DB: "), e);
    }
    co_return;
}

bool checkVUVEZIntegration(const std::shared_ptr<ScreenContext>&)
{
    return service<GeneralSettingBloc>().hasCardTerminalSettings();
}

// Spaces around the number are allowed, so " 3 " gives 3, while "0", "11", "2.5" and an empty text
// give none.
std::optional<int> parseReceiptCopies(const QString& text)
{
    bool ok = false;
    const int copies = text.trimmed().toInt(&ok);
    if (!ok || copies < 1 || copies > 10)
        return std::nullopt;
    return copies;
}

// An inactive record counts as not set, because settingValue() looks only at records in force. A
// stored "12" is refused by parseReceiptCopies() and also ends as 1, so the result stays within 1
// to 10.
int GeneralSettingBloc::numberOfReceiptCopies() const
{
    const std::optional<QString> value = settingValue(QStringLiteral("number_of_receipts"));
    if (!value)
        return 1;
    return parseReceiptCopies(*value).value_or(1);
}
