/*
 * Builds the editor header once, with each button it could need, and afterwards only shows, hides
 * or swaps them. setState() stores the state and calls refresh(), which works out the visible
 * widgets, the compact menu and the stack page from that state, the callbacks and the window's
 * width. resizeEvent() calls refresh() again when the width crosses a breakpoint. Clicks go
 * straight to the callbacks in Actions; the header changes no state of its own in response.
 * offeredActions() repeats the rules of refresh() in words, so a change to one needs the same
 * change in the other.
 */
#include "screens/inventory/catalogue_editor_header.h"

#include "components/v_back_icon.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_popup_menu_button.h"
#include "components/v_spinner.h"
#include "screens/customers/customer_style.h"
#include "screens/inventory/catalogue_screen_constants.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>

namespace CS = CatalogueScreens;

// onMenu, onPrint and onMenuCancel may be empty and are tested before use. onLeave, onSave and
// onDelete are called without a test, so the owner has to set them: calling an empty std::function
// throws.
CatalogueEditorHeader::CatalogueEditorHeader(Actions actions, QWidget* parent)
    : QWidget(parent)
    , m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("editorHeader"));
    auto* header = new QHBoxLayout(this);
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    m_menuIcon = new VBackIcon(
        [this] {
            if (m_actions.onMenu)
                m_actions.onMenu();
        },
        {.iconData = VIcon::menu, .iconSize = 24}, this);
    m_menuIcon->setObjectName(QStringLiteral("menuIcon"));
    header->addWidget(m_menuIcon);
    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::VLine);
    divider->setFixedHeight(32);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().tertiary.name()));
    m_divider = divider;
    header->addWidget(m_divider);
    auto* back = new VBackIcon([this] { m_actions.onLeave(); }, {}, this);
    back->setObjectName(QStringLiteral("backIcon"));
    header->addWidget(back);
    m_title = CustomerStyle::label(QString(), 22, 700, this);
    m_title->setObjectName(QStringLiteral("editorTitle"));
    header->addWidget(m_title);
    m_titleSpinner = new VSpinner(18, 2, this);
    m_titleSpinner->hide();
    header->addWidget(m_titleSpinner);
    header->addStretch(1);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("editorActions"));
    // Page 0 of the stack, the wide row. refresh() picks pages by number, so the order of the
    // three addWidget calls on m_stack must stay wide, compact, spinner.
    auto* wide = new QWidget(m_stack);
    auto* wideRow = new QHBoxLayout(wide);
    wideRow->setContentsMargins(0, 0, 0, 0);
    wideRow->setSpacing(8);
    VSecondaryButtonOptions printOptions;
    printOptions.icon = VIcon::print;
    m_print = new VSecondaryButton(
        [this] {
            if (m_actions.onPrint)
                m_actions.onPrint();
        },
        QStringLiteral("Print"), printOptions, wide);
    m_print->setObjectName(QStringLiteral("printButton"));
    wideRow->addWidget(m_print);
    VSecondaryButtonOptions red;
    red.foregroundColor = CustomerStyle::dangerRed();
    red.backgroundColor = VKit::withAlpha(CustomerStyle::dangerRed(), 0.08);
    red.icon = VIcon::trash;
    m_delete = new VSecondaryButton([this] { m_actions.onDelete(); }, QStringLiteral("Delete"), red, wide);
    m_delete->setObjectName(QStringLiteral("deleteButton"));
    wideRow->addWidget(m_delete);
    auto* cancel = new VSecondaryButton([this] { m_actions.onLeave(); }, QStringLiteral("Cancel"), {}, wide);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    wideRow->addWidget(cancel);
    VPrimaryButtonOptions plus;
    plus.icon = VIcon::plus;
    // "Add" and "Update" both exist from the start and run the same onSave; refresh() shows one of
    // them, depending on isNew.
    m_add = new VPrimaryButton([this] { m_actions.onSave(); }, VKit::accent(), Qt::white, QStringLiteral("Add"), plus, wide);
    m_add->setObjectName(QStringLiteral("addButton"));
    VPrimaryButtonOptions check;
    check.icon = VIcon::check;
    m_update = new VPrimaryButton(
        [this] { m_actions.onSave(); }, VKit::accent(), Qt::white, QStringLiteral("Update"), check, wide);
    m_update->setObjectName(QStringLiteral("updateButton"));
    wideRow->addWidget(m_add);
    wideRow->addWidget(m_update);
    m_stack->addWidget(wide);

    auto* compact = new QWidget(m_stack);
    auto* compactRow = new QHBoxLayout(compact);
    compactRow->setContentsMargins(0, 0, 0, 0);
    compactRow->setSpacing(8);
    // The menu starts without items; refresh() fills it, since the entries depend on the state.
    m_compactMenu = new VPopupMenuButton(VIcon::moreVertical, QString(), {}, {}, compact);
    m_compactMenu->setObjectName(QStringLiteral("compactMenu"));
    compactRow->addWidget(m_compactMenu);
    VButtonIconOptions filled;
    filled.backgroundColor = VKit::accent();
    filled.iconColor = Qt::white;
    m_compactAdd = new VButtonIcon(
        VIcon::plus, [this] { m_actions.onSave(); }, filled, compact);
    m_compactAdd->setObjectName(QStringLiteral("compactAdd"));
    m_compactUpdate = new VButtonIcon(
        VIcon::check, [this] { m_actions.onSave(); }, filled, compact);
    m_compactUpdate->setObjectName(QStringLiteral("compactUpdate"));
    compactRow->addWidget(m_compactAdd);
    compactRow->addWidget(m_compactUpdate);
    m_stack->addWidget(compact);

    auto* spinner = new QWidget(m_stack);
    auto* spinnerRow = new QHBoxLayout(spinner);
    spinnerRow->setContentsMargins(0, 0, 0, 0);
    // The stack is as wide as its widest page needs, so the stretch pushes the small spinner to
    // the right edge, where the buttons were.
    spinnerRow->addStretch();
    spinnerRow->addWidget(new VSpinner(28, 3, spinner));
    m_stack->addWidget(spinner);
    // Maximum stops the stack from growing past its size hint, which leaves the spare width to the
    // stretch after the title.
    m_stack->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    header->addWidget(m_stack);
    // Has to come last, because refresh() uses the widgets created above. The window may not have
    // its final width yet; resizeEvent() corrects the layout once it does.
    refresh();
}

