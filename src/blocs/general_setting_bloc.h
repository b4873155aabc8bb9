#pragma once

#include "backend/write_through.h"
#include "blocs/bloc.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Box;
class GeneralSetting;
class PerformanceHttpClient;
class ScreenContext;

// Key/value pairs in the order they are applied.
using GeneralSettingEntries = QList<QPair<QString, QString>>;

// The till's options as key/value records, written through to "/settings".
//
// The box keeps the records of every site and company this till has seen, so a key is looked up
// for the current site first and then as the current company's own record (no site guid, or "0000");
// another site's or company's record never applies. A record goes by POST until the backend has
// it (`createdAt`, stamped on the first success) and by PATCH after; a change the backend has
// not accepted keeps both sync flags false and resendPendingGeneralSettings() sends it again.
class GeneralSettingBloc : public Bloc
{
    Q_OBJECT

public:
    explicit GeneralSettingBloc(QObject* parent = nullptr);
    ~GeneralSettingBloc() override;

    Box* generalSettingBox() const { return m_generalSettingBox; }
    Box* companyBox() const { return m_companyBox; }
    Box* siteBox() const { return m_siteBox; }

    // The record of the key that applies here, whatever its `active`: the current site's, else the
    // current company's. None when neither exists.
    std::shared_ptr<GeneralSetting> findSetting(const QString& key) const;
    // The value of the applicable record in force (`active` 1); none without one.
    std::optional<QString> settingValue(const QString& key) const;
    // The applicable record in force holds "1".
    bool isSettingEnabled(const QString& key) const;
    // The receipt copies automatic printing makes: "number_of_receipts" as a whole number from 1
    // to 10; 1 when it is not set, not a whole number or out of that range.
    int numberOfReceiptCopies() const;
    // Each card-terminal key has an applicable record with a value that is not empty.
    bool hasCardTerminalSettings() const;

    // Creates or changes the setting and writes it through; notifies. Fails without a current
    // company and site when a new record is needed.
    QCoro::Task<void> upsertGeneralSetting(QString key, QString value);
    // The same for each entry in order; notifies once when there was at least one.
    QCoro::Task<void> upsertGeneralSettingsBulk(GeneralSettingEntries settings);
    // Empties the setting (value "", active 0), keeps the record, deletes it on the backend.
    QCoro::Task<void> removeGeneralSetting(QString key);

    // Write-through of "/settings"; true when the backend accepted it.
    QCoro::Task<bool> insertGeneralSettingConveyan(std::shared_ptr<GeneralSetting> setting);
    QCoro::Task<bool> updateGeneralSettingConveyan(std::shared_ptr<GeneralSetting> setting);
    QCoro::Task<bool> deleteGeneralSettingConveyan(std::shared_ptr<GeneralSetting> setting);
    // Both sync flags true and `createdAt` stamped when empty; saves, notifies.
    QCoro::Task<void> updateSync(std::shared_ptr<GeneralSetting> setting);
    // For the upload pass: every record whose change the backend has not accepted, by POST or
    // PATCH as above. Returns how many got through.
    QCoro::Task<int> resendPendingGeneralSettings();

    QCoro::Task<void> createGeneralSettingFromDB(std::shared_ptr<GeneralSetting> setting);
    // Copies the five identifying fields of a downloaded record; `active`, dates and flags stay.
    QCoro::Task<void> updateGeneralSettingFromDB(std::shared_ptr<GeneralSetting> setting, std::optional<QString> guid,
        std::optional<QString> cguid, std::optional<QString> sguid, std::optional<QString> settingKey,
        std::optional<QString> value);

private:
    void _init();
    // The records of the key that apply here: the current site's when it has any, otherwise the
    // current company's own; in box order.
    std::vector<std::shared_ptr<GeneralSetting>> applicable(const QString& key) const;
    std::shared_ptr<GeneralSetting> findActive(const QString& key) const;
    // A new record of the current company and site; fails when either is not signed in.
    std::shared_ptr<GeneralSetting> newSetting(const QString& key, const QString& value) const;
    QCoro::Task<WriteResult> writeOnBackend(std::shared_ptr<GeneralSetting> setting, WriteVerb verb);
    // POST until the backend has the record, PATCH after; a PATCH of a record the backend no
    // longer knows goes again as a POST.
    QCoro::Task<WriteResult> send(std::shared_ptr<GeneralSetting> setting);

    Box* m_generalSettingBox = nullptr;
    Box* m_companyBox = nullptr;
    Box* m_siteBox = nullptr;
    std::unique_ptr<PerformanceHttpClient> m_client;
};

// The accepted "number_of_receipts" text: a whole number from 1 to 10, or none.
std::optional<int> parseReceiptCopies(const QString& text);

// The keys the card terminal needs, in the order they are tested.
extern const QStringList kCardTerminalSettingKeys;

// Whether the card terminal is configured (see GeneralSettingBloc::hasCardTerminalSettings);
// takes the service from the current registry.
bool checkVUVEZIntegration(const std::shared_ptr<ScreenContext>& context = {});
