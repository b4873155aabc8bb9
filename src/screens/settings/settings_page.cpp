/*
 * Supplies the shared look and starting specs of the settings sections: text labels, dividers and
 * scroll bars, the card panel, the header row, the empty panel, and the list and editor specs that
 * screens complete with their own texts and callbacks. The header adjusts itself by filtering its
 * window's resize events, which it begins to do when it is shown. Breakpoints come from
 * SettingsScreens, so the header and both specs switch at the same widths.
 */
#include "screens/settings/settings_page.h"

#include "components/customer_confirm_dialog.h"
#include "components/v_back_icon.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_editor_screen.h"
#include "components/v_icons.h"
#include "components/v_list_screen.h"
#include "components/v_palette.h"
#include "components/v_spinner.h"
#include "screens/settings/settings_constants.h"

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace SettingsStyle {

QLabel* label(const QString& text, int size, int weight, QWidget* parent, qreal opacity)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(size, weight));
    // A palette, not a style sheet: forms hold dozens of these.
    QPalette palette = label->palette();
    // Opacity goes into the text colour's alpha, so a dimmed label needs no graphics effect; 0.6
    // is what the status line and the empty panel's advice use.
    palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, opacity));
    label->setPalette(palette);
    return label;
}

QColor dangerRed()
{
    return QColor(0xE5, 0x39, 0x35);
}

// The colour is written into the style sheet when the line is made, so a divider keeps it until it
// is built anew. SettingsPanel differs: it asks VPalette at every paint.
QWidget* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;").arg(VPalette::roles().tertiary.name()));
    return line;
}

QString scrollBars()
{
    // The handle is half-transparent grey, so its name must be written as HexArgb; the plain
    // name() would drop the alpha and give a solid bar. The zero-height line buttons remove the
    // arrows at both ends.
    return QStringLiteral("QScrollArea { background: transparent; border: none; }"
                          "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                          "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 32px; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(VKit::withAlpha(VKit::grey(), 0.5).name(QColor::HexArgb));
}

} // namespace SettingsStyle

SettingsPanel::SettingsPanel(QWidget* parent)
    : QWidget(parent)
{ }

void SettingsPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), 14, roles.primaryContainer, roles.tertiary);
}

// The row is built in a fixed order: menu button at index 0, divider at 1, titles, then actions.
// m_leadingAt starts at 2 and relies on the first two places, so a widget added before the titles
// here would shift what addLeading inserts. The titles take the stretch, which pushes the actions
// to the right edge.
SettingsHeader::SettingsHeader(const QString& title, std::function<void()> onSideMenu, QWidget* parent)
    : QWidget(parent)
    , m_row(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("settingsHeader"));
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(10);
    m_menu = new VBackIcon(
        [onSideMenu] {
            if (onSideMenu)
                onSideMenu();
        },
        {.iconData = VIcon::menu, .iconSize = 24}, this);
    m_menu->setObjectName(QStringLiteral("menuIcon"));
    m_row->addWidget(m_menu);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFixedHeight(32);
    line->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().tertiary.name()));
    m_divider = line;
    m_row->addWidget(m_divider);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = SettingsStyle::label(title, 22, 700, this);
    m_title->setObjectName(QStringLiteral("sectionTitle"));
    titles->addWidget(m_title);
    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_spinner = new VSpinner(14, 2, this);
    m_spinner->hide();
    statusRow->addWidget(m_spinner);
    m_status = SettingsStyle::label(QString(), 13, 400, this, 0.6);
    m_status->setObjectName(QStringLiteral("statusText"));
    m_status->hide();
    statusRow->addWidget(m_status);
    statusRow->addStretch();
    titles->addLayout(statusRow);
    m_row->addLayout(titles, 1);
    m_actions = new QHBoxLayout;
    m_actions->setSpacing(8);
    m_row->addLayout(m_actions);
}

// Each call moves the insertion point on by one, so widgets stand in the order they were added:
// the first goes to index 2, the second to 3, both between the divider and the title.
void SettingsHeader::addLeading(QWidget* widget)
{
    widget->setParent(this);
    m_row->insertWidget(m_leadingAt++, widget);
}

