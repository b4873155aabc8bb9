/*
 * Builds a header row whose right end is a stack of three pages: the wide actions at index 0, the
 * compact ones at 1 and the busy ring at 2. The window's width, read in relayout(), picks the
 * form, and rebuildActions() replaces the first two pages together with the lists of offered
 * labels and menu values. A new source, a refresh, a change of the busy state and a crossing of
 * the compact limit all end in that rebuild. An event filter on the window, installed when the
 * header is shown, keeps the row in step with window resizes.
 */
#include "components/v_screen_header.h"

#include "components/v_back_icon.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_popup_menu_button.h"
#include "components/v_spinner.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace {

QColor dangerRed()
{
    return QColor(0xE5, 0x39, 0x35);
}

QLabel* headerLabel(const QString& text, int size, int weight, QWidget* parent, qreal opacity = 1.0)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, opacity));
    label->setPalette(palette);
    return label;
}

// The actions' place: as wide as the page shown, or as the widest page when the look keeps the
// wide width.
class ActionsStack : public QStackedWidget
{
public:
    // QStackedWidget's own hints cover the largest of its pages, hidden ones included. With pages
    // 300 and 40 wide and the second one current, the base hint is 300, while this class answers
    // 40 unless the wide width is kept.
    ActionsStack(bool keepWideWidth, QWidget* parent)
        : QStackedWidget(parent)
        , m_keepWideWidth(keepWideWidth)
    { }

    QSize sizeHint() const override
    {
        if (m_keepWideWidth || !currentWidget())
            return QStackedWidget::sizeHint();
        return currentWidget()->sizeHint();
    }
    // Has to follow the same rule as sizeHint(): otherwise the minimum of a hidden wide page would
    // still hold the row open on a narrow window.
    QSize minimumSizeHint() const override
    {
        if (m_keepWideWidth || !currentWidget())
            return QStackedWidget::minimumSizeHint();
        return currentWidget()->minimumSizeHint();
    }

private:
    bool m_keepWideWidth;
};

// Makes the wide form of one action. The style picks the button class and its colours; the object
// name and the disabled state are applied afterwards, the same way for every style.
QWidget* actionButton(const VHeaderAction& action, QWidget* parent)
{
    QWidget* button = nullptr;
    const std::optional<VIcon> icon = action.iconOnButton ? std::optional<VIcon>(action.icon) : std::nullopt;
    switch (action.style) {
    case VHeaderAction::Style::primary: {
        VPrimaryButtonOptions options;
        options.icon = icon;
        options.enabled = action.enabled;
        button = new VPrimaryButton(
            action.run, action.color.value_or(VKit::accent()), Qt::white, action.label, options, parent);
        break;
    }
    case VHeaderAction::Style::secondary: {
        VSecondaryButtonOptions options;
        options.icon = icon;
        if (action.ground)
            options.backgroundColor = *action.ground;
        button = new VSecondaryButton(action.run, action.label, options, parent);
        break;
    }
    case VHeaderAction::Style::danger:
    case VHeaderAction::Style::dangerTinted: {
        VSecondaryButtonOptions options;
        options.foregroundColor = dangerRed();
        if (action.style == VHeaderAction::Style::dangerTinted)
            options.backgroundColor = VKit::withAlpha(dangerRed(), 0.08);
        // Set after the tint, so an action's own ground replaces the 8% red.
        if (action.ground)
            options.backgroundColor = *action.ground;
        options.icon = icon;
        button = new VSecondaryButton(action.run, action.label, options, parent);
        break;
    }
    }
    button->setObjectName(action.name);
    // The secondary and danger branches pass no enabled state in their options, so it is set on
    // the widget here.
    if (!action.enabled)
        button->setEnabled(false);
    return button;
}

// Passing the page to the layout installs it there. Without margins the page's size hint is just
// its buttons and the gaps between them.
QHBoxLayout* actionRow(QWidget* page, int spacing)
{
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

} // namespace

