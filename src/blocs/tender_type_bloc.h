#pragma once

#include "backend/form_encoding.h"
#include "backend/http_client.h"
#include "blocs/bloc.h"
#include "models/tender_type.h"

#include <memory>
#include <qcoro/qcorotask.h>

// The company's payment methods ("tenderTypeBox"): the four built-in ones (Cash, Card, Account and
// the card terminal's PAX), custom ones, the writers of the full-list download and the
// write-through to "/tender_types". The download makes the backend's list authoritative.
class TenderTypeBloc : public Bloc
{
    Q_OBJECT

public:
    explicit TenderTypeBloc(QObject* parent = nullptr);
    ~TenderTypeBloc() override;

    Box* tenderTypeBox() const { return m_tenderTypeBox; }

    // A built-in method: exactly (0, "Cash"), (1, "Card"), (2, "Account") or (13, "PAX").
    static bool isBuiltIn(const TenderType& method);
    // A name a custom method may not take: the built-in names and their lower-case forms.
    static bool isReservedName(const QString& trimmedName);
    std::vector<std::shared_ptr<TenderType>> builtIns() const;
    std::vector<std::shared_ptr<TenderType>> customs() const;

    QCoro::Task<std::shared_ptr<TenderType>> createCashTenderType();
    QCoro::Task<std::shared_ptr<TenderType>> createCardTenderType();
    QCoro::Task<std::shared_ptr<TenderType>> createAccountTenderType();
    QCoro::Task<std::shared_ptr<TenderType>> createEftTenderType();
    // The built-in method of that category (cash, card, account or pax); null for any other.
    QCoro::Task<std::shared_ptr<TenderType>> createBuiltIn(TenderTypeEnum category);
    QCoro::Task<std::shared_ptr<TenderType>> createCustomTenderType(QString name, int category, int index);

    // The form of a POST or PATCH; raises for a record without a category.
    static FormFields tenderTypeForm(const TenderType& method, bool accountCategory = false);
    // Each waits for the reply and logs it; a status above 299 is only logged, a request that gets
    // no answer raises.
    QCoro::Task<void> insertTenderTypeConveyan(std::shared_ptr<TenderType> method);
    QCoro::Task<void> insertAccountTenderTypeConveyan(std::shared_ptr<TenderType> method);
    QCoro::Task<void> updateTenderTypeConveyan(std::shared_ptr<TenderType> method);
    QCoro::Task<void> deleteTenderTypeConveyan(std::shared_ptr<TenderType> method);

    // The download's writers; neither notifies.
    QCoro::Task<void> createTenderType(std::shared_ptr<TenderType> method);
    QCoro::Task<void> updateTenderType(qint64 category, qint64 index, QString name, std::shared_ptr<TenderType> method);

private:
    QCoro::Task<std::shared_ptr<TenderType>> create(
        QString name, qint64 category, qint64 index, QString event, QString failure, int post, bool custom);
    QCoro::Task<void> send(int verb, FormFields form);

    std::unique_ptr<PerformanceHttpClient> m_client;
    Box* m_tenderTypeBox;
    Box* m_companyBox;
};
