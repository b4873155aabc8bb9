#pragma once

#include "backend/http_utility.h"

#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class Box;
class Store;
class Company;
class Site;
class User;

// What the sign-in flows need of the services: the boxes, the record writes, the downloads that
// finish a sign-in, the health check and the upload pass. The application installs its own
// factory (over CompanyBloc, SiteBloc, UserBloc, RetrievalUtility, CloudSyncUtility); without one
// the boxes of the local store are written directly, as those services do.
class SignInServices
{
public:
    virtual ~SignInServices() = default;

    virtual Store& store();
    Box& box(const QString& name);

    // Each logs its own failure ("Error creating company: <error>", ...) and does not throw.
    virtual QCoro::Task<void> createCompany(std::shared_ptr<Company> company);
    virtual QCoro::Task<void> createUser(std::shared_ptr<User> user);
    // Sets the site's createdAt to now before adding it.
    virtual QCoro::Task<void> createSite(std::shared_ptr<Site> site);

    // The downloads catch and log their own failures.
    virtual QCoro::Task<void> fetchCompanyCheckSum();
    virtual QCoro::Task<void> fetchSiteCheckSum();
    virtual QCoro::Task<void> fetchUpsertRoles();
    virtual QCoro::Task<void> fetchUpsertPermissions();
    virtual QCoro::Task<void> fetchUpsertUserPermissions(QString userGuid);

    // The health check; never throws.
    virtual QCoro::Task<void> checkConnection(ConnectionCheckMode mode);
    // The upload pass of every record not yet sent; may throw.
    virtual QCoro::Task<void> uploadPass();

    using Factory = std::function<std::shared_ptr<SignInServices>()>;
    // The services of the running application; each flow run makes its own.
    static std::shared_ptr<SignInServices> create();
    static void setFactory(Factory factory);
};
