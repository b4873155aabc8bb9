#include "app/v_modal_layer.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QTimer>
#include <algorithm>

VModalLayer::VModalLayer(QWidget* anchor, QWidget* panel, const Options& options)
    : QWidget(anchor->window())
    , m_panel(panel)
    , m_options(options)
{
    setAttribute(Qt::WA_DeleteOnClose);
    panel->setParent(this);
    parentWidget()->installEventFilter(this);
    // Its texts are measured for good only once it is shown and styled (a reparented panel takes
    // its window's style when shown): it is placed again then, and whenever its layout changes.
    panel->installEventFilter(this);
    setGeometry(parentWidget()->rect());
    place();
    show();
    raise();
    panel->show();
    QTimer::singleShot(0, this, [this] { place(); });
    if (options.slideFromBottom) {
        const QPoint end = panel->pos();
        auto* slide = new QPropertyAnimation(panel, "pos", this);
        slide->setDuration(300);
        slide->setStartValue(QPoint(end.x(), height()));
        slide->setEndValue(end);
        slide->setEasingCurve(QEasingCurve::OutCubic);
        slide->start(QAbstractAnimation::DeleteWhenStopped);
    }
}

void VModalLayer::setPanelPosition(const QPoint& topLeft)
{
    m_position = topLeft;
    place();
}

void VModalLayer::close_()
{
    hide();
    emit closed();
    deleteLater();
}

void VModalLayer::place()
{
    if (!m_panel)
        return;
    m_panel->adjustSize();
    // adjustSize() takes a child's plain size hint, which is too short for wrapped text: a panel
    // of wrapping lines is as tall as its width needs.
    if (m_panel->hasHeightForWidth())
        m_panel->resize(m_panel->width(), std::max(m_panel->height(), m_panel->heightForWidth(m_panel->width())));
    if (m_position) {
        m_panel->move(*m_position);
        return;
    }
    const QSize size = m_panel->size().boundedTo(this->size());
    m_panel->resize(size);
    m_panel->move((width() - size.width()) / 2, (height() - size.height()) / 2);
}

void VModalLayer::paintEvent(QPaintEvent*)
{
    if (m_options.barrierColor.alpha() == 0)
        return;
    QPainter painter(this);
    painter.fillRect(rect(), m_options.barrierColor);
}

void VModalLayer::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // Presses inside the panel that nothing there took come up to the layer; they are not beside it.
    if (m_panel && m_panel->geometry().contains(event->position().toPoint()))
        return;
    if (m_options.barrierDismissible)
        close_();
}

bool VModalLayer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        place();
    }
    if (watched == m_panel && event->type() == QEvent::LayoutRequest && !m_placing) {
        m_placing = true;
        place();
        m_placing = false;
    }
    return QWidget::eventFilter(watched, event);
}
