/*
 * Covers a window with a dimmed layer and keeps one card centred on it. setCard() and each resize
 * of the window both end in followWindow(), which fits the barrier to the window, lets sizeCard()
 * size the card and then centres it. A press outside the card and the Escape key go to dismiss(),
 * which a subclass defines.
 */
#include "components/v_window_barrier.h"

#include "components/v_palette.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

void VBarrierCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), VKit::radius * 2, roles.surface, VKit::withAlpha(roles.onSurface, 0.08));
}

VWindowBarrier::VWindowBarrier(QWidget* window)
    : QWidget(window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    // A child widget gets no resize event when its parent changes size, so the barrier watches the
    // window's own events.
    window->installEventFilter(this);
}

void VWindowBarrier::setCard(QWidget* card)
{
    m_card = card;
    followWindow();
}

void VWindowBarrier::sizeCard(int)
{
    m_card->adjustSize();
}

void VWindowBarrier::followWindow()
{
    if (QWidget* window = parentWidget())
        setGeometry(window->rect());
    if (!m_card)
        return;
    // Sizing comes before moving because the offsets use the final size: a card 400 wide in a
    // window 1000 wide lands at x = 300.
    sizeCard(width());
    m_card->move((width() - m_card->width()) / 2, (height() - m_card->height()) / 2);
}

bool VWindowBarrier::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        followWindow();
    return QWidget::eventFilter(watched, event);
}

void VWindowBarrier::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 138));
}

void VWindowBarrier::mousePressEvent(QMouseEvent* event)
{
    if (!m_card || !m_card->geometry().contains(event->position().toPoint()))
        dismiss();
    // An accepted press stops here; an ignored one would travel on to the parent, the covered
    // window.
    event->accept();
}

void VWindowBarrier::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        dismiss();
        return;
    }
    event->accept();
}
