#pragma once

#include "components/v_button_base.h"

struct VBackIconOptions
{
    VIcon iconData = VIcon::chevronLeft;
    int iconSize = 30;
};

// Transparent icon button for back, menu and close; always enabled.
class VBackIcon : public VButtonBase
{
    Q_OBJECT

public:
    using Options = VBackIconOptions;

    explicit VBackIcon(std::function<void()> onPressed, const Options& options = {}, QWidget* parent = nullptr);

private:
    void restyle();
};
