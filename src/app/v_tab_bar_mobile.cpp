/*
 * Draws the bottom row of tab items and reports taps through the callback it was given. Nothing is
 * updated in place: a new selection, a change of online state or palette, a permission callback,
 * or a resize across the centring width leads to rebuild(), which drops the item container and
 * makes a new one from the tab table. A tap only calls the callback; the highlight moves when
 * setSelectedIndex() is called. A rebuild ends with the rebuilt signal, after which pointers taken
 * earlier from items() are out of date.
 */
#include "app/v_tab_bar_mobile.h"

#include "app/bar_services.h"
#include "app/shell_icons.h"
#include "components/v_palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {

struct MobileTabRow
{
    const char* label;
    int index;
    ShellIcon icon;
    const char* permission; // null: always shown
    bool onlineOnly;
};

// Array order is the order on screen. The index is what the callback receives, so it stays the
// same when an earlier tab is left out.
constexpr MobileTabRow kMobileTabs[] = {
    {"Till", 0, ShellIcon::shopFront, nullptr, false},
    {"Cash Up", 1, ShellIcon::moneyBox, nullptr, false},
    {"Inventory", 2, ShellIcon::package, nullptr, false},
    {"Suppliers", 3, ShellIcon::person, "Allow Supplier Management", false},
    {"Reports", 4, ShellIcon::barChart, "Allow Reports", true},
};

// The button background of an unselected item: the primary container, or the primary colour
// where the theme has none.
QColor itemBackground()
{
    const VColorRoles& roles = VPalette::roles();
    return roles.primaryContainer.isValid() ? roles.primaryContainer : roles.primary;
}

// One item: an icon button over its label. The pointer does not change over it.
class MobileTabItem : public QWidget
{
public:
    MobileTabItem(const MobileTabRow& row, bool selected, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_icon(row.icon)
        , m_selected(selected)
        , m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("tabItem%1").arg(row.index));
        setProperty("tabIndex", row.index);
        setProperty("selected", selected);
        const VColorRoles& roles = VPalette::roles();
        const QColor color = selected ? roles.primary : VKit::grey();
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 6, 0, 6);
        column->setSpacing(3);
        // An empty placeholder that reserves 44 by 32 pixels in the layout; paintEvent() draws the
        // background and icon at its geometry. It and the label let mouse events through, so a tap
        // on either reaches the item.
        m_button = new QWidget(this);
        m_button->setFixedSize(44, 32);
        m_button->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(m_button, 0, Qt::AlignHCenter);
        auto* text = new QLabel(QString::fromLatin1(row.label), this);
        text->setFont(VKit::font(11, 500));
        QPalette palette = text->palette();
        palette.setColor(QPalette::WindowText, color);
        text->setPalette(palette);
        text->setAlignment(Qt::AlignHCenter);
        text->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(text, 0, Qt::AlignHCenter);
        m_color = color;
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRect area = m_button->geometry();
        QPainterPath path;
        path.addRoundedRect(QRectF(area), 14, 14);
        const VColorRoles& roles = VPalette::roles();
        painter.fillPath(path, m_selected ? VKit::withAlpha(roles.primary, 0.2) : itemBackground());
        const int size = 20;
        // QRect::center() rounds down for even sizes, hence the + 1: in the 44 pixel width the
        // centre is 21, and 21 - 10 + 1 = 12 leaves 12 pixels on both sides of the 20 pixel icon.
        painter.drawPixmap(area.center().x() - size / 2 + 1, area.center().y() - size / 2 + 1,
            ShellIcons::pixmap(m_icon, m_color, size, devicePixelRatioF()));
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The release comes to the item that took the press, even with the pointer elsewhere, so
        // dragging off before letting go cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    ShellIcon m_icon;
    bool m_selected;
    std::function<void()> m_onTap;
    QWidget* m_button;
    QColor m_color;
};

} // namespace

VTabBarMobile::VTabBarMobile(int selectedIndex, std::function<void(int)> onTabSelected, QWidget* parent)
    : QWidget(parent)
    , m_selectedIndex(selectedIndex)
    , m_onTabSelected(std::move(onTabSelected))
{
    setObjectName(QStringLiteral("tabBarMobile"));
    setFixedHeight(barHeight);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    BarServices::watchOnline(this, [this] { rebuild(); });
    connect(&VPalette::instance(), &VPalette::changed, this, [this] { rebuild(); });
    m_centred = width() >= centredWidth;
    rebuild();
}

void VTabBarMobile::setSelectedIndex(int index)
{
    if (index == m_selectedIndex)
        return;
    m_selectedIndex = index;
    rebuild();
}

QList<QWidget*> VTabBarMobile::items() const
{
    QList<QWidget*> found;
    if (!m_content)
        return found;
    // Direct children only: the placeholder and label inside an item are not wanted.
    for (QWidget* child : m_content->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (child->property("tabIndex").isValid())
            found << child;
    }
    return found;
}

void VTabBarMobile::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const bool centred = width() >= centredWidth;
    // Only crossing the limit rebuilds: 649 to 650 does, 700 to 900 does not.
    if (centred != m_centred) {
        m_centred = centred;
        rebuild();
    }
}

void VTabBarMobile::rebuild()
{
    // A tap can lead here through setSelectedIndex() while the tapped item's mouseReleaseEvent()
    // is still running, so the old container is hidden now and deleted later from the event loop.
    if (m_content) {
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = new QWidget(this);
    auto* row = new QHBoxLayout(m_content);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(0);
    // With all five tabs there are four stretches between items; centring adds two at each end, so
    // the free width is split into eight equal parts instead of four.
    m_leadingSpaces = m_centred ? 2 : 0;
    for (int i = 0; i < m_leadingSpaces; ++i)
        row->addStretch(1);
    const bool online = BarServices::isOnline();
    bool first = true;
    for (const MobileTabRow& tab : kMobileTabs) {
        if (tab.onlineOnly && !online)
            continue;
        if (tab.permission
            && !BarServices::hasPermission(this, QString::fromLatin1(tab.permission), [this] { rebuild(); }))
            continue;
        if (!first)
            row->addStretch(1);
        first = false;
        const int index = tab.index;
        row->addWidget(new MobileTabItem(
            tab, index == m_selectedIndex, [this, index] { m_onTabSelected(index); }, m_content));
    }
    for (int i = 0; i < m_leadingSpaces; ++i)
        row->addStretch(1);
    layout()->addWidget(m_content);
    m_content->show();
    emit rebuilt();
}

void VTabBarMobile::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const VColorRoles& roles = VPalette::roles();
    painter.fillRect(rect(), roles.surface);
    painter.setPen(QPen(roles.tertiary, 1));
    // At y = 0.5 a one pixel pen covers exactly the top pixel row.
    painter.drawLine(QPointF(0, 0.5), QPointF(width(), 0.5));
}
