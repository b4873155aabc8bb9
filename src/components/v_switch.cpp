/*
 * Paints a checkable button as a sliding switch and passes user presses to a callback. The checked
 * state inherited from QAbstractButton is the only state, so painting and value() read the same
 * source.
 */
#include "components/v_switch.h"

#include "components/v_palette.h"

#include <QPainter>

// The button flips its state before emitting clicked, so the callback receives the new value. An
// empty callback is allowed.
VSwitch::VSwitch(bool value, std::function<void(bool)> onChanged, QWidget* parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setChecked(value);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
    // clicked carries only user presses, not the caller's own setValue.
    connect(this, &QAbstractButton::clicked, this, [onChanged = std::move(onChanged)](bool checked) {
        if (onChanged)
            onChanged(checked);
    });
}

void VSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    const QColor green = VKit::accent();
    const QColor grey = VKit::grey();
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal r = track.height() / 2;
    painter.setPen(QPen(on ? green : grey, 1.5));
    painter.setBrush(on ? green : VKit::withAlpha(grey, 0.2));
    painter.drawRoundedRect(track, r, r);
    // At 46 by 28 the track is 26 high, so the thumb is 18 across when on and 14 when off.
    const qreal thumb = on ? track.height() - 8 : track.height() - 12;
    // The thumb centre sits one track radius from its end: x is 14 when off and 32 when on.
    const qreal cx = on ? track.right() - r : track.left() + r;
    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? QColor(Qt::white) : grey);
    painter.drawEllipse(QPointF(cx, track.center().y()), thumb / 2, thumb / 2);
}
