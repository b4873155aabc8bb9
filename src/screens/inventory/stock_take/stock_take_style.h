#pragma once

#include "components/v_palette.h"

#include <QColor>
#include <QDateTime>
#include <QString>
#include <optional>

class QLabel;
class QWidget;

// The breakpoints, timings and shared looks of the stock-take screens.
namespace StockTakeScreens {

inline constexpr int linesPerPage = 10;
inline constexpr int takesPerPage = 50;
inline constexpr int searchDebounceMs = 300;
inline constexpr int initialLoadMs = 300;
// A keyboard-wedge scanner types each character within this long of the one before; a person's
// keys come further apart.
inline constexpr int wedgeKeyGapMs = 35;
// The counting screen's four text actions need this much width; below it, three icon buttons.
inline constexpr int wideActionsFrom = 960;
inline constexpr int sideMenuMaxWidth = 1200;
inline constexpr int compactBelow = 580;
inline constexpr int historyTypeColumnsFrom = 600;
inline constexpr int historyFiguresFrom = 1200;
inline constexpr int startModalWidth = 700;
inline constexpr int dateRangeWidth = 250;
// Windows narrower than this stack the type cards and the pickers.
inline constexpr int startModalStackBelow = 700;
inline constexpr int refreshDelayMs = 2000;
inline constexpr int refillDelayMs = 1000;

inline QColor orange()
{
    return QColor(0xFB, 0x8C, 0x00);
}
inline QColor deepOrange()
{
    return QColor(0xF4, 0x51, 0x1E);
}
inline QColor blue()
{
    return QColor(0x1E, 0x88, 0xE5);
}
inline QColor green()
{
    return QColor(0x43, 0xA0, 0x47);
}

// The status badge of a take: 0 "In Progress", 2 "Paused", anything else "Complete".
QString statusLabel(const std::optional<qint64>& status);
QColor statusColor(const std::optional<qint64>& status);
QString typeLabel(const std::optional<qint64>& type);
// "2025-03-31 at 14:05:09"; empty for no date.
QString dateText(const QDateTime& at);
// The shortest text that reads back the same, always with a point: 5 as "5.0".
QString quantityText(const std::optional<double>& value);
QString twoDecimals(const std::optional<double>& value);

// A label in the theme's text colour, faded by `opacity`.
QLabel* label(const QString& text, int size, int weight, QWidget* parent, qreal opacity = 1.0);
// The product's 40 by 40 tile and name, as the count and detail tables show them.
QWidget* productCell(const QString& productGuid, const QString& extraLines, QWidget* parent);

} // namespace StockTakeScreens
