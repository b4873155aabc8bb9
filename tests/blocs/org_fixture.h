#pragma once

// A store with every record box open, the in-process stand-in backend, a secret protector, and
// the analytics and debug lines of the services captured.

#include "blocs/bloc.h"
#include "blocs/service_registry.h"
#include "config/flavor.h"
#include "models/company.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/user.h"
#include "platform/analytics.h"
#include "platform/secret_protector.h"
#include "store/adapter_registry.h"
#include "store/box.h"
#include "store/store.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"
#include "support/record_store.h"
#include "support/temp_store.h"

#include <QTemporaryDir>
#include <memory>

// The debug lines of the services and of the backend client, in the order written.
class OrgLogCapture : public LogCapture
{
public:
    OrgLogCapture()
        : LogCapture({"tuvane.blocs", "tuvane.backend"})
    { }
};

class OrgFixture
{
public:
    OrgFixture()
    {
        m_store = openRecordStore(m_dir.path() + QStringLiteral("/store"));
        m_protector = std::make_shared<KeyFileSecretProtector>(m_dir.path() + QStringLiteral("/keys"));
        SecretProtector::setCurrent(m_protector);
        analytics = std::make_shared<FakeAnalytics>();
        AnalyticsService::setLayer(analytics);
        setActiveFlavor(Flavor::production);
        ServiceRegistry::setCurrent(&services);
    }
    ~OrgFixture()
    {
        ServiceRegistry::setCurrent(nullptr);
        setActiveFlavor(Flavor::qa);
        AnalyticsService::setLayer(nullptr);
        setLocalStore(nullptr);
    }

    Store& store() { return *m_store; }
    Box* box(const QString& name) { return m_store->box(name); }
    QString storeFolder() const { return m_store->folder(); }

    // A signed-in company and site, as the sign-in leaves them.
    std::shared_ptr<Company> signInCompany(const QString& guid)
    {
        auto company = std::make_shared<Company>(CompanyFields {.guid = guid, .name = "Acme", .isSignedIn = true});
        box("companyBox")->add(company);
        return company;
    }
    std::shared_ptr<Site> signInSite(const QString& guid, const QString& cguid)
    {
        auto site = std::make_shared<Site>(SiteFields {.guid = guid, .cguid = cguid, .isSignedIn = true});
        box("siteBox")->add(site);
        return site;
    }

    // The decoded form of the last request to a path, as the stand-in recorded it.
    TextPairs lastForm(const QString& path) const { return backend.last(path).form; }
    QStringList lastKeys(const QString& path) const
    {
        QStringList keys;
        for (const auto& pair : lastForm(path))
            keys << pair.first;
        return keys;
    }
    QString lastValue(const QString& path, const QString& key) const
    {
        for (const auto& pair : lastForm(path)) {
            if (pair.first == key)
                return pair.second;
        }
        return QStringLiteral("<absent>");
    }
    QByteArray lastMethod(const QString& path) const { return backend.last(path).request.method; }
    int requestCount(const QString& path) { return int(backend->requestsTo(path).size()); }

    BackendFixture backend;
    ServiceRegistry services;
    std::shared_ptr<FakeAnalytics> analytics;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Store> m_store;
    std::shared_ptr<KeyFileSecretProtector> m_protector;
};
