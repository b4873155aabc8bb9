/*
 * Gives sign-in tests a real store on disk and recording doubles for the two interfaces the flow
 * calls out to. TillStore opens the store, fills its boxes with small records and closes it again,
 * while FakeHost and FakeServices carry nothing out and append what they were asked to lists. A
 * test hands both doubles to the flow, lets it finish, then compares those lists and the boxes
 * with what it expects. The entries are plain strings, so their spelling and order matter to the
 * tests.
 */
#pragma once

// A till's whole local store in a temporary folder, and stand-ins for the screen and the services
// the sign-in flows talk to.

#include "blocs/bloc.h"
#include "flows/auth/sign_in_flow.h"
#include "models/check_sum.h"
#include "models/company.h"
#include "models/record_adapters.h"
#include "models/site.h"
#include "models/user.h"
#include "platform/secret_protector.h"
#include "store/adapter_registry.h"
#include "store/box.h"
#include "store/store.h"
#include "support/record_store.h"
#include "support/temp_store.h"

#include <QTemporaryDir>
#include <QtTest>

class TillStore
{
public:
    TillStore()
    {
        // The protector is in place before the store opens, so a secret handled during opening
        // already uses the temporary key folder, which is kept apart from the store's own.
        SecretProtector::setCurrent(std::make_shared<KeyFileSecretProtector>(m_keys.path()));
        m_store = openRecordStore(m_dir.path());
    }
    ~TillStore()
    {
        // The global pointer is cleared first so nothing reaches the store through it afterwards;
        // the store then closes while both temporary folders still exist.
        setLocalStore(nullptr);
        m_store.reset();
    }
    Store& store() { return *m_store; }
    // The lookup is dereferenced unchecked, so name must be a box the store has.
    Box& box(const QString& name) { return *m_store->box(name); }
    QString folder() const { return m_dir.path(); }

    std::shared_ptr<Company> addCompany(const QString& guid, std::optional<qint64> onBoarded = std::nullopt)
    {
        auto company = std::make_shared<Company>(
            CompanyFields {.guid = guid, .name = "Company " + guid, .live = 1, .onBoarded = onBoarded});
        box("companyBox").add(company);
        return company;
    }
    std::shared_ptr<User> addUser(const QString& guid, std::optional<bool> signedIn = std::nullopt)
    {
        auto user = std::make_shared<User>(UserFields {.guid = guid, .fname = "User " + guid, .isSignedIn = signedIn});
        box("userBox").add(user);
        return user;
    }
    std::shared_ptr<Site> addSite(const QString& guid, std::optional<bool> signedIn = std::nullopt)
    {
        auto site = std::make_shared<Site>(
            SiteFields {.guid = guid, .name = "Site " + guid, .live = 1, .isSignedIn = signedIn});
        box("siteBox").add(site);
        return site;
    }
    // Passing std::nullopt stores a checksum that names company c1 but no site.
    void addCheckSum(std::optional<QString> sguid = QStringLiteral("s1"))
    {
        box("checkSumBox").add(std::make_shared<CheckSum>(CheckSumFields {.cguid = "c1", .sguid = sguid}));
    }

private:
    QTemporaryDir m_dir;
    QTemporaryDir m_keys;
    std::unique_ptr<Store> m_store;
};

class FakeHost : public SignInHost
{
public:
    bool isShown() const override { return true; }
    void showToast(const QString& message, const QString& title, ScreenToastKind kind) override
    {
        toasts.append({title, message});
        // Noted here as well, so comparing the whole event list also proves that no toast
        // appeared.
        events << "toast";
    }
    void setBusy(bool value) override
    {
        // busy holds the latest state; busyChanges keeps the sequence, which reveals a missing or
        // repeated switch.
        busy = value;
        busyChanges << value;
    }
    void showCompanyMismatchDialog(std::function<void()> onContinue) override
    {
        // Kept rather than run: a test calls it later to play the user choosing to continue.
        mismatchAction = std::move(onContinue);
        events << "mismatch";
    }
    void showMFAModal(const QString& guid) override { events << "mfa:" + guid; }
    void showMFASetupModal(const QString& guid, const QString& url) override
    {
        events << "mfaSetup:" + guid + "|" + url;
    }
    void showCompanySelectionModal() override { events << "companyPicker"; }
    void showSiteSelectionModal() override { events << "sitePicker"; }
    void replaceRoute(const QString& route) override { events << "route:" + route; }

    bool busy = false;
    QList<bool> busyChanges;
    QList<QPair<QString, QString>> toasts; // title, message
    QStringList events;
    std::function<void()> mismatchAction;
};

// The store's own boxes; the downloads, health check and upload pass only noted.
class FakeServices : public SignInServices
{
public:
    QCoro::Task<void> fetchCompanyCheckSum() override
    {
        calls << "companyCheckSum";
        co_return;
    }
    QCoro::Task<void> fetchSiteCheckSum() override
    {
        calls << "siteCheckSum";
        co_return;
    }
    QCoro::Task<void> fetchUpsertRoles() override
    {
        calls << "roles";
        co_return;
    }
    QCoro::Task<void> fetchUpsertPermissions() override
    {
        calls << "permissions";
        co_return;
    }
    QCoro::Task<void> fetchUpsertUserPermissions(QString guid) override
    {
        calls << "userPermissions:" + guid;
        co_return;
    }
    QCoro::Task<void> checkConnection(ConnectionCheckMode mode) override
    {
        calls << (mode == ConnectionCheckMode::loading ? "health:loading" : "health:normal");
        co_return;
    }
    QCoro::Task<void> uploadPass() override
    {
        // The product count at the moment of the call shows whether the pass ran before the boxes
        // were emptied.
        calls << QStringLiteral("upload:%1").arg(box(QStringLiteral("productBox")).length());
        co_return;
    }
    QStringList calls;
};
