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
    // Empties both holders, fills each with the panel `build(holder, inOverlay)` makes (the overlay's
    // is the one that slides in below the breakpoint) and shows the bar as `place` does.
    void refill(
        const std::function<QWidget*(QWidget* holder, bool inOverlay)>& build, int windowWidth, bool open) const;
    // The dimming layer covers the host and the overlay takes its height, after the host is resized.
    void fitToHost() const;

    // The half-transparent black layer over the content; a tap on it runs `onTap`.
    static QWidget* dimLayer(std::function<void()> onTap, QWidget* parent);
    // The bar's panel: the surface colour with a line at its right edge.
    static QWidget* panel(QWidget* parent);
};
