#pragma once

#include "backend/form_encoding.h"
#include "backend/http_client.h"
#include "backend/write_through.h"
#include "blocs/bloc.h"
#include "blocs/indexed_box.h"
#include "models/promotion.h"

#include <QStringList>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

// The company's promotions. The backend evaluates them; the till asks it for a product's
// discount through getPromotionDiscount. Promotions are written through by the editor's Save;
// an edit the backend never took is sent again before the next download of the promotions.
class PromotionBloc : public Bloc
{
    Q_OBJECT

public:
    explicit PromotionBloc(QObject* parent = nullptr);
    ~PromotionBloc() override;

    Box* promotionBox() const { return m_promotions.box(); }
    std::shared_ptr<Promotion> promotionByGuid(const std::optional<QString>& guid) const;
    // Every promotion that is not waiting for its delete, in box order.
    std::vector<std::shared_ptr<Promotion>> promotions() const;
    // Whether the till's promotion step asks the backend at all.
    bool hasPromotions() const;

    // A promotion the backend holds (Print, Delete, "Update Promotion").
    static bool isSaved(const Promotion& promotion);
    // Save was pressed but the backend never took it: kept locally, Cancel does not drop it.
    static bool isKeptUnsent(const Promotion& promotion);

    QCoro::Task<std::shared_ptr<Promotion>> createAndRetrievePromotion();
    QCoro::Task<void> updatePromotionSites(std::shared_ptr<Promotion> promotion, QStringList siteGuids);
    QCoro::Task<void> updatePromotionCustomers(std::shared_ptr<Promotion> promotion, QStringList customerGuids);
    // The editor's touch after each edit: updatedAt now, isSynced cleared, saved locally, nothing sent.
    void touchPromotion(const std::shared_ptr<Promotion>& promotion);
    // A promotion the backend holds, edited here since it last took it.
    static bool hasUnsentChange(const Promotion& promotion);
    // Sends the PATCH of every such promotion that no editor has open; run before each download.
    QCoro::Task<void> sendPendingChanges();

    static FormFields promotionForm(const Promotion& promotion);
    // POST or PATCH "/promotions"; the result says whether the backend took it.
    QCoro::Task<WriteResult> insertPromotionConveyan(std::shared_ptr<Promotion> promotion);
    QCoro::Task<WriteResult> updatePromotionConveyan(std::shared_ptr<Promotion> promotion);
    QCoro::Task<void> updatePromotionSync(std::shared_ptr<Promotion> promotion);
    QCoro::Task<WriteResult> deletePromotionConveyan(std::shared_ptr<Promotion> promotion);

    // The editor's delete: the promotion is marked deleted locally first, then the DELETE goes;
    // once the backend confirms, the record and its override rows leave the store. A DELETE that
    // fails is tried again by retryPendingDeletes.
    QCoro::Task<void> deletePromotion(std::shared_ptr<Promotion> promotion);
    // The editor's Cancel on a promotion that was never saved: removed with its override rows.
    QCoro::Task<void> discardPromotion(std::shared_ptr<Promotion> promotion);
    // Sends the DELETE of every promotion still marked deleted; run before each download.
    QCoro::Task<void> retryPendingDeletes();
    // Marks a Save that the backend refused or never received, so that Cancel keeps it.
    void markKeptUnsent(const std::shared_ptr<Promotion>& promotion);

    QCoro::Task<void> createPromotionFromDB(std::shared_ptr<Promotion> promotion);
    QCoro::Task<void> updatePromotionFromDB(std::shared_ptr<Promotion> local, const Promotion& downloaded);

    // The backend's discount in percent for one product at the signed-in site, for the coupon
    // and customer given ("null" when the basket has none): 0 when no promotion applies, empty
    // when the lookup failed.
    static QCoro::Task<std::optional<double>> lookUpPromotionDiscount(
        QString couponCode, QString internalLink, QString productGuid);
    // The name of the promotion the last lookup for these three answered with; empty when it
    // answered none (or has not been asked).
    static QString lastPromotionName(
        const QString& couponCode, const QString& internalLink, const QString& productGuid);
    // The same, with a failure counted as no discount.
    QCoro::Task<double> getPromotionDiscount(QString couponCode, QString internalLink, QString productGuid);
    // The discount of one reply of "/apply-promotions" for the product; empty when the reply is
    // no answer at all (not an object).
    static std::optional<double> discountFromReply(const QByteArray& body, const QString& productGuid);

private:
    void removeLocally(const std::shared_ptr<Promotion>& promotion);

    std::unique_ptr<PerformanceHttpClient> m_client;
    IndexedBox<Promotion> m_promotions; // guid
};

class PromotionProduct;

// The editor's sentence about a promotion with its current values and override rows; `couponText`
// is the coupon field's text (the sentence follows the field, not the stored code).
QString promotionSummary(
    const Promotion& promotion, const std::vector<std::shared_ptr<PromotionProduct>>& rows, const QString& couponText);
// A percentage without a trailing point and zeros: 10.0 gives "10", 12.50 "12.5".
QString shortPercentText(double value);
// A decimal as the editor's fields show it: always with a fraction part ("10.0").
QString decimalText(double value);
// The override table's arithmetic: the price after the percentage (empty when it is not above 0),
// and the percentage a typed price means, limited to 0..100 (0 without a selling price).
std::optional<double> discountedPrice(std::optional<double> sell, std::optional<double> percentage);
double calculateDiscountPercentage(double sell, double price);
