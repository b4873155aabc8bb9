/*
 * Supplies the sign-in flows with default services: records go straight into the local store's
 * boxes, downloads only log that they are not available, and the health check and upload pass do
 * nothing. An installed factory replaces them for each later create(); objects made earlier stay
 * as they are.
 */
#include "flows/auth/sign_in_services.h"

#include "blocs/bloc.h"
#include "models/company.h"
#include "models/site.h"
#include "models/user.h"
#include "store/box.h"
#include "store/store.h"

#include <QDateTime>

namespace {

// A local static is built at first use, so it is ready however early setFactory runs. The
// reference lets setFactory overwrite it.
SignInServices::Factory& factory()
{
    static SignInServices::Factory installed;
    return installed;
}

QCoro::Task<void> addLogged(Box& box, std::shared_ptr<Record> record, QString failureLine)
{
    // A failed add ends in the log, so the awaiting flow goes on and has to look in the box to
    // learn whether the record is there.
    try {
        box.add(std::move(record));
    } catch (const std::exception& error) {
        logBlocError(failureLine, error);
    }
    co_return;
}

void logNotWired(const char* what)
{
    qCDebug(lcBlocs).noquote() << "Sign-in download not available in this build:" << what;
}

} // namespace

Store& SignInServices::store()
{
    return localStore();
}

Box& SignInServices::box(const QString& name)
{
    // The store must have a box of this name, since the pointer is used directly.
    return *store().box(name);
}

QCoro::Task<void> SignInServices::createCompany(std::shared_ptr<Company> company)
{
    return addLogged(box(QStringLiteral("companyBox")), std::move(company), QStringLiteral("Error creating company:"));
}

QCoro::Task<void> SignInServices::createUser(std::shared_ptr<User> user)
{
    return addLogged(box(QStringLiteral("userBox")), std::move(user), QStringLiteral("Error creating user:"));
}

QCoro::Task<void> SignInServices::createSite(std::shared_ptr<Site> site)
{
    // Replaces any createdAt from the answer with the local time of storing, before the record is
    // added.
    site->createdAt = QDateTime::currentDateTime();
    return addLogged(box(QStringLiteral("siteBox")), std::move(site), QStringLiteral("Error creating site:"));
}

QCoro::Task<void> SignInServices::fetchCompanyCheckSum()
{
    logNotWired("company checksum");
    co_return;
}

QCoro::Task<void> SignInServices::fetchSiteCheckSum()
{
    logNotWired("site checksum");
    co_return;
}

QCoro::Task<void> SignInServices::fetchUpsertRoles()
{
    logNotWired("roles");
    co_return;
}

QCoro::Task<void> SignInServices::fetchUpsertPermissions()
{
    logNotWired("permissions");
    co_return;
}

QCoro::Task<void> SignInServices::fetchUpsertUserPermissions(QString)
{
    logNotWired("user permissions");
    co_return;
}

QCoro::Task<void> SignInServices::checkConnection(ConnectionCheckMode)
{
    co_return;
}

QCoro::Task<void> SignInServices::uploadPass()
{
    co_return;
}

std::shared_ptr<SignInServices> SignInServices::create()
{
    // The factory runs at every call, so whether runs share services is its choice.
    if (factory())
        return factory()();
    return std::make_shared<SignInServices>();
}

void SignInServices::setFactory(Factory installed)
{
    // Installing an empty factory brings the defaults back.
    factory() = std::move(installed);
}