VScreenHeader::VScreenHeader(Look look, std::function<void()> onMenu, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent)
    , m_look(std::move(look))
    , m_onMenu(std::move(onMenu))
{
    setObjectName(QStringLiteral("screenHeader"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(m_look.spacing);
    if (m_look.menuIcon) {
        // The callback is tested at each press because calling an empty std::function throws.
        m_menuIcon = new VBackIcon(
            [this] {
                if (m_onMenu)
                    m_onMenu();
            },
            {.iconData = VIcon::menu, .iconSize = m_look.menuIconSize}, this);
        m_menuIcon->setObjectName(QStringLiteral("menuIcon"));
        row->addWidget(m_menuIcon);
    }
    if (m_look.divider) {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::VLine);
        line->setFixedHeight(32);
        line->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().tertiary.name()));
        m_divider = line;
        row->addWidget(m_divider);
    }
    if (m_look.backChevron) {
        auto* back = new VBackIcon(
            [onBack = std::move(onBack)] {
                if (onBack)
                    onBack();
            },
            {}, this);
        back->setObjectName(QStringLiteral("backIcon"));
        row->addWidget(back);
        m_back = back;
    }
    m_title = headerLabel(QString(), 22, m_look.titleWeight, this);
    m_title->setObjectName(m_look.titleName);
    // Only the stacked form creates m_status. With an inline title it stays null, which is why
    // setStatus() and statusText() test it; m_ring is likewise null without statusRing.
    if (m_look.inlineTitle) {
        row->addWidget(m_title);
        if (m_look.statusRing) {
            m_ring = new VSpinner(18, 2, this);
            m_ring->hide();
            row->addWidget(m_ring);
        }
        row->addStretch(1);
    } else {
        auto* titles = new QVBoxLayout;
        titles->setSpacing(2);
        titles->addWidget(m_title);
        auto* statusRow = new QHBoxLayout;
        statusRow->setSpacing(6);
        if (m_look.statusRing) {
            m_ring = new VSpinner(14, 2, this);
            m_ring->hide();
            statusRow->addWidget(m_ring);
        }
        m_status = headerLabel(QString(), 13, 400, this, 0.6);
        m_status->setObjectName(m_look.statusName);
        m_status->hide();
        statusRow->addWidget(m_status);
        statusRow->addStretch();
        titles->addLayout(statusRow);
        // The stretch gives the titles the spare width and so pushes the actions to the right
        // edge, as addStretch() does in the inline form.
        row->addLayout(titles, 1);
    }

    m_actions = new ActionsStack(m_look.keepWideWidth, this);
    m_actions->setObjectName(QStringLiteral("headerActions"));
    m_busyPage = new QWidget(m_actions);
    QHBoxLayout* busyRow = actionRow(m_busyPage, m_look.actionSpacing);
    busyRow->addStretch();
    auto* busyRing = new VSpinner(m_look.busyRingSize, m_look.busyRingWidth, m_busyPage);
    busyRing->setObjectName(QStringLiteral("savingSpinner"));
    busyRow->addWidget(busyRing);
    // Added while the stack is empty, so it starts at index 0; the two action pages are later
    // inserted before it and move it to 2.
    m_actions->addWidget(m_busyPage);
    // Maximum makes the size hint the upper limit, so the stack never takes width beyond what the
    // current page asks for.
    m_actions->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    row->addWidget(m_actions);
    // m_built is still false, so this call builds the pages whatever the width, before a source is
    // set. From here on the stack holds its three pages.
    relayout();
}

VScreenHeader::~VScreenHeader() = default;

void VScreenHeader::setTitle(const QString& title)
{
    m_title->setText(title);
}

QString VScreenHeader::title() const
{
    return m_title->text();
}

// Text and ring are independent: an empty text hides the label, yet the ring still shows while
// busy.
void VScreenHeader::setStatus(const QString& text, bool busy)
{
    if (m_status) {
        m_status->setText(text);
        m_status->setVisible(!text.isEmpty());
    }
    if (m_ring)
        m_ring->setVisible(busy);
}

QString VScreenHeader::statusText() const
{
    return m_status ? m_status->text() : QString();
}

