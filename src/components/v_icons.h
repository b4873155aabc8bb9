/*
 * Names the icons that can be drawn and declares the two ways to get one, as a single pixmap or as
 * a QIcon for widgets that take one.
 */
#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>

// The kit's outline icons, drawn from vector paths so they stay sharp at every size and colour.
enum class VIcon {
    chevronLeft,
    chevronDown,
    menu,
    close,
    arrowBack,
    search,
    calendar,
    plus,
    minus,
    warning,
    doubleCheck,
    bookmark,
    refresh,
    mapPin,
    eye,
    eyeOff,
    moreVertical,
    user,
    store,
    edit,
    trash,
    print,
    settings,
    banknote,
    percent,
    tag,
    note,
    ticket,
    drawer,
    history,
    basket,
    chevronUp,
    archive,
    check,
    chevronRight,
    image,
    users,
    upload,
    download,
    fileText,
    heart,
    package,
    layers,
    grid,
    mail,
    chefHat,
    refund,
    cart,
    cloudUpload,
    moreHorizontal,
    circle,
    circleCheck,
    handCoins,
    receipt,
};

namespace VIcons {
// `size` is the side in logical pixels, while `strokeWidth` counts in units of the 24 by 24
// drawing grid, so lines grow with the icon.
QPixmap pixmap(VIcon icon, const QColor& color, int size, qreal strokeWidth = 2.0, qreal devicePixelRatio = 2.0);
QIcon icon(VIcon icon, const QColor& color, int size = 20, qreal strokeWidth = 2.0);
} // namespace VIcons
