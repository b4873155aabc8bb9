#include "components/v_toast_service.h"

#include <QElapsedTimer>

#include "components/v_button_icon.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"

#include <QAbstractButton>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace {
constexpr int cardWidth = 380;
constexpr int horizontalMargin = 30;
constexpr int verticalMargin = 16;
// Room left between a card and a button it keeps clear of.
constexpr int buttonClearance = 8;
constexpr std::chrono::milliseconds watchPeriod {250};

bool insideToastColumn(const QWidget* widget)
{
    for (const QWidget* up = widget; up; up = up->parentWidget()) {
        if (qobject_cast<const VToastColumn*>(up))
            return true;
    }
    return false;
}
} // namespace

VToastCard::VToastCard(const VToastContent& content, QWidget* parent)
    : QWidget(parent)
    , m_content(content)
    , m_remaining(content.autoCloseDuration)
{
    setAttribute(Qt::WA_Hover);
    setFixedWidth(cardWidth);
    setMinimumHeight(64);
    const VColorRoles& roles = VPalette::roles();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 16, 12, 16);
    row->setSpacing(0);
    auto* icon = new QLabel(this);
    icon->setPixmap(VIcons::pixmap(content.icon, typeColor(content.type), 20));
    icon->setFixedSize(20, 20);
    row->addWidget(icon, 0, Qt::AlignVCenter);
    row->addSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* title = new QLabel(content.title, this);
    auto* message = new QLabel(content.message, this);
    title->setObjectName(QStringLiteral("title"));
    message->setObjectName(QStringLiteral("message"));
    for (QLabel* label : {title, message}) {
        // Titles and messages often come from the backend: never read them as markup.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        texts->addWidget(label);
    }
    title->setFont(VKit::font(14, 500));
    message->setFont(VKit::font(14, 300));
    title->setStyleSheet(QStringLiteral("color: %1;").arg(roles.onSurface.name()));
    message->setStyleSheet(
        QStringLiteral("color: %1;").arg(VKit::withAlpha(roles.onSurface, 0.8).name(QColor::HexArgb)));
    if (!content.actionLabel.isEmpty()) {
        auto* action = new VSecondaryButton(
            [this] {
                if (m_content.onAction)
                    m_content.onAction();
                close();
            },
            content.actionLabel, {}, this);
        action->setObjectName(QStringLiteral("toastAction"));
        texts->addSpacing(6);
        texts->addWidget(action, 0, Qt::AlignLeft);
    }
    row->addLayout(texts, 1);
    row->addSpacing(8);
    auto* closeButton = new VButtonIcon(
        VIcon::close, [this] { close(); }, VButtonIconOptions::plain(VKit::withAlpha(roles.onSurface, 0.6), 16), this);
    closeButton->setObjectName(QStringLiteral("close"));
    row->addWidget(closeButton, 0, Qt::AlignVCenter);

    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &VToastCard::close);
    m_deadline = QDeadlineTimer(m_remaining);
    m_timer.start(m_remaining);
}

QColor VToastCard::typeColor(VToastType type)
{
    switch (type) {
    case VToastType::warning:
        return QColor::fromRgba(0xFFFFB600);
    case VToastType::error:
        return QColor::fromRgba(0xFFFF3A30);
    case VToastType::success:
        return QColor::fromRgba(0xFF32BC32);
    }
    return Qt::gray;
}

void VToastCard::close()
{
    m_timer.stop();
    hide();
    Q_EMIT closed();
    deleteLater();
}

void VToastCard::enterEvent(QEnterEvent* event)
{
    const bool pointerOver = QRect(mapToGlobal(QPoint(0, 0)), size()).contains(QCursor::pos());
    if (!m_paused && m_timer.isActive() && pointerOver) {
        m_remaining = std::chrono::milliseconds(std::max<qint64>(0, m_deadline.remainingTime()));
        m_timer.stop();
        m_paused = true;
    }
    QWidget::enterEvent(event);
}

void VToastCard::leaveEvent(QEvent* event)
{
    if (m_paused) {
        m_paused = false;
        m_deadline = QDeadlineTimer(m_remaining);
        m_timer.start(m_remaining);
    }
    QWidget::leaveEvent(event);
}

