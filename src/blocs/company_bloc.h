#pragma once

#include "backend/form_encoding.h"
#include "blocs/bloc.h"

#include <memory>
#include <qcoro/qcorotask.h>

class Box;
class Company;
class PerformanceHttpClient;

// The tenant: the companies of the sign-in answer and the write-through of the signed-in one.
class CompanyBloc : public Bloc
{
    Q_OBJECT

public:
    explicit CompanyBloc(QObject* parent = nullptr);
    ~CompanyBloc() override;

    Box* companyBox() const { return m_companyBox; }

    // Adds the record unchanged.
    QCoro::Task<void> createCompany(std::shared_ptr<Company> company);
    // PATCH "/companies". True when the backend accepted it. Until it has accepted the version
    // sent, the company is marked as pending and the upload pass sends it again.
    QCoro::Task<bool> updateCompanyConveyan(std::shared_ptr<Company> company);
    // The upload pass: every company with a change the backend has not taken; how many went.
    QCoro::Task<int> resendPendingCompanies();

private:
    void _init();
    static FormFields companyForm(const Company& company);

    Box* m_companyBox = nullptr;
    std::unique_ptr<PerformanceHttpClient> m_client;
};
