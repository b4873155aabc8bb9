#include "screens/auth/app_sign_in_services.h"

#include "app/app_connection_context.h"
#include "blocs/company_bloc.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/user_bloc.h"
#include "sync/cloud_sync_utility.h"
#include "sync/retrieval_utility.h"

namespace {

// The health check of the sign-in flow, always followed by the loading screen's own: the upload
// pass is left to that one, which runs it behind the main screen.
class SignInConnection : public AppConnectionContext
{
public:
    using AppConnectionContext::AppConnectionContext;
    QCoro::Task<void> syncAllData() override { co_return; }
};

class AppSignInServices : public SignInServices
{
public:
    QCoro::Task<void> createCompany(std::shared_ptr<Company> company) override
    {
        return service<CompanyBloc>().createCompany(std::move(company));
    }
    QCoro::Task<void> createUser(std::shared_ptr<User> user) override
    {
        return service<UserBloc>().createUser(std::move(user));
    }
    QCoro::Task<void> createSite(std::shared_ptr<Site> site) override
    {
        return service<SiteBloc>().createSite(std::move(site));
    }
    QCoro::Task<void> fetchCompanyCheckSum() override { return m_retrieval.fetchCompanyCheckSum(*m_context); }
    QCoro::Task<void> fetchSiteCheckSum() override { return m_retrieval.fetchSiteCheckSum(*m_context); }
    QCoro::Task<void> fetchUpsertRoles() override { return m_retrieval.fetchUpsertRoles(*m_context); }
    QCoro::Task<void> fetchUpsertPermissions() override { return m_retrieval.fetchUpsertPermissions(*m_context); }
    QCoro::Task<void> fetchUpsertUserPermissions(QString userGuid) override
    {
        return m_retrieval.fetchUpsertUserPermissions(*m_context, std::move(userGuid));
    }
    QCoro::Task<void> checkConnection(ConnectionCheckMode mode) override
    {
        if (mode == ConnectionCheckMode::loading)
            return HttpUtility::checkConnection(std::make_shared<SignInConnection>(m_context), mode);
        return HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(m_context), mode);
    }
    // The pass may outlive these services (the flow's screen gone, a sign-out meanwhile): it holds
    // its own context and its own uploader, never this object's.
    QCoro::Task<void> uploadPass() override { return detachedPass(m_context); }

private:
    static QCoro::Task<void> detachedPass(std::shared_ptr<DetachedScreenContext> context)
    {
        CloudSyncUtility upload;
        co_await upload.syncAllData(*context);
    }

    // The flows run to their end after their screen has gone, so their downloads do not stop with it.
    std::shared_ptr<DetachedScreenContext> m_context = std::make_shared<DetachedScreenContext>();
    RetrievalUtility m_retrieval;
};

} // namespace

void installAppSignInServices()
{
    SignInServices::setFactory([] { return std::make_shared<AppSignInServices>(); });
}
