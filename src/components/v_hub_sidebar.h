#pragma once

#include <functional>

class QWidget;

// The side bar of a hub screen (Inventory, Cash Up, Reports): docked beside the content on wide
// windows, shown or hidden at the breakpoint itself, and sliding in over a dimming layer below it.
struct VHubSidebar
{
    QWidget* host = nullptr;
    QWidget* docked = nullptr;
    QWidget* layer = nullptr;
    QWidget* overlay = nullptr;
    int breakWidth = 1200;
    int overlayWidth = 380;
    int slideMs = 300;

    // Shows the bar as the window's width and `open` ask.
    void place(int windowWidth, bool open) const;
    // Empties both holders before their panels are built again.
    void clear() const;

    // The half-transparent black layer over the content; a tap on it runs `onTap`.
    static QWidget* dimLayer(std::function<void()> onTap, QWidget* parent);
    // The bar's panel: the surface colour with a line at its right edge.
    static QWidget* panel(QWidget* parent);
};
