#include "blocs/company_bloc.h"
#include "blocs/owner_guard.h"

#include "models/company.h"
#include "resources/utils/http_client.h"
#include "resources/utils/write_through.h"
#include "store/box.h"

CompanyBloc::CompanyBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
{
    _init();
}

CompanyBloc::~CompanyBloc() = default;

void CompanyBloc::_init()
{
    m_companyBox = bindBox(QStringLiteral("companyBox"));
    notify();
}

QCoro::Task<void> CompanyBloc::createCompany(std::shared_ptr<Company> company)
{
    try {
        m_companyBox->add(company);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating company: "), e);
    }
    co_return;
}

QCoro::Task<bool> CompanyBloc::updateCompanyConveyan(std::shared_ptr<Company> company)
{
    const OwnerGuard alive(this);
    const auto number = [](const std::optional<qint64>& value) {
        return value ? formValue(*value) : QStringLiteral("null");
    };
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), company->guid)
        .addOrNull(QStringLiteral("company"), company->name)
        .addOrNull(QStringLiteral("trading_as"), company->tradingAs)
        .addOrNull(QStringLiteral("country_code"), company->countryCode)
        .add(QStringLiteral("live"), number(company->live))
        .add(QStringLiteral("OnBoarded"), number(company->onBoarded));
    const WriteResult result = co_await writeThrough(*m_client, WriteVerb::patch, QStringLiteral("/companies"), form);
    if (!alive)
        co_return false;
    co_return result.succeeded;
}
