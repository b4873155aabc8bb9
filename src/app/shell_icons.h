#pragma once

#include <QColor>
#include <QPixmap>

// The icons of the navigation bars and the pending-uploads screen that the kit does not draw.
enum class ShellIcon {
    noSignal,
    cloudDownload,
    cloud,
    cloudUpload,
    checkCircle,
    chat,
    headset,
    signOut,
    reload,
    store,
    settings,
    shopFront,
    moneyBox,
    package,
    person,
    barChart,
};

namespace ShellIcons {
QPixmap pixmap(ShellIcon icon, const QColor& color, int size, qreal devicePixelRatio = 2.0);
}
