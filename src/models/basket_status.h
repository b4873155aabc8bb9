#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

// What a basket's stored `status` code means. The codes are what the store and the backend hold.
enum class BasketStatus : qint64 {
    // Given by no part of the till but found on old records: the upload and the clean-up treat it
    // as an open basket.
    none = 0,
    open = 1,
    parked = 2,
    // A completed sale; a refund is one whose totals are negative.
    sale = 3,
    voided = 4,
    accountPayment = 5,
    pettyCash = 6,
};

// A stored code against a status: basket.status == BasketStatus::open. An empty code equals no
// status, not even none.
constexpr bool operator==(qint64 code, BasketStatus status)
{
    return code == qint64(status);
}

// Where a status is named: the sales table calls a completed sale "Sale", the sale detail
// "Complete", and the cash-up's tender list has words of its own.
enum class StatusDisplay { salesTable, saleDetail, cashUpTenders };

// The word for a status code. An unknown code reads "Basket"; an absent one "Basket", but "Sale" in
// the cash-up's tender list, whose tenders belong to completed sales.
QString basketStatusName(std::optional<qint64> status, StatusDisplay display);
// The badge colour of a status code (0xAARRGGBB); black for an absent or unknown one.
quint32 basketStatusColor(std::optional<qint64> status);
