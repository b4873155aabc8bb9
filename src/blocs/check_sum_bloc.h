#pragma once

#include "blocs/bloc.h"
#include "models/check_sum.h"

#include <QDateTime>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class Box;
class CheckSum;
class PerformanceHttpClient;

// The fields updateCheckSum may move on; each one given and not empty replaces the stored one.
// `roles` and `id` are not among them, and nothing here can empty a field.
struct CheckSumUpdate
{
    std::optional<QString> cguid {};
    std::optional<QString> sguid {};
    QDateTime products {};
    QDateTime sites {};
    QDateTime community {};
    QDateTime users {};
    QDateTime categories {};
    QDateTime brands {};
    QDateTime tenderTypes {};
    QDateTime baskets {};
    QDateTime tags {};
    QDateTime attributes {};
    QDateTime cashups {};
    QDateTime images {};
    QDateTime movements {};
    QDateTime stocktakes {};
    QDateTime supplierOrders {};
    QDateTime userPermissions {};
    QDateTime variants {};
    QDateTime tenders {};
    QDateTime attributeLines {};
    QDateTime onhand {};
};

// The backend's last-change stamps per company and site, which the downloads compare and move on.
class CheckSumBloc : public Bloc
{
    Q_OBJECT

public:
    explicit CheckSumBloc(QObject* parent = nullptr);
    ~CheckSumBloc() override;

    Box* checkSumBox() const { return m_checkSumBox; }

    QCoro::Task<void> createCheckSum(std::shared_ptr<CheckSum> checkSum);
    // Pass the update as a local variable: braced lists inside co_await trip GCC 12.
    QCoro::Task<void> updateCheckSum(std::shared_ptr<CheckSum> checkSum, CheckSumUpdate update);
    // The same rule for the stamps a download names by member: each one the downloaded record
    // holds replaces the local one, `cguid` and `sguid` only when asked. `roles` is never taken.
    QCoro::Task<void> updateCheckSumStamps(std::shared_ptr<CheckSum> checkSum, std::shared_ptr<CheckSum> downloaded,
        std::vector<QDateTime CheckSumFields::*> stamps, bool takeCguid, bool takeSguid);
    // Drops the site half (`sguid` and the seven site stamps); saves, notifies.
    QCoro::Task<void> logoutSiteCheckSum(std::shared_ptr<CheckSum> checkSum);
    // POST "/checksums" with the site stamps; true when the backend accepted it.
    QCoro::Task<bool> insertSiteCheckSumConveyan(std::shared_ptr<CheckSum> checkSum);

private:
    void _init();

    Box* m_checkSumBox = nullptr;
    std::unique_ptr<PerformanceHttpClient> m_client;
};
