#include "components/v_hub_sidebar.h"

#include <QLayout>
#include <QPropertyAnimation>
#include <QWidget>
#include <algorithm>

void VHubSidebar::place(int windowWidth, bool open) const
{
    if (windowWidth >= breakWidth) {
        docked->setVisible(windowWidth > breakWidth || open);
        layer->hide();
        overlay->hide();
        return;
    }
    docked->hide();
    layer->setGeometry(host->rect());
    layer->setVisible(open);
    layer->raise();
    const int panelWidth = std::min(overlayWidth, host->width());
    overlay->resize(panelWidth, host->height());
    if (!open) {
        overlay->hide();
        return;
    }
    overlay->show();
    overlay->raise();
    auto* slide = new QPropertyAnimation(overlay, "pos", overlay);
    slide->setDuration(slideMs);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(QPoint(-panelWidth, 0));
    slide->setEndValue(QPoint(0, 0));
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void VHubSidebar::clear() const
{
    for (QWidget* holder : {docked, overlay}) {
        QLayout* layout = holder->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            if (QWidget* widget = item->widget())
                widget->deleteLater();
            delete item;
        }
    }
}
