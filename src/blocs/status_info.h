#pragma once

#include "models/basket_status.h"

#include <QString>
#include <QtGlobal>
#include <optional>

class Basket;

// A status badge: its word and its colour (0xAARRGGBB), used for the badge's text and border.
struct StatusInfo
{
    QString label;
    quint32 color = 0xFF000000;
};

// The badge of a status code; an absent or unknown code reads "Basket" in black.
StatusInfo statusInfoForCode(std::optional<qint64> status, StatusDisplay display);
// The badge of a basket: a completed basket whose excl is below 0 is a "Refund", in orange.
StatusInfo statusInfoFor(const Basket& basket, StatusDisplay display);
