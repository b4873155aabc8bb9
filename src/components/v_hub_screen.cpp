/*
 * Shows one section's page at a time beside a bar of entries that is docked or laid over the page.
 * A tap goes through chooseSection(), which lets an open editor object, to selectSection(), which
 * rebuilds page and bar or only puts the bar in place. The hub holds the state (m_selected,
 * m_content, m_sidebarOpen), while VHubSidebar is made afresh for each call and does the placing.
 * Resizes rebuild only when the width crosses into another class.
 */
#include "components/v_hub_screen.h"

#include "blocs/permission_checks.h"
#include "components/v_back_icon.h"
#include "components/v_editor_screen.h"
#include "components/v_sidebar_item.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QWidget* sidebarHolder(const QString& name, QWidget* parent)
{
    auto* widget = new QWidget(parent);
    widget->setObjectName(name);
    new QVBoxLayout(widget);
    widget->layout()->setContentsMargins(0, 0, 0, 0);
    return widget;
}

} // namespace

VHubScreen::VHubScreen(VHubLook look, QWidget* parent)
    : QWidget(parent)
    , m_look(std::move(look))
{
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_docked = sidebarHolder(QStringLiteral("dockedSidebar"), this);
    m_docked->setFixedWidth(m_look.sidebarWidth);
    m_row->addWidget(m_docked);
    m_contentHolder = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_contentHolder);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_row->addWidget(m_contentHolder, 1);
    // Layer and overlay stay out of the row layout so that they can lie over the page. The overlay
    // is created after the layer and so stacks above it.
    m_layer = VHubSidebar::dimLayer([this] { closeSidebar(); }, this);
    m_layer->hide();
    m_overlay = sidebarHolder(QStringLiteral("overlaySidebar"), this);
    m_overlay->hide();
}

void VHubScreen::setSections(std::vector<VHubSection> sections)
{
    m_sections = std::move(sections);
}

// Switches without asking, so unsaved input must have been dealt with before; chooseSection() does
// that for taps. Selecting the shown section again rebuilds its page unless the look keeps it.
void VHubScreen::selectSection(int section)
{
    const bool same = section == m_selected && m_content;
    m_selected = section;
    m_sidebarOpen = false;
    if (same && m_look.keepsPageOnReselect) {
        placeSidebar();
        return;
    }
    rebuild();
}

void VHubScreen::chooseSection(int section)
{
    const bool pageStays = section == m_selected && m_content && m_look.keepsPageOnReselect;
    QPointer<VHubScreen> self(this);
    const auto proceed = [self, section] {
        if (self)
            self->selectSection(section);
    };
    if (pageStays || mayLeaveFor(proceed)) {
        selectSection(section);
        return;
    }
    // The question is asked over the editor, which stays as it was when the answer is Cancel.
    closeSidebar();
}

// True means no open editor objects and `proceed` will not be called; false means it may run
// later, after the editor has closed. The timer's context drops it if the hub is gone by then.
bool VHubScreen::mayLeaveFor(std::function<void()> proceed)
{
    VEditorScreen* editor = shownEditor();
    QPointer<VHubScreen> self(this);
    // Later: the editor's own close callback goes first.
    return !editor || editor->mayLeaveFor([self, proceed = std::move(proceed)] {
        if (self)
            QTimer::singleShot(0, self, proceed);
    });
}

VEditorScreen* VHubScreen::shownEditor() const
{
    if (!m_content)
        return nullptr;
    if (auto* editor = qobject_cast<VEditorScreen*>(m_content); editor && !editor->isClosed())
        return editor;
    // A page may wrap its editor at some depth, so the search is recursive. Closed editors are
    // passed over because they can still exist until their page is deleted.
    for (VEditorScreen* editor : m_content->findChildren<VEditorScreen*>()) {
        if (!editor->isClosed())
            return editor;
    }
    return nullptr;
}

void VHubScreen::toggleSidebar()
{
    m_sidebarOpen = !m_sidebarOpen;
    placeSidebar();
}

void VHubScreen::closeSidebar()
{
    m_sidebarOpen = false;
    placeSidebar();
}

void VHubScreen::rebuild()
{
    beforePage();
    QWidget* next = buildPage();
    if (m_content) {
        m_contentLayout->removeWidget(m_content);
        if (m_look.hidesReplacedPage)
            m_content->hide();
        // Deleted later because the rebuild can be started from within the old page, whose code
        // must still return. Until then it remains a child of the holder, out of the layout.
        m_content->deleteLater();
    }
    m_content = next;
    m_contentLayout->addWidget(m_content);
    rebuildSidebar();
}