void VToastCard::paintEvent(QPaintEvent*)
{
    const VColorRoles& roles = VPalette::roles();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 22, 22);
    painter.fillPath(card, roles.surface);
    // The type's colour as a faint wash marks the card beside its icon.
    painter.fillPath(card, VKit::withAlpha(typeColor(m_content.type), 0.06));
    painter.setPen(QPen(VKit::withAlpha(roles.onTertiary, 0.2), 1));
    painter.drawPath(card);
}

VToastColumn::VToastColumn(QWidget* window, Qt::Alignment alignment)
    : QWidget(window)
    , m_alignment(alignment)
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    m_layout->setSizeConstraint(QLayout::SetFixedSize);
    window->installEventFilter(this);
    m_watch.setInterval(watchPeriod);
    connect(&m_watch, &QTimer::timeout, this, [this] {
        // Never pulled away from under the pointer of someone reading it.
        for (VToastCard* card : cards()) {
            if (card->isPaused())
                return;
        }
        place();
    });
}

void VToastColumn::add(VToastCard* card)
{
    // New cards join the column at the edge it grows from.
    if (m_alignment & Qt::AlignBottom)
        m_layout->addWidget(card);
    else
        m_layout->insertWidget(0, card);
    connect(card, &VToastCard::closed, this, [this, card] {
        m_layout->removeWidget(card);
        place();
    });
    // Placed before it is shown, so that no card appears for a moment under the pointer at the window's corner.
    hide();
    card->show();
    place();
}

QList<VToastCard*> VToastColumn::cards() const
{
    QList<VToastCard*> result;
    for (int i = 0; i < m_layout->count(); ++i) {
        if (auto* card = qobject_cast<VToastCard*>(m_layout->itemAt(i)->widget()))
            result.append(card);
    }
    return result;
}

void VToastColumn::place()
{
    m_layout->activate();
    adjustSize();
    const QSize area = parentWidget()->size();
    const QSize own = size();
    int x = (area.width() - own.width()) / 2;
    if (m_alignment & Qt::AlignLeft)
        x = horizontalMargin;
    else if (m_alignment & Qt::AlignRight)
        x = area.width() - own.width() - horizontalMargin;
    int y = (area.height() - own.height()) / 2;
    if (m_alignment & Qt::AlignTop)
        y = verticalMargin;
    else if (m_alignment & Qt::AlignBottom)
        y = area.height() - own.height() - verticalMargin;
    const QList<VToastCard*> shown = cards();
    move(shown.isEmpty() ? QPoint(x, y) : clearSpot(QPoint(x, y), own));
    QRegion taps;
    for (VToastCard* card : shown)
        taps += card->geometry();
    if (taps != mask())
        setMask(taps);
    raise();
    setVisible(!shown.isEmpty());
    if (shown.isEmpty())
        m_watch.stop();
    else if (!m_watch.isActive())
        m_watch.start();
}

QList<QRect> VToastColumn::buttonsToKeepClear() const
{
    QWidget* window = parentWidget();
    // What a press would land on with the toasts taken away.
    QList<VToastColumn*> columns = window->findChildren<VToastColumn*>(Qt::FindDirectChildrenOnly);
    QList<bool> wasTransparent;
    for (VToastColumn* column : columns) {
        wasTransparent << column->testAttribute(Qt::WA_TransparentForMouseEvents);
        column->setAttribute(Qt::WA_TransparentForMouseEvents, true);
    }
    QList<QRect> keepClear;
    for (QWidget* button : window->findChildren<QWidget*>()) {
        // A button, or whatever else shows the pointing hand to say it takes a tap (the user menu).
        const bool tappable = qobject_cast<QAbstractButton*>(button)
            || (button->testAttribute(Qt::WA_SetCursor) && button->cursor().shape() == Qt::PointingHandCursor);
        if (!tappable || !button->isVisible() || button->size().isEmpty() || insideToastColumn(button))
            continue;
        const QRect area(button->mapTo(window, QPoint(0, 0)), button->size());
        QWidget* hit = window->childAt(area.center());
        if (hit == button || button->isAncestorOf(hit))
            keepClear << area.adjusted(-buttonClearance, -buttonClearance, buttonClearance, buttonClearance);
    }
    for (int i = 0; i < columns.size(); ++i)
        columns[i]->setAttribute(Qt::WA_TransparentForMouseEvents, wasTransparent[i]);
    return keepClear;
}

