#pragma once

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
};
