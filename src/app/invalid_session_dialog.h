#pragma once

class QWidget;

// "Invalid Session" over the whole window: a rejected session admits only signing out. A tap
// outside does not close it; "Sign Out" leads to "/sign-out".
class InvalidSessionDialog
{
public:
    // Shows it over the window of `over` and returns at once; one at a time per window.
    static void show(QWidget* over);
};
