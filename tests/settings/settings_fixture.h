#pragma once

// The real services on a temporary store with a signed-in company, site and user who holds the
// grants a test gives, the local configuration online, and the stand-in backend on loopback.

#include "../app/app_fixture.h"
#include "blocs/service_registry.h"
#include "models/check_sum.h"
#include "models/company.h"
#include "models/permission.h"
#include "models/role.h"
#include "models/site.h"
#include "models/user.h"
#include "models/user_permission.h"
#include "models/v_local_config.h"
#include "platform/analytics.h"
#include "platform/secret_protector.h"
#include "support/backend_fixture.h"
#include "support/fake_platform.h"

#include <QTemporaryDir>

inline constexpr const char* kSettingsCompany = "c-set";
inline constexpr const char* kSettingsSite = "s-set";
inline constexpr const char* kSettingsUser = "u-set";

class SettingsFixture
{
public:
    explicit SettingsFixture(QStringList grants = {}, bool online = true)
        : m_analytics(std::make_shared<FakeAnalytics>())
    {
        // The analytics layer and the secret protector are process-wide, so they are in place
        // before the store opens and are cleared only after it has closed.
        AnalyticsService::setLayer(m_analytics);
        SecretProtector::setCurrent(std::make_shared<KeyFileSecretProtector>(m_keys.path()));
        m_backend = std::make_unique<BackendFixture>();
        m_app = std::make_unique<AppStore>(m_storeDir.path());
        box("companyBox")
            ->add(std::make_shared<Company>(CompanyFields {
                .guid = kSettingsCompany, .name = "Cafe Co", .tradingAs = "Cafe", .live = 1, .isSignedIn = true}));
        box("siteBox")->add(std::make_shared<Site>(SiteFields {.guid = kSettingsSite,
            .cguid = kSettingsCompany,
            .name = "Main Street",
            .live = 1,
            .createdAt = QDateTime(QDate(2024, 1, 1), QTime(8, 0)),
            .isSignedIn = true}));
        auto user = std::make_shared<User>(UserFields {.guid = kSettingsUser,
            .cguid = kSettingsCompany,
            .fname = "Mia",
            .sname = "Manager",
            .email = "mia@cafe.test",
            .live = true,
            .isSignedIn = true});
        // Without these two flags the user would count as unsent, and tests that count unsent
        // records could not start from zero.
        user->isUploaded = true;
        user->isSynced = true;
        box("userBox")->add(user);
        addBackendUser(*user);
        box("checkSumBox")
            ->add(std::make_shared<CheckSum>(CheckSumFields {.cguid = kSettingsCompany, .sguid = kSettingsSite}));
        auto config = std::make_shared<VLocalConfig>();
        config->isOnline = online;
        box("localConfigBox")->add(config);
        // All the permissions exist whether granted or not; the grants then only refer to them by
        // guid. grant() does not check that the name is a known one.
        for (const QString& name : allPermissionNames())
            addPermission(name);
        for (const QString& name : grants)
            grant(kSettingsUser, name);
    }
    ~SettingsFixture()
    {
        m_app.reset();
        m_backend.reset();
        SecretProtector::setCurrent(nullptr);
        AnalyticsService::setLayer(nullptr);
    }

    static QStringList allPermissionNames();
    static QString permissionGuid(const QString& name)
    {
        // "Allow Sale" becomes "p-Allow-Sale". grantsOf() turns this back by dropping two
        // characters and changing dashes to spaces, so a permission name used here must not
        // contain a dash itself.
        return QStringLiteral("p-") + QString(name).replace(' ', '-');
    }

    Box* box(const QString& name) { return m_app->box(name); }
    // The till closed and started again on the same store; the stand-in keeps what it holds.
    void restart()
    {
        // The old store has to be closed before another opens on the same folder; a plain
        // assignment would build the new one first. Box pointers fetched before the restart belong
        // to the closed store and must be fetched again.
        m_app.reset();
        m_app = std::make_unique<AppStore>(m_storeDir.path());
    }
    // The signed-in user as the store holds it now.
    std::shared_ptr<User> signedIn()
    {
        // Found by guid, not by the isSignedIn flag.
        for (const auto& user : box("userBox")->valuesAs<User>()) {
            if (user->guid == QString::fromLatin1(kSettingsUser))
                return user;
        }
        return nullptr;
    }
    AppStore& app() { return *m_app; }
    DevBackend& backend() { return m_backend->backend(); }