// Text and spinner are independent: an empty text hides the label, yet the spinner still shows
// when `busy` is true.
void SettingsHeader::setStatus(const QString& text, bool busy)
{
    m_status->setText(text);
    m_status->setVisible(!text.isEmpty());
    m_spinner->setVisible(busy);
}

// Asks isHidden() and not isVisible(), so the answer is also right while the window itself has not
// been shown yet.
bool SettingsHeader::isMenuShown() const
{
    return !m_menu->isHidden();
}

// The window's width decides, not the header's own, which is smaller beside an inline sidebar. At
// 1200 the menu button and divider show, at 1201 they go.
void SettingsHeader::relayout()
{
    const bool menu = window()->width() <= SettingsScreens::wideAbove;
    m_menu->setVisible(menu);
    m_divider->setVisible(menu);
}

bool SettingsHeader::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == window() && event->type() == QEvent::Resize)
        relayout();
    return QWidget::eventFilter(watched, event);
}

// window() depends on the parent chain of the moment, so the filter is installed on show, when the
// header sits in its window. Resizes before that are made up for by the relayout() at the end.
void SettingsHeader::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    window()->removeEventFilter(this);
    window()->installEventFilter(this);
    relayout();
}

// Taking item 0 until none is left also empties nested layouts, by recursion. Widgets are hidden
// at once but deleted later, because the caller may be running inside a signal from one of them.
// Deleting the item frees a nested layout itself, while for a widget it frees only the wrapper.
void clearLayout(QLayout* layout)
{
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        } else if (QLayout* inner = item->layout()) {
            clearLayout(inner);
        }
        delete item;
    }
}

QWidget* settingsEmptyPanel(VIcon icon, const QString& title, const QString& text, QWidget* parent)
{
    auto* panel = new SettingsPanel(parent);
    panel->setObjectName(QStringLiteral("emptyPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->addStretch();
    auto* picture = new QLabel(panel);
    picture->setPixmap(VIcons::pixmap(icon, VKit::accent(), 56, 1.6, panel->devicePixelRatioF()));
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    auto* heading = SettingsStyle::label(title, 18, 600, panel);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* advice = SettingsStyle::label(text, 14, 400, panel, 0.6);
    advice->setAlignment(Qt::AlignCenter);
    advice->setWordWrap(true);
    layout->addWidget(advice);
    layout->addStretch();
    return panel;
}

VListSpec settingsListSpec()
{
    VListSpec spec;
    spec.margins = QMargins(SettingsScreens::wideMargin, 20, SettingsScreens::wideMargin, 16);
    spec.header.titleName = QStringLiteral("sectionTitle");
    spec.header.statusName = QStringLiteral("statusText");
    spec.header.menuUpTo = SettingsScreens::wideAbove;
    spec.header.compactBelow = SettingsScreens::compactBelow;
    spec.pageSize = SettingsScreens::pageSize;
    spec.refresh.waitMs = SettingsScreens::refreshDelayMs;
    return spec;
}

// With the name "addLocation" the two forms become "addLocationButton" and "addLocationIcon".
VHeaderAction settingsAddAction(const QString& label, const QString& name, std::function<void()> onAdd)
{
    VHeaderAction add;
    add.label = label;
    add.icon = VIcon::plus;
    add.run = std::move(onAdd);
    add.name = name + QStringLiteral("Button");
    add.compactName = name + QStringLiteral("Icon");
    return add;
}

VEditorSpec settingsEditorSpec()
{
    VEditorSpec spec;
    spec.margins = QMargins(SettingsScreens::wideMargin, 20, SettingsScreens::wideMargin, 16);
    // Replaces the whole look with its plain defaults, so it must stay ahead of the lines that set
    // single fields of it.
    spec.look = VScreenHeader::Look {};
    spec.look.backChevron = true;
    spec.look.titleName = QStringLiteral("sectionTitle");
    spec.look.busyRingSize = 26;
    spec.look.menuUpTo = SettingsScreens::wideAbove;
    spec.look.compactBelow = SettingsScreens::compactBelow;
    spec.style.tintedDelete = false;
    spec.style.oneSaveName = true;
    spec.ask = confirmDialogAsk();
    return spec;
}
