#pragma once

#include "backend/write_through.h"
#include "blocs/bloc.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class Box;
class CheckSum;
class PerformanceHttpClient;
class Site;

// The stores of the company.
class SiteBloc : public Bloc
{
    Q_OBJECT

public:
    explicit SiteBloc(QObject* parent = nullptr);
    ~SiteBloc() override;

    Box* siteBox() const { return m_siteBox; }
    Box* companyBox() const { return m_companyBox; }

    // Stamps `createdAt` with now and adds the site.
    QCoro::Task<void> createSite(std::shared_ptr<Site> site);
    // The location editor's fields, empty texts included; marks the site as still to send, saves
    // and notifies. No date is stamped.
    QCoro::Task<void> updateSite(std::shared_ptr<Site> site, QString name, QString phoneNumber, QString email,
        QString taxNumber, QString registrationNumber, qint64 live, QString address1, QString address2,
        QString address3, QString city, QString states, QString zip, QString countryCode);
    // Copies a downloaded site's fields; contact, tax, position and logo fields stay.
    QCoro::Task<void> updateSiteFromDB(std::shared_ptr<Site> site, std::optional<QString> name,
        std::optional<qint64> live, std::optional<QString> address1, std::optional<QString> address2,
        std::optional<QString> address3, std::optional<QString> city, std::optional<QString> states,
        std::optional<QString> zip, std::optional<QString> countryCode, QDateTime deletedAt);
    QCoro::Task<void> updateSiteLogoImage(QString url, std::shared_ptr<Site> site);
    QCoro::Task<void> logoutSite(std::shared_ptr<Site> site);
    // A new active site of the current company, added to the box. Fails (after logging) when no
    // company is signed in.
    QCoro::Task<std::shared_ptr<Site>> createAndRetreiveSite();

    // Write-through of "/sites". True when the backend accepted it: sites are not uploaded again
    // later, so the caller tells the user when this is false.
    QCoro::Task<bool> insertSiteConveyan(std::shared_ptr<Site> site);
    QCoro::Task<bool> updateSiteConveyan(std::shared_ptr<Site> site);
    // Only 200 counts as done.
    QCoro::Task<bool> deleteSiteConveyan(std::shared_ptr<Site> site);
    // Marks the site deleted (status 0), saves, then DELETE on the backend. A delete the backend
    // has not taken is kept in a file beside the store and repeated by the upload pass.
    QCoro::Task<bool> deleteSite(std::shared_ptr<Site> site);
    // Sends a site changed here: a POST while the backend never had it (no `createdAt`; on success
    // it is stamped and the site's checksum record is posted), a PATCH otherwise. The mark of a
    // change still to send goes only when the site is still the version that was sent.
    QCoro::Task<bool> sendChangedSite(std::shared_ptr<Site> site);
    // For the upload pass: every site still to send. Returns how many got through.
    QCoro::Task<int> resendPendingSites();
    QCoro::Task<int> resendPendingSiteDeletes();
    QStringList pendingSiteDeletes() const;
    // Gives up a delete or a change the backend keeps refusing (the Updates section's discard).
    void discardPendingSiteDelete(const QString& guid);

private:
    void _init();
    QCoro::Task<bool> sendSite(WriteVerb verb, std::shared_ptr<Site> site);

    Box* m_siteBox = nullptr;
    Box* m_companyBox = nullptr;
    std::unique_ptr<PerformanceHttpClient> m_client;
};
