#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

class Basket;

// What a basket's status means.
enum class BasketStatus : qint64 {
    open = 1,
    parked = 2,
    sale = 3,
    voided = 4,
    accountPayment = 5,
    pettyCash = 6,
};

// A status badge: its word and its colour (0xAARRGGBB), used for the badge's text and border.
struct StatusInfo
{
    QString label;
    quint32 color = 0xFF000000;
};

// Where the badge is shown: the sales table calls a completed sale "Sale", the sale detail
// "Complete".
enum class StatusDisplay { salesTable, saleDetail };

// The badge of a status code; an absent or unknown code reads "Basket" in black.
StatusInfo statusInfoForCode(std::optional<qint64> status, StatusDisplay display);
// The badge of a basket: a completed basket whose excl is below 0 is a "Refund", in orange.
StatusInfo statusInfoFor(const Basket& basket, StatusDisplay display);
