/*
 * Builds and moves a hub's side bar, which exists twice: one panel in the docked holder and one in
 * the overlay that slides over a dimmed host. `refill` empties both holders, has the caller build
 * a panel for each and ends in `place`, which picks what to show from the window's width and
 * starts or turns round the slide. The running slide is kept as a named child of the overlay, so
 * the next call to `place` finds it without a field here.
 */
#include "components/v_hub_sidebar.h"

#include "components/v_palette.h"

#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWidget>
#include <algorithm>

namespace {

class DimLayer : public QWidget
{
public:
    DimLayer(std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("sidebarLayer"));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor(0, 0, 0, 128));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

class Panel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const VColorRoles& roles = VPalette::roles();
        painter.fillRect(rect(), roles.surface);
        painter.setPen(QPen(roles.tertiary, 1));
        painter.drawLine(rect().topRight(), rect().bottomRight());
    }
};

} // namespace

QWidget* VHubSidebar::dimLayer(std::function<void()> onTap, QWidget* parent)
{
    return new DimLayer(std::move(onTap), parent);
}

QWidget* VHubSidebar::panel(QWidget* parent)
{
    auto* panel = new Panel(parent);
    panel->setObjectName(QStringLiteral("sidebarPanel"));
    return panel;
}

void VHubSidebar::place(int windowWidth, bool open) const
{
    if (windowWidth >= breakWidth) {
        // With a `breakWidth` of 1200, a window of 1201 shows the docked bar whatever `open` says,
        // 1200 follows `open`, and 1199 goes on to the overlay below.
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
    // One slide at a time: a new one starts from wherever the last one left the bar.
    auto* running = overlay->findChild<QPropertyAnimation*>(QStringLiteral("sidebarSlide"), Qt::FindDirectChildrenOnly);
    // The end point tells the direction: a closing slide ends at minus the panel's width, an
    // opening one at 0.
    const bool closing = running && running->endValue().toPoint().x() < 0;
    if (!open) {
        if (!overlay->isVisible() || closing)
            return;
    } else {
        // A slide can still be running after a wide window hid the overlay, so an opening one
        // counts only while the overlay is visible.
        if (running && !closing && overlay->isVisible())
            return;
        if (!overlay->isVisible())
            overlay->move(-panelWidth, 0);
        overlay->show();
        overlay->raise();
    }
    if (running) {
        // The stopped slide is deleted later, by the event loop, so it loses its name first;
        // otherwise the next lookup could find it. Stopped short of its end it emits no
        // `finished`, so a closing slide that is turned round does not hide the bar.
        running->setObjectName(QString());
        running->stop();
    }
    // It leaves as it came: over the same time and curve, then hides.
    auto* slide = new QPropertyAnimation(overlay, "pos", overlay);
    slide->setObjectName(QStringLiteral("sidebarSlide"));
    slide->setDuration(slideMs);
    slide->setEasingCurve(QEasingCurve::OutCubic);
    slide->setStartValue(overlay->pos());
    slide->setEndValue(QPoint(open ? 0 : -panelWidth, 0));
    if (!open)
        QObject::connect(slide, &QPropertyAnimation::finished, overlay, &QWidget::hide);
    slide->start(QAbstractAnimation::DeleteWhenStopped);
}

void VHubSidebar::clear() const
{
    for (QWidget* holder : {docked, overlay}) {
        QLayout* layout = holder->layout();
        while (QLayoutItem* item = layout->takeAt(0)) {
            // Taking an item out of a layout leaves its widget alive. Deletion waits for the event
            // loop, so a panel whose own click led here outlives that handler.
            if (QWidget* widget = item->widget())
                widget->deleteLater();
            delete item;
        }
    }
}

void VHubSidebar::refill(
    const std::function<QWidget*(QWidget* holder, bool inOverlay)>& build, int windowWidth, bool open) const
{
    clear();
    docked->layout()->addWidget(build(docked, false));
    overlay->layout()->addWidget(build(overlay, windowWidth < breakWidth));
    place(windowWidth, open);
}

void VHubSidebar::fitToHost() const
{
    layer->setGeometry(host->rect());
    overlay->resize(overlay->width(), host->height());
}