QPoint VToastColumn::clearSpot(QPoint natural, QSize own) const
{
    const QList<QRect> buttons = buttonsToKeepClear();
    const int height = parentWidget()->height();
    const auto covered = [&](int y) {
        const QRect spot(QPoint(natural.x(), y), own);
        return int(std::count_if(buttons.begin(), buttons.end(), [&](const QRect& b) { return b.intersects(spot); }));
    };
    // The column moves up or down its edge only: the places worth trying are its own and those
    // just past each button beside it.
    QList<int> tries {natural.y()};
    const QRect band(natural.x(), 0, own.width(), height);
    for (const QRect& button : buttons) {
        if (!button.intersects(band))
            continue;
        tries << button.bottom() + 1 << button.top() - own.height();
    }
    const int lowest = verticalMargin;
    const int highest = std::max(lowest, height - own.height() - verticalMargin);
    // Over the fewest buttons, and among those the nearest to where the column belongs.
    int best = natural.y();
    int bestCovered = covered(best);
    for (int y : tries) {
        if (bestCovered == 0 && std::abs(y - natural.y()) >= std::abs(best - natural.y()))
            continue;
        if (y < lowest || y > highest)
            continue;
        const int count = covered(y);
        if (count < bestCovered || (count == bestCovered && std::abs(y - natural.y()) < std::abs(best - natural.y()))) {
            best = y;
            bestCovered = count;
        }
    }
    return QPoint(natural.x(), best);
}

bool VToastColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place();
    return QWidget::eventFilter(watched, event);
}

VToastService& VToastService::instance()
{
    static VToastService service;
    return service;
}

namespace {
// How long a toast counts as its page's last word after it is shown.
constexpr qint64 kLastWordMs = 1000;

// Tells when the page it watches is hidden; it lives as long as its card.
class PageHideWatch : public QObject
{
public:
    PageHideWatch(QObject* card, std::function<void()> onHidden)
        : QObject(card)
        , m_onHidden(std::move(onHidden))
    { }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && m_onHidden && !static_cast<QWidget*>(watched)->window()->isHidden())
            m_onHidden();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onHidden;
};
} // namespace

VToastCard* VToastService::show(QWidget* context, const VToastContent& content)
{
    if (!context)
        return nullptr;
    QWidget* window = context->window();
    // Qt's own alignment flags mix in other bits; only the edges count for the column.
    const Qt::Alignment alignment = content.alignment & (Qt::AlignHorizontal_Mask | Qt::AlignVertical_Mask);
    QPointer<VToastColumn>& column = m_columns[{window, int(alignment)}];
    if (!column)
        column = new VToastColumn(window, alignment);
    auto* card = new VToastCard(content, column);
    column->add(card);
    // A toast belongs to the page that raised it. Once that page has gone, a toast already on show
    // for a while, or one whose action would act on the page, goes with it; one raised as the page
    // went is that page's last word (saved here, not sent) and keeps its time.
    if (context != window) {
        QElapsedTimer shownFor;
        shownFor.start();
        const bool acts = bool(content.onAction);
        QObject::connect(context, &QObject::destroyed, card, [card, shownFor, acts] {
            // Closed on the next turn: the page may be going with its whole window, whose children
            // the column must not look through while they are being destroyed.
            if (acts || shownFor.elapsed() >= kLastWordMs)
                QMetaObject::invokeMethod(card, &VToastCard::close, Qt::QueuedConnection);
        });
        // A page left for another (hidden under the next one in a stack) takes its toasts along
        // by the same rule: they would lie over the buttons of the page that follows.
        auto* pageWatch = new PageHideWatch(card, [card, shownFor, acts] {
            if (acts || shownFor.elapsed() >= kLastWordMs)
                QMetaObject::invokeMethod(card, &VToastCard::close, Qt::QueuedConnection);
        });
        context->installEventFilter(pageWatch);
    }
    return card;
}

VToastColumn* VToastService::column(QWidget* window, Qt::Alignment alignment) const
{
    const auto it = m_columns.find({window, int(alignment)});
    return it == m_columns.end() ? nullptr : it->second.data();
}

QList<VToastCard*> VToastService::cards(QWidget* window) const
{
    QList<VToastCard*> result;
    for (const auto& [key, column] : m_columns) {
        if (key.first == window && column)
            result += column->cards();
    }
    return result;
}