// Both callbacks are already called within this call, so whatever they capture must be ready
// beforehand.
void VScreenHeader::setActionSource(ActionSource source, std::function<std::optional<bool>()> menuShown)
{
    m_source = std::move(source);
    m_menuShown = std::move(menuShown);
    rebuildActions();
}

// For when the source would answer differently although neither the width nor the busy state has
// changed.
void VScreenHeader::refreshActions()
{
    rebuildActions();
}

// An unchanged value returns early, which spares the buttons a needless replacement.
void VScreenHeader::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (m_back && m_look.backDisabledWhileBusy)
        m_back->setEnabled(!busy);
    rebuildActions();
}

bool VScreenHeader::isMenuIconShown() const
{
    // isHidden() tells whether the icon itself was hidden, so the answer also holds before the
    // header's window is on screen, when isVisible() would be false.
    return m_menuIcon && !m_menuIcon->isHidden();
}

// The two limits compare differently. With the default look, the menu icon shows at 1200 and not
// at 1201, while 579 is compact and 580 is wide.
void VScreenHeader::relayout()
{
    const int windowWidth = window()->width();
    const bool menu = m_menuIcon && windowWidth <= m_look.menuUpTo;
    if (m_menuIcon)
        m_menuIcon->setVisible(menu);
    // Without a menu icon `menu` is false at every width, so the divider stays hidden too.
    if (m_divider)
        m_divider->setVisible(menu);
    // Rebuilds only when the limit is crossed or nothing has been built yet: going from 900 to 800
    // keeps the existing buttons, going from 600 to 500 replaces them.
    if ((windowWidth < m_look.compactBelow) != m_compact || !m_built) {
        m_compact = windowWidth < m_look.compactBelow;
        rebuildActions();
    }
}

// Replaces both action pages, then works out what is offered and which page shows. It asks the
// source for both forms each time, whichever one is current.
void VScreenHeader::rebuildActions()
{
    m_built = true;
    const QList<VHeaderAction> wide = m_source ? m_source(false) : QList<VHeaderAction> {};
    const QList<VHeaderAction> compact = m_source ? m_source(true) : QList<VHeaderAction> {};
    std::optional<bool> menuShown = m_menuShown ? m_menuShown() : std::nullopt;
    // Pages that go are first renamed and hidden: a test or a caller looking a button up by name
    // finds only the new one, and a button whose own press rebuilt the header dies after it.
    for (QWidget** page : {&m_wide, &m_compactPage}) {
        if (!*page)
            continue;
        for (QWidget* child : (*page)->findChildren<QWidget*>())
            child->setObjectName(QString());
        // Takes the page out of the stack without deleting it, and lowers the index of the pages
        // behind it.
        m_actions->removeWidget(*page);
        (*page)->hide();
        (*page)->deleteLater();
        *page = nullptr;
    }
    // Only the form shown has its buttons, unless the wide form's width is kept.
    const bool both = m_look.keepWideWidth;
    // The form that is not needed gets an empty widget, so that the page indices stay the same.
    m_wide = both || !m_compact ? buildWide(wide) : new QWidget(m_actions);
    m_compactPage = both || m_compact ? buildCompact(compact, menuShown.value_or(true)) : new QWidget(m_actions);
    // With both old pages gone the busy page is at index 0; inserting at 0 and then at 1 puts it
    // back at 2, where setCurrentIndex() below expects it.
    m_actions->insertWidget(0, m_wide);
    m_actions->insertWidget(1, m_compactPage);

    m_offered.clear();
    m_entries.clear();
    // For compact actions Delete (menu value 2), Add (0) and Export (1), the labels become Export,
    // Delete, Add and the entries 1, 2. While busy both lists stay empty.
    if (!m_busy && m_compact) {
        // As the row shows them: the menu's entries, then the icon buttons.
        QList<VHeaderAction> menu;
        QStringList icons;
        for (const VHeaderAction& action : compact) {
            if (!action.compact)
                continue;
            if (action.menuValue > 0)
                menu.append(action);
            else
                icons << action.label;
        }
        if (menuShown.value_or(true)) {
            // The stable sort keeps the source's order among equal values, and matches the one in
            // buildCompact() so the lists agree with the menu.
            std::stable_sort(
                menu.begin(), menu.end(), [](const auto& a, const auto& b) { return a.menuValue < b.menuValue; });
            for (const VHeaderAction& action : menu) {
                m_offered << action.label;
                m_entries << action.menuValue;
            }
        }
        m_offered << icons;
    } else if (!m_busy) {
        for (const VHeaderAction& action : wide) {
            if (action.wide)
                m_offered << action.label;
        }
    }
    m_actions->setCurrentIndex(m_busy ? 2 : (m_compact ? 1 : 0));
    // The stack's size hint depends on its current page, so the row's layout must be told to ask
    // for it again.
    m_actions->updateGeometry();
}

