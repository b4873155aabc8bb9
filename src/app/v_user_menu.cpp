/*
 * Builds and paints the panel of the user menu: a column of tappable entries above a footer with
 * user, store, version and two links. The constructor does the assembly once and hands each entry
 * and link a copy of one callback, so a tap runs straight from the child's mouse release to the
 * caller's function. Entries paint themselves from a hover flag, while links show hover through
 * their font. Entry and text colours are fixed at construction; divider and card colours are
 * looked up at each paint.
 */
#include "app/v_user_menu.h"

#include "components/v_palette.h"
#include "config/publisher_config.h"

#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace {

constexpr int kItemHeight = 46;

QString textOr(const std::optional<QString>& text)
{
    return text.value_or(QString());
}

// Changes just the text role of a copied palette, so the other roles stay as inherited. Wrapping
// lets a long name grow downwards, since the panel's width is fixed.
QLabel* smallLine(const QString& text, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(12));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setWordWrap(true);
    return label;
}

} // namespace

VUserMenuItem::VUserMenuItem(
    const QString& label, ShellIcon icon, const QColor& color, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent)
    , m_label(label)
    , m_icon(icon)
    , m_color(color)
    , m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(kItemHeight);
    // The label is drawn by hand in paintEvent, so assistive tools learn it from here.
    setAccessibleName(label);
}

QSize VUserMenuItem::sizeHint() const
{
    return {VUserMenu::panelWidth, kItemHeight};
}

void VUserMenuItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VColorRoles& roles = VPalette::roles();
    // The tint stops one pixel short of the bottom, which leaves the last row to the divider.
    if (m_hovered)
        painter.fillRect(rect().adjusted(0, 0, 0, -1), VKit::withAlpha(m_color, 0.08));
    painter.setPen(m_color);
    painter.setFont(VKit::font(14, 500));
    // The 48 on the right are the icon's margin of 16 and width of 20 plus a gap of 12. At a width
    // of 260 the text ends at 212 and the icon starts at 224.
    painter.drawText(rect().adjusted(16, 0, -48, -1), Qt::AlignVCenter | Qt::AlignLeft, m_label);
    const int iconSize = 20;
    painter.drawPixmap(width() - 16 - iconSize, (height() - iconSize) / 2,
        ShellIcons::pixmap(m_icon, m_color, iconSize, devicePixelRatioF()));
    painter.setPen(QPen(roles.tertiary, 1));
    // A one-pixel pen centred on a half coordinate fills exactly one row: at height 46 the line at
    // 45.5 covers 45 to 46. On a whole coordinate antialiasing would spread it over two.
    painter.drawLine(QPointF(0, height() - 0.5), QPointF(width(), height() - 0.5));
}

void VUserMenuItem::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void VUserMenuItem::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

void VUserMenuItem::mouseReleaseEvent(QMouseEvent* event)
{
    // Qt delivers the release to the widget that took the press, even after the pointer has left
    // it, so the rectangle test makes dragging off cancel the tap. Calling an empty std::function
    // would throw, hence the last test.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
}

VHoverLink::VHoverLink(const QString& text, std::function<void()> onTap, QWidget* parent)
    : QLabel(text, parent)
    , m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    setFont(VKit::font(11));
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, VKit::grey());
    setPalette(palette);
}

void VHoverLink::setHovered(bool hovered)
{
    m_hovered = hovered;
    QFont f = font();
    f.setUnderline(hovered);
    setFont(f);
}

void VHoverLink::enterEvent(QEnterEvent*)
{
    setHovered(true);
}

void VHoverLink::leaveEvent(QEvent*)
{
    setHovered(false);
}

void VHoverLink::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && m_onTap)
        m_onTap();
}

VUserMenu::VUserMenu(const Content& content, const Actions& actions, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("userMenu"));
    setFixedWidth(panelWidth);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 14);
    layout->setSpacing(0);

    const VColorRoles& roles = VPalette::roles();
    // Without store switching the entry is not created at all, so items() then starts with Reload.
    if (content.allowStoreSwitching)
        layout->addWidget(new VUserMenuItem(
            QStringLiteral("Switch Location"), ShellIcon::store, roles.primary, actions.switchLocation, this));
    layout->addWidget(
        new VUserMenuItem(QStringLiteral("Reload"), ShellIcon::reload, roles.primary, actions.reload, this));
    layout->addWidget(
        new VUserMenuItem(QStringLiteral("Get Support"), ShellIcon::headset, roles.primary, actions.getSupport, this));
    layout->addWidget(new VUserMenuItem(
        QStringLiteral("Sign Out"), ShellIcon::signOut, QColor(0xE5, 0x3E, 0x3E), actions.signOut, this));

    auto* footer = new QVBoxLayout();
    footer->setContentsMargins(16, 12, 16, 0);
    footer->setSpacing(3);
    footer->addWidget(
        smallLine(QStringLiteral("User: ") + textOr(content.fname) + QLatin1Char(' ') + textOr(content.sname),
            roles.onSurface, this));
    footer->addWidget(smallLine(QStringLiteral("Store: ") + textOr(content.siteName), roles.onSurface, this));
    footer->addSpacing(10);
    footer->addWidget(smallLine(QStringLiteral("Version ") + QLatin1String(kAppVersion), VKit::grey(), this));
    footer->addWidget(smallLine(QStringLiteral("© Tuvane (Pty) Ltd. All rights reserved."), VKit::grey(), this));
    auto* links = new QHBoxLayout();
    links->setSpacing(0);
    m_terms = new VHoverLink(QStringLiteral("Terms of Service"), actions.openTerms, this);
    m_privacy = new VHoverLink(QStringLiteral("Privacy Policy"), actions.openPrivacy, this);
    auto* separator = new QLabel(QStringLiteral(" • "), this);
    separator->setFont(VKit::font(11));
    // Takes the links' grey from m_terms, which must therefore exist by now.
    separator->setPalette(m_terms->palette());
    links->addWidget(m_terms);
    links->addWidget(separator);
    links->addWidget(m_privacy);
    links->addStretch();
    footer->addSpacing(4);
    footer->addLayout(links);
    layout->addLayout(footer);

    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
}

QList<VUserMenuItem*> VUserMenu::items() const
{
    // Children come in the order of their creation, which is also their order on screen.
    return findChildren<VUserMenuItem*>();
}

void VUserMenu::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const VColorRoles& roles = VPalette::roles();
    // Runs before the children paint; the entries leave their background unfilled unless hovered,
    // so the card shows through.
    VKit::paintCard(painter, rect(), 14, roles.surface, roles.tertiary);
}
