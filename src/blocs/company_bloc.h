#pragma once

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
    // PATCH "/companies". True when the backend accepted it; companies are not uploaded again
    // later, so the caller tells the user when this is false.
    QCoro::Task<bool> updateCompanyConveyan(std::shared_ptr<Company> company);

private:
    void _init();

    Box* m_companyBox = nullptr;
    std::unique_ptr<PerformanceHttpClient> m_client;
};