QWidget* VScreenHeader::buildWide(const QList<VHeaderAction>& actions)
{
    auto* page = new QWidget(m_actions);
    QHBoxLayout* row = actionRow(page, m_look.actionSpacing);
    for (const VHeaderAction& action : actions) {
        if (!action.wide && !action.keptHidden)
            continue;
        QWidget* button = actionButton(action, page);
        // Hidden explicitly, so it stays hidden when the page is shown and takes no room in the
        // row, while a lookup by name still finds it.
        if (!action.wide)
            button->hide();
        row->addWidget(button);
    }
    return page;
}

// Puts the menu button first and the icon buttons after it, in the source's order. An action goes
// to one or the other by its menu value, never to both.
QWidget* VScreenHeader::buildCompact(const QList<VHeaderAction>& actions, bool menuShown)
{
    auto* page = new QWidget(m_actions);
    QHBoxLayout* row = actionRow(page, m_look.actionSpacing);
    QList<VHeaderAction> menu;
    for (const VHeaderAction& action : actions) {
        if (action.compact && action.menuValue > 0)
            menu.append(action);
    }
    std::stable_sort(menu.begin(), menu.end(), [](const auto& a, const auto& b) { return a.menuValue < b.menuValue; });
    // Where a callback is set, `menuShown` decides, so false removes the button even if there are
    // entries. Without one, the button shows only when the menu has an entry.
    const bool showMenu = m_menuShown ? menuShown : !menu.isEmpty();
    if (showMenu) {
        QList<VPopupMenuItem> items;
        for (const VHeaderAction& action : menu) {
            VPopupMenuItem item {action.icon, action.run, action.label, action.menuValue};
            if (action.style == VHeaderAction::Style::danger || action.style == VHeaderAction::Style::dangerTinted)
                item.textColor = dangerRed();
            items.append(item);
        }
        auto* button = new VPopupMenuButton(VIcon::moreVertical, QString(), items, {}, page);
        button->setObjectName(m_look.menuName);
        row->addWidget(button);
    }
    for (const VHeaderAction& action : actions) {
        if (!action.compact || action.menuValue > 0)
            continue;
        const bool danger
            = action.style == VHeaderAction::Style::danger || action.style == VHeaderAction::Style::dangerTinted;
        VButtonIconOptions filled;
        if (action.plainCompactIcon) {
            // The action's own colour comes first, then red for the two danger styles, then the
            // accent.
            filled = VButtonIconOptions::plain(action.color.value_or(danger ? dangerRed() : VKit::accent()), 20);
        } else {
            filled.backgroundColor = action.color.value_or(VKit::accent());
            filled.iconColor = Qt::white;
        }
        if (!action.enabled)
            filled.enabled = false;
        auto* icon = new VButtonIcon(action.icon, action.run, filled, page);
        icon->setObjectName(action.compactName);
        row->addWidget(icon);
    }
    return page;
}

// Only observes: the event is passed on, so the window handles its resize as usual.
bool VScreenHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

// The header may have been built before it was placed in its final window, so the window is looked
// up at each show. The filter is taken off the previous one, so that a moved header does not
// follow two windows.
void VScreenHeader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_watchedWindow != window()) {
        if (m_watchedWindow)
            m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = window();
        m_watchedWindow->installEventFilter(this);
    }
    relayout();
}

void VScreenHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    relayout();
}
