#pragma once

#include "components/v_button_base.h"

struct VButtonIconOptions
{
    std::optional<QColor> backgroundColor;
    std::optional<bool> enabled;
    std::optional<QColor> iconColor;
    int iconSize = 20;

    static VButtonIconOptions plain(const QColor& iconColor, int iconSize)
    {
        VButtonIconOptions options;
        options.backgroundColor = QColor(Qt::transparent);
        options.iconColor = iconColor;
        options.iconSize = iconSize;
        return options;
    }
};

// Square icon button; when disabled it is grey and ignores presses.
class VButtonIcon : public VButtonBase
{
    Q_OBJECT

public:
    using Options = VButtonIconOptions;

    VButtonIcon(VIcon icon, std::function<void()> onPressed, const Options& options = {}, QWidget* parent = nullptr);
};

// The back and forward arrows of a list's pager: an arrow that cannot move fades instead of
// turning into a grey box.
void setPagerArrows(VButtonIcon* back, bool canGoBack, VButtonIcon* forward, bool canGoForward);
