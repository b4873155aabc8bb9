/*
 * Keeps company records in their box and sends changes to the backend as a PATCH of a small form.
 * The pendingUpload mark ties the methods together: updateCompanyConveyan sets it before sending
 * and clears it once the backend took exactly what the record still holds, while
 * resendPendingCompanies walks the box and sends what is still marked. Both check after each wait
 * that the bloc still exists.
 */
#include "blocs/company_bloc.h"
#include "blocs/owner_guard.h"

#include "backend/http_client.h"
#include "backend/write_through.h"
#include "models/company.h"
#include "store/box.h"

#include <QPointer>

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
    // A failed add is logged and not passed on, so the awaiting caller sees a normal end.
    try {
        m_companyBox->add(company);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating company: "), e);
    }
    co_return;
}

// Its pairs also serve updateCompanyConveyan as the snapshot to compare with, so an edit during a
// request to a field left out here does not keep the mark.
FormFields CompanyBloc::companyForm(const Company& company)
{
    const auto number
        = [](const std::optional<qint64>& value) { return value ? formValue(*value) : QStringLiteral("null"); };
    FormFields form;
    form.addOrNull(QStringLiteral("guid"), company.guid)
        .addOrNull(QStringLiteral("company"), company.name)
        .addOrNull(QStringLiteral("trading_as"), company.tradingAs)
        .addOrNull(QStringLiteral("country_code"), company.countryCode)
        .add(QStringLiteral("live"), number(company.live))
        .add(QStringLiteral("OnBoarded"), number(company.onBoarded));
    return form;
}

QCoro::Task<bool> CompanyBloc::updateCompanyConveyan(std::shared_ptr<Company> company)
{
    const OwnerGuard alive(this);
    const FormFields form = companyForm(*company);
    const auto sent = form.pairs();
    // Marked before it goes: a till closed while the request is out still owes it.
    try {
        company->pendingUpload = true;
        if (company->isInBox())
            company->save();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating company: "), e);
    }
    const WriteResult result = co_await writeThrough(*m_client, WriteVerb::patch, QStringLiteral("/companies"), form);
    // No member may be used once the bloc has gone during the wait; the mark stays set for a later
    // pass.
    if (!alive)
        co_return false;
    // A change typed while the request was out goes with the next upload.
    if (result.succeeded && companyForm(*company).pairs() == sent) {
        try {
            company->pendingUpload = std::nullopt;
            if (company->isInBox())
                company->save();
        } catch (const std::exception& e) {
            logBlocError(QStringLiteral("Error updating company: "), e);
        }
    }
    co_return result.succeeded;
}

QCoro::Task<int> CompanyBloc::resendPendingCompanies()
{
    const OwnerGuard alive(this);
    int sent = 0;
    for (const auto& company : m_companyBox->valuesAs<Company>()) {
        // A marked record without a guid is passed over and keeps its mark.
        if (!company->pendingUpload.value_or(false) || !company->guid || company->guid->isEmpty())
            continue;
        if (co_await updateCompanyConveyan(company))
            ++sent;
        if (!alive)
            break;
    }
    co_return sent;
}
