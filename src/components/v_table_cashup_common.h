#pragma once

#include <QColor>
#include <QLabel>
#include <QString>

class VTable;

// What the cash-up tables and screens share: the breakpoints, page sizes, the colour of a
// difference by its sign, and their text cells.
namespace CashUpKit {

inline constexpr int sidebarBreak = 1200; // the side bar stands inline above this width
inline constexpr int stackBreak = 960; // "Completed By" and "Date" side by side from here
inline constexpr int compactBreak = 580; // tables fold their number columns below this width
inline constexpr int cashUpsPerPage = 50;
inline constexpr int tendersPerPage = 20;
inline constexpr int sidebarWidth = 350;
inline constexpr int overlaySidebarWidth = 380;
inline constexpr int sidebarSlideMs = 300;
inline constexpr int filterPauseMs = 300;
inline constexpr int paymentMethodsToastMs = 15'000;

inline QColor orange()
{
    return QColor(0xFF, 0x98, 0x00);
}
inline QColor deepOrange()
{
    return QColor(0xFF, 0x57, 0x22);
}
inline QColor green()
{
    return QColor(0x4C, 0xAF, 0x50);
}
// Above 0 orange, exactly 0 green, below 0 deep orange.
QColor signColor(qint64 cents);
// Two decimals.
QString amountText(qint64 cents);

// Labels take their colour from their palette, not from a style sheet of their own: a page of them
// is then laid out and painted without a style per label.
QLabel* text(const QString& text, QWidget* parent, int size = 14, int weight = 400, QColor color = {});
void setTextColor(QLabel* label, const QColor& color);
// A rounded badge: a grey fill, or the colour's border and text.
QLabel* badge(const QString& text, QWidget* parent, QColor color = {});
// Whether the window the widget is in is narrower than the compact break.
bool isCompact(const QWidget* widget);
int windowWidth(const QWidget* widget);
// Makes the table as tall as its rows, for tables inside a scrolling page.
void fitToRows(VTable* table);

} // namespace CashUpKit