QWidget* VHubScreen::buildPage()
{
    for (const VHubSection& section : m_sections) {
        if (section.id == m_selected && section.content)
            return section.content();
    }
    // Also shown when the selected section has no content function.
    auto* none = new QLabel(QStringLiteral("Select a tab"), this);
    none->setAlignment(Qt::AlignCenter);
    return none;
}

QWidget* VHubScreen::buildPanel(QWidget* parent, bool withBack)
{
    QWidget* panel = VHubSidebar::panel(parent);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 20, 16, 16);
    layout->setSpacing(6);
    if (withBack) {
        auto* back = new VBackIcon([this] { closeSidebar(); }, {.iconData = VIcon::arrowBack, .iconSize = 25}, panel);
        back->setObjectName(QStringLiteral("sidebarBack"));
        layout->addWidget(back, 0, Qt::AlignLeft);
        layout->addSpacing(15);
    }
    QPointer<VHubScreen> self(this);
    QStringList titles;
    for (const VHubSection& section : m_sections) {
        // Sections not offered or not permitted are left out of the bar only; selectSection() does
        // not test either condition.
        if (section.offered && !section.offered())
            continue;
        // The callback refills the bar when the permission changes. It can arrive after the hub
        // has gone, hence the guarded pointer.
        if (!section.permission.isEmpty() && !checkPermissionUpdateLive(this, section.permission, [self] {
                if (self)
                    self->rebuildSidebar();
            }))
            continue;
        const bool selected = !section.action && section.id == m_selected;
        std::function<void()> onTap;
        if (section.action) {
            onTap = section.action;
        } else {
            // Later: the entry tapped is deleted with the bar the new section builds.
            onTap = [self, id = section.id] {
                QTimer::singleShot(0, self, [self, id] {
                    if (self)
                        self->chooseSection(id);
                });
            };
        }
        QWidget* icon = section.icon ? section.icon(selected, panel) : nullptr;
        auto* item = new VSidebarItem(section.title, section.subtitle, icon, selected, std::move(onTap),
            section.attention && section.attention(), panel);
        item->setObjectName(
            section.objectName.isEmpty() ? QStringLiteral("section_%1").arg(section.id) : section.objectName);
        layout->addWidget(item);
        if (section.listed)
            titles << section.title;
    }
    layout->addStretch();
    // Each panel built replaces the list, which holds just the titles of the entries it shows that
    // are marked `listed`.
    m_titles = titles;
    return panel;
}

void VHubScreen::rebuildSidebar()
{
    beforeSidebar();
    sidebar().refill([this](QWidget* holder, bool inOverlay) { return buildPanel(holder, inOverlay); },
        window()->width(), m_sidebarOpen);
}

VHubSidebar VHubScreen::sidebar()
{
    return VHubSidebar {.host = this,
        .docked = m_docked,
        .layer = m_layer,
        .overlay = m_overlay,
        .breakWidth = m_look.breakWidth,
        .overlayWidth = m_look.overlayWidth,
        .slideMs = m_look.slideMs};
}

void VHubScreen::placeSidebar()
{
    sidebar().place(window()->width(), m_sidebarOpen);
}

// Folds bar state and page breaks into one number. With breakWidth 1000 and contentBreaks 600 and
// 900, a width of 1200 gives 2 * 3 + 2 = 8 and 700 gives 0 * 3 + 1 = 1. `page` never exceeds the
// number of breaks, so two different pairs cannot share a number. A width exactly at breakWidth is
// a class of its own.
int VHubScreen::widthClass() const
{
    const int width = window()->width();
    const int bar = width > m_look.breakWidth ? 2 : (width == m_look.breakWidth ? 1 : 0);
    int page = 0;
    for (const int edge : m_look.contentBreaks)
        page += width >= edge ? 1 : 0;
    return bar * int(m_look.contentBreaks.size() + 1) + page;
}

void VHubScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    sidebar().fitToHost();
    const int next = widthClass();
    if (next == m_widthClass)
        return;
    // A negative class means that none has been worked out yet; the first one fills the bar but
    // does not build a page.
    const bool first = m_widthClass < 0;
    m_widthClass = next;
    // Put off until the resize has been handled, since both calls replace child widgets. With
    // `this` as context, nothing runs after the hub is destroyed.
    QTimer::singleShot(0, this, [this, first] {
        if (m_look.pageFollowsWidthClass && !first)
            rebuild();
        else
            rebuildSidebar();
    });
}
