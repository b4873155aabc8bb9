/*
 * Lays a shaded child widget over a whole window and centres one content widget on it, optionally
 * sliding it up from below the bottom edge. Changes of the window's size and of a card's own
 * content both lead back to place(), which takes its rectangle from contentRect(). During the
 * slide the animation owns the position, and place() changes just the size. The card measures
 * itself in two steps that must keep their order: fitInto() sets width and margins, then
 * sizeHint() derives the height from them.
 */
#include "components/slide_up_modal.h"

#include "components/v_palette.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

constexpr int kSlideMs = 320;

} // namespace

SlideUpModal::SlideUpModal(QWidget* window, QWidget* content, Dismiss dismiss)
    : QWidget(window)
    , m_content(content)
    , m_dismiss(dismiss)
{
    setObjectName(QStringLiteral("SlideUpModal"));
    // This applies to QWidget's own close(). SlideUpModal::close() hides that method and arranges
    // the deletion itself.
    setAttribute(Qt::WA_DeleteOnClose);
    // The modal now owns the content and deletes it along with itself. Changing the parent also
    // hides a widget, which is why open() shows the content explicitly.
    content->setParent(this);
    // The modal is put into no layout, so it learns of the window's new size through this filter.
    window->installEventFilter(this);
    setGeometry(window->rect());
    if (auto* card = qobject_cast<AuthModalCard*>(content)) {
        connect(card, &AuthModalCard::contentResized, this, [this] {
            // Skips the placing when the card already has the wanted rectangle. During a slide the
            // positions differ, so place() runs and adjusts the size alone.
            if (contentRect() != m_content->geometry())
                place();
        });
    }
}

