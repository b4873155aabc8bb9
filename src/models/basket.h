#pragma once

#include "models/record_adapter.h"
#include "models/record_fields.h"
#include "store/record.h"

// The constructor's named parameters of Basket: Basket({.guid = "...", .status = 1}).
struct BasketFields
{
    std::optional<qint64> id {};
    std::optional<QString> guid {};
    std::optional<QString> sguid {};
    // 1 open, 2 parked, 3 completed sale or refund, 4 voided, 5 account payment, 6 petty-cash payout.
    std::optional<qint64> status {};
    std::optional<QString> documentNumber {};
    std::optional<double> excl {};
    std::optional<double> vat {};
    // excl + vat - discount + tip; negative on a refund.
    std::optional<double> incl {};
    std::optional<double> tenderTotal {};
    // incl - tenderTotal: negative by the change handed out.
    std::optional<double> tenderChange {};
    std::optional<QString> deviceGuid {};
    std::optional<QString> lat {};
    std::optional<QString> long_ {};
    std::optional<QString> customerTaxNumber {};
    std::optional<qint64> lineQty {};
    std::optional<QString> note {};
    std::optional<QString> communityGuid {};
    std::optional<QString> cashierGuid {};
    std::optional<qint64> ecommerce {};
    // Empty while the backend does not have the basket.
    QDateTime createdAt {};
    QDateTime updatedAt {};
    QDateTime deletedAt {};
    std::optional<QString> tillGuid {};
    std::optional<double> discount {};
    std::optional<double> discountPercentage {};
    std::optional<double> tip {};
    std::optional<double> tipPercentage {};
    // Set on a refund: the guid of the sale it refunds.
    std::optional<QString> originalGuid {};
    std::optional<QString> coupon {};
};

// The header of one till document: an open or parked basket, a sale, a refund, a void, an account
// payment or a payout. Its lines and tenders point to it by guid.
class Basket : public StoreObject, public BasketFields, public RecordJson<Basket>
{
public:
    explicit Basket(BasketFields fields = {})
        : BasketFields(std::move(fields))
    { }

    bool isSynced = false;
    bool isUploaded = false;

    static const FieldTable<Basket>& fields();
};

TUVANE_RECORD_ADAPTER(Basket, 9)