    void addPermission(const QString& name)
    {
        box("permissionBox")
            ->add(
                std::make_shared<Permission>(PermissionFields {.guid = permissionGuid(name), .name = name, .live = 1}));
        backend().addRecord(QStringLiteral("/permissions"),
            {{"guid", permissionGuid(name).toStdString()}, {"name", name.toStdString()}, {"live", 1}});
    }
    void grant(const QString& userGuid, const QString& name)
    {
        // The guid is derived from user and permission, for example "u-set-p-Allow-Sale", so the
        // same grant gets the same guid each time.
        const QString guid = userGuid + QLatin1Char('-') + permissionGuid(name);
        box("userPermissionBox")
            ->add(std::make_shared<UserPermission>(
                UserPermissionFields {.guid = guid, .userGuid = userGuid, .permissionGuid = permissionGuid(name)}));
        backend().addRecord(QStringLiteral("/userpermissions"),
            {{"guid", guid.toStdString()}, {"uguid", userGuid.toStdString()},
                {"pguid", permissionGuid(name).toStdString()}});
    }
    void revoke(const QString& userGuid, const QString& name)
    {
        // The keys are collected first and deleted in one call, so the box is not changed while it
        // is being walked. The backend keeps its record, and a later download could bring the
        // grant back.
        QList<BoxKey> gone;
        for (const auto& g : box("userPermissionBox")->valuesAs<UserPermission>()) {
            if (g->userGuid == userGuid && g->permissionGuid == permissionGuid(name))
                gone.append(*g->key());
        }
        box("userPermissionBox")->deleteAll(gone);
    }
    QStringList grantsOf(const QString& userGuid)
    {
        QStringList names;
        for (const auto& g : box("userPermissionBox")->valuesAs<UserPermission>()) {
            if (g->userGuid == userGuid)
                names << g->permissionGuid.value_or(QString()).mid(2).replace('-', ' ');
        }
        // Sorted so that the order of storing does not matter; expected lists must be in
        // alphabetical order too.
        names.sort();
        return names;
    }
    void addBackendUser(const User& user)
    {
        backend().addRecord(QStringLiteral("/users"),
            {{"guid", user.guid.value_or(QString()).toStdString()}, {"cguid", kSettingsCompany},
                {"fname", user.fname.value_or(QString()).toStdString()},
                {"sname", user.sname.value_or(QString()).toStdString()},
                {"email", user.email.value_or(QString()).toStdString()}, {"live", 1}});
    }
    // Another user the backend already has.
    std::shared_ptr<User> addUser(const QString& guid, const QString& fname, const QString& email)
    {
        // The returned object is the one put in the box, so a test can change it and call save()
        // on it.
        auto user = std::make_shared<User>(UserFields {
            .guid = guid, .cguid = kSettingsCompany, .fname = fname, .sname = "Smith", .email = email, .live = true});
        user->isUploaded = true;
        user->isSynced = true;
        box("userBox")->add(user);
        addBackendUser(*user);
        return user;
    }
    QList<DevBackend::RecordedRequest> requests(const QString& path, const QByteArray& method) const
    {
        QList<DevBackend::RecordedRequest> found;
        for (const auto& request : m_backend->backend().requestsTo(path)) {
            if (request.request.method == method)
                found.append(request);
        }
        return found;
    }
    const QStringList& events() const { return m_analytics->events; }

private:
    // Members are destroyed from the last to the first, so the folders outlive the store and the
    // backend that use them.
    QTemporaryDir m_keys;
    QTemporaryDir m_storeDir;
    std::shared_ptr<FakeAnalytics> m_analytics;
    std::unique_ptr<BackendFixture> m_backend;
    std::unique_ptr<AppStore> m_app;
};

inline QStringList SettingsFixture::allPermissionNames()
{
    return {QStringLiteral("Allow General Settings"), QStringLiteral("Allow Users"), QStringLiteral("Allow Customers"),
        QStringLiteral("Allow Locations"), QStringLiteral("Allow Sale"), QStringLiteral("Allow Reports"),
        QStringLiteral("Manager Actions"), QStringLiteral("Require Manager PIN")};
}

inline QString formOf(const TextPairs& form, const QString& key)
{
    for (const auto& [k, v] : form) {
        if (k == key)
            return v;
    }
    // A marker instead of an empty string keeps a field that was not sent apart from one sent
    // empty. The first match wins.
    return QStringLiteral("<absent>");
}