SlideUpModal* SlideUpModal::open(QWidget* over, QWidget* content, Dismiss dismiss, Motion motion)
{
    QWidget* window = over->window();
    auto* modal = new SlideUpModal(window, content, dismiss);
    // Placed before it is shown, so the content does not first appear at an old position or size.
    modal->place();
    modal->show();
    modal->raise();
    content->show();
    // A window that is not visible gets the content at its final place at once.
    if (motion == Motion::slideUp && window->isVisible()) {
        const QRect target = modal->contentRect();
        auto* animation = new QPropertyAnimation(content, "pos", modal);
        animation->setDuration(kSlideMs);
        // The start is just below the modal's lower edge. In a modal 800 high, content 400 high
        // moves from y = 800 to y = 200.
        animation->setStartValue(QPoint(target.x(), modal->height()));
        animation->setEndValue(target.topLeft());
        animation->setEasingCurve(QEasingCurve::OutCubic);
        modal->m_animating = true;
        connect(animation, &QPropertyAnimation::finished, modal, [modal] {
            modal->m_animating = false;
            // The end point was fixed when the slide began. Placing again here centres the content
            // properly if the window or the card changed size meanwhile.
            modal->place();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    }
    return modal;
}

SlideUpModal* SlideUpModal::containing(const QWidget* widget)
{
    // The walk starts at the widget itself, so a modal passed in returns itself, and with nested
    // modals the innermost is found. A null widget gives null.
    for (QObject* object = const_cast<QWidget*>(widget); object; object = object->parent()) {
        if (auto* modal = qobject_cast<SlideUpModal*>(object))
            return modal;
    }
    return nullptr;
}

void SlideUpModal::closeContaining(const QWidget* widget)
{
    if (SlideUpModal* modal = containing(widget))
        modal->close();
}

QList<SlideUpModal*> SlideUpModal::openOver(const QWidget* over)
{
    QList<SlideUpModal*> modals;
    // Modals are direct children of the window, and raise() moves a widget to the end of its
    // parent's child list, which gives the bottom-first order.
    for (QObject* child : over->window()->children()) {
        auto* modal = qobject_cast<SlideUpModal*>(child);
        // A closed modal remains a child until its deferred deletion runs, so it has to be left
        // out here.
        if (modal && !modal->m_closing)
            modals.append(modal);
    }
    return modals;
}

void SlideUpModal::close()
{
    if (m_closing)
        return;
    // Set before hiding and signalling, so a close() called from a closed() handler returns at
    // once and the signal goes out a single time.
    m_closing = true;
    hide();
    emit closed();
    // Deletion is deferred because close() can run inside the modal's own mousePressEvent(), which
    // still uses the event and the object afterwards.
    deleteLater();
}

QRect SlideUpModal::contentRect() const
{
    // Content with this property set to true fills the modal and its size hint is ignored. An
    // unset property reads as false.
    if (m_content->property("tuvanePage").toBool())
        return rect();
    QSize size = m_content->sizeHint();
    if (auto* card = qobject_cast<AuthModalCard*>(m_content)) {
        // Must come before the second sizeHint(): the card's height depends on the width and
        // margins set here.
        card->fitInto(this->size());
        size = card->sizeHint();
    }
    size = size.boundedTo(this->size());
    // A 700 by 500 card in a 1000 by 800 modal lands at (150, 150).
    return QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
}

void SlideUpModal::place()
{
    const QRect target = contentRect();
    if (m_animating)
        m_content->resize(target.size());
    else
        m_content->setGeometry(target);
}

bool SlideUpModal::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void SlideUpModal::resizeEvent(QResizeEvent*)
{
    place();
}

void SlideUpModal::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    VKit::fillInBands(painter, rect(), QColor(0, 0, 0, 90));
}

void SlideUpModal::mousePressEvent(QMouseEvent* event)
{
    // The content's geometry is in the modal's coordinates, as is the event position, so the two
    // compare directly.
    if (m_dismiss == Dismiss::byTapOutside && !m_content->geometry().contains(event->position().toPoint()))
        close();
    // Accepted in either case, so the press does not travel on to the window underneath.
    event->accept();
}

AuthModalCard::AuthModalCard(QWidget* parent)
    : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setObjectName(QStringLiteral("cardScroll"));
    m_scroll->setStyleSheet(
        QStringLiteral("#cardScroll, #cardScroll > QWidget, #cardInner { background: transparent; }"));
    m_inner = new QWidget;
    m_inner->setObjectName(QStringLiteral("cardInner"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_body = new QVBoxLayout(m_inner);
    m_body->setContentsMargins(30, 30, 30, 30);
    m_body->setSpacing(14);
    // The scroll area takes ownership of the inner widget, which was created without a parent.
    m_scroll->setWidget(m_inner);
    outer->addWidget(m_scroll);
    m_inner->installEventFilter(this);
}

bool AuthModalCard::eventFilter(QObject* watched, QEvent* event)
{
    // The content's layout asks for a new size: once it has been laid out, in this turn of the event
    // loop, the card's height follows (many changes in one turn make one placing).
    if ((watched == m_inner || (m_footerHost && watched == m_footerHost)) && event->type() == QEvent::LayoutRequest
        && !m_resizePosted) {
        m_resizePosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_resizePosted = false;
                emit contentResized();
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

QVBoxLayout* AuthModalCard::footer()
{
    if (m_footer)
        return m_footer;
    m_footerHost = new QWidget(this);
    m_footerHost->setObjectName(QStringLiteral("cardFooter"));
    m_footer = new QVBoxLayout(m_footerHost);
    const QMargins body = m_body->contentsMargins();
    m_footer->setContentsMargins(body.left(), 0, body.right(), body.bottom());
    m_footer->setSpacing(m_body->spacing());
    // The body's bottom margin moves below the footer.
    m_body->setContentsMargins(body.left(), body.top(), body.right(), 0);
    m_footerHost->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto* outer = static_cast<QVBoxLayout*>(layout());
    outer->addWidget(m_footerHost);
    // Spare height goes to the scroll area, while the footer keeps the height of its hint.
    outer->setStretchFactor(m_scroll, 1);
    m_footerHost->installEventFilter(this);
    return m_footer;
}

int AuthModalCard::widthFor(int available)
{
    // A space of 800 gives 700, and a space of 600 gives 570. At 699 the result is 669, so the
    // width jumps at the limit.
    return available < 700 ? available - 30 : 700;
}

int AuthModalCard::marginFor(int available)
{
    return available < 700 ? 15 : 30;
}

QSize AuthModalCard::sizeHint() const
{
    // Measures for the current width, since wrapped text gets taller as the card narrows; 700
    // stands in while there is no width.
    const int w = width() > 0 ? width() : 700;
    QLayout* layout = m_inner->layout();
    int h = layout->hasHeightForWidth() ? layout->totalHeightForWidth(w) : layout->totalSizeHint().height();
    if (m_footerHost)
        h += m_footerHost->sizeHint().height();
    return {w, h + 2};
}

void AuthModalCard::fitInto(const QSize& space)
{
    // The floor of 200 wins in very small spaces: 220 would give 190 and becomes 200.
    const int w = std::max(200, widthFor(space.width()));
    const bool narrow = space.width() < 700;
    const int margin = marginFor(space.width());
    // Without a footer a narrow card gets 15 at the sides and bottom and 25 on top. With a footer
    // the bottom margin is 0 here and is set on the footer instead.
    m_body->setContentsMargins(margin, margin + 10, margin, m_footer ? 0 : margin);
    if (m_footer)
        m_footer->setContentsMargins(margin, 0, margin, margin);
    // Signals just on a crossing of the limit. The flag starts false, so a card first fitted into
    // a wide space emits nothing.
    if (narrow != m_narrow) {
        m_narrow = narrow;
        emit narrowChanged(narrow);
    }
    if (width() != w)
        resize(w, height());
    m_inner->adjustSize();
}

void AuthModalCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Read at each paint, so a repaint after a theme change picks up the new colours.
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), 22, roles.surface, VKit::withAlpha(roles.onSurface, 0.08));
}
