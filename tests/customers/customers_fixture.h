#pragma once

// The real services on a temporary store, a signed-in company, site and technician, and the
// stand-in backend on loopback.

#include "../app/app_fixture.h"
#include "blocs/community_bloc.h"
#include "blocs/service_registry.h"
#include "models/check_sum.h"
#include "models/community.h"
#include "models/company.h"
#include "models/site.h"
#include "models/user.h"
#include "models/v_local_config.h"
#include "platform/analytics.h"
#include "platform/secret_protector.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <QTemporaryDir>

inline constexpr const char* kCompany = "c-cust";
inline constexpr const char* kSite = "s-cust";

class CustomersFixture
{
public:
    // The global hooks and the backend are in place before the store is built, and box() needs the
    // store. With signedIn false the store exists but none of these records are added.
    explicit CustomersFixture(bool signedIn = true)
        : m_analytics(std::make_shared<FakeAnalytics>())
    {
        AnalyticsService::setLayer(m_analytics);
        SecretProtector::setCurrent(std::make_shared<KeyFileSecretProtector>(m_keys.path()));
        m_backend = std::make_unique<BackendFixture>();
        m_app = std::make_unique<AppStore>();
        if (!signedIn)
            return;
        box("companyBox")
            ->add(std::make_shared<Company>(CompanyFields {.guid = kCompany, .name = "Cafe Co", .isSignedIn = true}));
        box("siteBox")->add(std::make_shared<Site>(
            SiteFields {.guid = kSite, .cguid = kCompany, .name = "Main Street", .isSignedIn = true}));
        auto user = std::make_shared<User>(UserFields {.guid = "u-cust",
            .cguid = kCompany,
            .fname = "Tess",
            .email = "tess@cafe.test",
            .live = true,
            .isSignedIn = true});
        user->technician = true;
        user->isUploaded = true;
        user->isSynced = true;
        box("userBox")->add(user);
        box("checkSumBox")->add(std::make_shared<CheckSum>(CheckSumFields {.cguid = kCompany, .sguid = kSite}));
        box("localConfigBox")->add(std::make_shared<VLocalConfig>());
    }
    ~CustomersFixture()
    {
        // The store goes first, while the backend and both global hooks still exist. The hooks are
        // then cleared before m_keys, whose directory the protector uses, is destroyed with the
        // members.
        m_app.reset();
        m_backend.reset();
        SecretProtector::setCurrent(nullptr);
        AnalyticsService::setLayer(nullptr);
    }

    Box* box(const QString& name) { return m_app->box(name); }
    AppStore& app() { return *m_app; }
    DevBackend& backend() { return m_backend->backend(); }
    BackendFixture& backendFixture() { return *m_backend; }
    CommunityBloc& bloc() { return service<CommunityBloc>(); }
    const QStringList& events() const { return m_analytics->events; }

    // A customer in the box; `known` says the backend has it (and the stand-in holds it).
    std::shared_ptr<Community> addCustomer(CommunityFields fields, bool known = false)
    {
        // Fills in the company only when the caller left it out, so a test can still place a
        // customer under another one.
        if (!fields.cguid)
            fields.cguid = QString::fromLatin1(kCompany);
        auto customer = std::make_shared<Community>(std::move(fields));
        if (known) {
            customer->createdAt = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
            customer->isUploaded = true;
            customer->isSynced = true;
            boost::json::object record;
            record["guid"] = customer->guid.value_or(QString()).toStdString();
            record["cguid"] = kCompany;
            record["name"] = customer->name.value_or(QString()).toStdString();
            record["type"] = customer->type.value_or(QStringLiteral("0")).toInt();
            record["live"] = 1;
            // The balance is sent as text with two decimals, so 12.5 becomes "12.50". Without a
            // balance the key is left out, which is different from sending zero.
            if (customer->currentBalance)
                record["current_balance"] = QString::number(*customer->currentBalance, 'f', 2).toStdString();
            backend().addRecord(QStringLiteral("/communities"), record);
        }
        box("communityBox")->add(customer);
        return customer;
    }

    // The "key=value" pairs of the requests to "/communities" with that method.
    QList<DevBackend::RecordedRequest> requests(const QByteArray& method) const
    {
        // Returns copies of the matching requests in the order the backend gave them. The method
        // is compared byte for byte, so "post" does not match "POST".
        QList<DevBackend::RecordedRequest> found;
        for (const auto& request : m_backend->backend().requestsTo(QStringLiteral("/communities"))) {
            if (request.request.method == method)
                found.append(request);
        }
        return found;
    }

private:
    // Declared first and therefore destroyed last, so the directory outlives the other members.
    QTemporaryDir m_keys;
    std::shared_ptr<FakeAnalytics> m_analytics;
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<AppStore> m_app;
};

// The first match wins if a key is repeated. A missing key gives "<absent>", so a test can tell it
// from a key sent with an empty value.
inline QString formValueOf(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    return QStringLiteral("<absent>");
}
