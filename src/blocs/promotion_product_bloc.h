#pragma once

#include "backend/form_encoding.h"
#include "backend/http_client.h"
#include "backend/write_through.h"
#include "blocs/bloc.h"
#include "models/promotion_product.h"

#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

// The override rows of the promotions: one product of a promotion with its own percentage.
class PromotionProductBloc : public Bloc
{
    Q_OBJECT

public:
    explicit PromotionProductBloc(QObject* parent = nullptr);
    ~PromotionProductBloc() override;

    Box* promotionProductBox() const { return m_box; }
    // The rows of one promotion, in box order.
    std::vector<std::shared_ptr<PromotionProduct>> rowsOf(const QString& promotionGuid) const;
    std::shared_ptr<PromotionProduct> rowOf(const QString& promotionGuid, const QString& productGuid) const;
    // The key downloads match rows by: the promotion and the product together.
    static QString matchKey(const PromotionProduct& row);

    QCoro::Task<void> createPromotionProduct(std::shared_ptr<PromotionProduct> row);
    QCoro::Task<void> deletePromotionProduct(std::shared_ptr<PromotionProduct> row);
    // The editor's removal of an override row: one the backend never had goes at once; any other
    // is marked (out of rowsOf, kept through downloads) and its DELETE sent, and leaves the box
    // when the backend confirms it. Returns whether the backend heard of it.
    QCoro::Task<bool> removeOverrideRow(std::shared_ptr<PromotionProduct> row);
    // Sends the DELETE of every row still marked; run before each download of the rows.
    QCoro::Task<void> retryPendingRowDeletes();
    // Takes out every row of a promotion that is leaving the store.
    void removeRowsOf(const QString& promotionGuid);
    // A row's edit in the override table: updatedAt now, isSynced cleared, saved locally.
    void touchRow(const std::shared_ptr<PromotionProduct>& row);
    // Sends the PATCH of every row the backend holds that was edited here since, but for the rows
    // of a promotion still open in its editor; run before each download of the rows.
    QCoro::Task<void> sendPendingRowChanges(std::function<bool(const QString& promotionGuid)> promotionIsOpen);

    static FormFields rowForm(const PromotionProduct& row);
    QCoro::Task<WriteResult> insertPromotionProductConveyan(std::shared_ptr<PromotionProduct> row);
    QCoro::Task<WriteResult> updatePromotionProductConveyan(std::shared_ptr<PromotionProduct> row);
    QCoro::Task<void> updatePromotionProductSync(std::shared_ptr<PromotionProduct> row);
    QCoro::Task<WriteResult> deletePromotionProductConveyan(std::shared_ptr<PromotionProduct> row);

    QCoro::Task<void> createPromotionProductFromDB(std::shared_ptr<PromotionProduct> row);
    QCoro::Task<void> updatePromotionProductFromDB(
        std::shared_ptr<PromotionProduct> local, const PromotionProduct& downloaded);

private:
    std::unique_ptr<PerformanceHttpClient> m_client;
    Box* m_box;
};