void CatalogueEditorHeader::setState(const State& state)
{
    m_state = state;
    refresh();
}

// Names the actions on offer, in their order on screen. While saving the list is empty. An
// existing record in the compact layout gives "Menu", "Update"; in the wide layout with delete
// offered it gives "Delete", "Cancel", "Update". "Print" needs both the flag and a callback.
QStringList CatalogueEditorHeader::offeredActions() const
{
    QStringList offered;
    if (m_state.saving)
        return offered;
    if (m_compact) {
        offered << QStringLiteral("Menu") << (m_state.isNew ? QStringLiteral("Add") : QStringLiteral("Update"));
        return offered;
    }
    if (m_state.printOffered && m_actions.onPrint)
        offered << QStringLiteral("Print");
    if (m_state.deleteOffered)
        offered << QStringLiteral("Delete");
    offered << QStringLiteral("Cancel") << (m_state.isNew ? QStringLiteral("Add") : QStringLiteral("Update"));
    return offered;
}

// These are the entries' fixed values and not their positions: with print offered but not delete,
// the list is 1, 3.
QList<int> CatalogueEditorHeader::compactEntries() const
{
    return m_entries;
}

// The two breakpoints are compared differently. At a width of 1200 the menu icon still shows and
// at 1201 it does not; at 580 the layout is still wide and at 579 it is compact.
void CatalogueEditorHeader::refresh()
{
    const int windowWidth = window()->width();
    m_menuIcon->setVisible(windowWidth <= CS::sideMenuMaxWidth);
    m_divider->setVisible(windowWidth <= CS::sideMenuMaxWidth);
    m_compact = windowWidth < CS::compactBelow;
    m_title->setText(m_state.title);
    m_titleSpinner->setVisible(m_state.loading);
    m_print->setVisible(m_state.printOffered && bool(m_actions.onPrint));
    m_delete->setVisible(m_state.deleteOffered);
    m_add->setVisible(m_state.isNew);
    m_update->setVisible(!m_state.isNew);
    m_compactAdd->setVisible(m_state.isNew);
    m_compactUpdate->setVisible(!m_state.isNew);
    QList<VPopupMenuItem> items;
    // Cleared and refilled together with items, so that compactEntries() matches what the menu
    // shows.
    m_entries.clear();
    items.append({VIcon::close,
        [this] {
            if (m_actions.onMenuCancel)
                m_actions.onMenuCancel();
            else
                m_actions.onLeave();
        },
        QStringLiteral("Cancel"), 1});
    m_entries << 1;
    // The compact menu has its own delete flag, so the two layouts can differ in whether they
    // offer it.
    if (m_state.compactDeleteOffered) {
        items.append({VIcon::trash, [this] { m_actions.onDelete(); }, QStringLiteral("Delete"), 2,
            CustomerStyle::dangerRed()});
        m_entries << 2;
    }
    if (m_state.printOffered && m_actions.onPrint) {
        items.append({VIcon::print, [this] { m_actions.onPrint(); }, QStringLiteral("Print"), 3});
        m_entries << 3;
    }
    m_compactMenu->setItems(items);
    // Saving outranks the width: the spinner page shows in both layouts.
    m_stack->setCurrentIndex(m_state.saving ? 2 : (m_compact ? 1 : 0));
}

void CatalogueEditorHeader::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int windowWidth = window()->width();
    // Refreshes only when a breakpoint was crossed. Going from 1300 to 1100 brings in the menu
    // icon, while 1100 to 900 changes nothing. isVisibleTo() asks about the icon's own setting, so
    // the test also works before the window is shown. The zero timer lets the current resize
    // finish before widgets are shown or hidden, and is dropped if the header is destroyed first.
    if ((windowWidth < CS::compactBelow) != m_compact
        || m_menuIcon->isVisibleTo(this) != (windowWidth <= CS::sideMenuMaxWidth))
        QTimer::singleShot(0, this, &CatalogueEditorHeader::refresh);
}
