#pragma once

#include "components/v_hub_sidebar.h"

#include <QStringList>
#include <QWidget>
#include <functional>
#include <vector>

class QHBoxLayout;
class VEditorScreen;
class QVBoxLayout;

// One entry of a hub's side bar, and what the hub shows while it is selected.
struct VHubSection
{
    int id = 0;
    QString title;
    QString subtitle;
    // The entry's 28-pixel icon, in the accent colour while selected.
    std::function<QWidget*(bool selected, QWidget* parent)> icon;
    // Asked at every build of the bar before the permission; empty: always offered.
    std::function<bool()> offered;
    // Checked at every build, and the bar is built again when the user's grants change.
    QString permission;
    // The dot beside the title; empty: never.
    std::function<bool()> attention;
    // The section's page; empty for an entry that only acts.
    std::function<QWidget*()> content;
    // An entry that acts at once (leaves the hub, opens a page elsewhere) instead of being selected.
    std::function<void()> action;
    // The entry's object name; empty: "section_<id>".
    QString objectName;
    // Whether the title is one of `sidebarTitles`.
    bool listed = true;
};

// How a hub's frame sits and changes with the window.
struct VHubLook
{
    int sidebarWidth = 350;
    // Above it the bar is docked beside the content; at it, docked while open; below it, it slides
    // in over a dimming layer.
    int breakWidth = 1200;
    int overlayWidth = 380;
    int slideMs = 300;
    // The pages lay out by width class (these widths below `breakWidth` and the bar's own): a new
    // class makes the page again, not the bar alone.
    std::vector<int> contentBreaks;
    bool pageFollowsWidthClass = false;
    // Choosing the section already shown keeps its page (its filters, its scroll).
    bool keepsPageOnReselect = false;
    // The page replaced is hidden at once rather than when it is deleted.
    bool hidesReplacedPage = false;
};

// The frame of a back-office hub (Inventory, Suppliers, Reports, Cash Up): the side bar of the
// hub's sections with its docking and overlay, the width classes, and the selected section's page
// beside it. A hub gives its table of sections and what is really its own.
class VHubScreen : public QWidget
{
    Q_OBJECT

public:
    int selectedSection() const { return m_selected; }
    bool isSidebarOpen() const { return m_sidebarOpen; }
    // The titles of the bar's entries shown now, in order.
    QStringList sidebarTitles() const { return m_titles; }
    QWidget* content() const { return m_content; }
    QWidget* overlayLayer() const { return m_layer; }

    void selectSection(int section);
    // A tap on the bar: before the shown page goes, its editor's leave rule is asked ("Discard …?"
    // while something typed would be lost); the section follows only once the editor has closed.
    void chooseSection(int section);
    // Before the shown page goes (another section, another tab of the main screen): true when it
    // may go now; else its editor asks its leave question, and `proceed` runs on a later turn once
    // the editor has closed by the answer.
    bool mayLeaveFor(std::function<void()> proceed);
    void toggleSidebar();
    void closeSidebar();

protected:
    VHubScreen(VHubLook look, QWidget* parent);

    void setSections(std::vector<VHubSection> sections);
    // Chooses the section without building anything (the opening rule, a step back to a list).
    void setSelectedSection(int section) { m_selected = section; }
    // Makes the selected section's page again, then the bar.
    void rebuild();
    void rebuildSidebar();
    void placeSidebar();
    QWidget* contentHolder() const { return m_contentHolder; }

    // Run before the page is made, and before the bar is made.
    virtual void beforePage() { }
    virtual void beforeSidebar() { }

    void resizeEvent(QResizeEvent* event) override;

private:
    VHubSidebar sidebar();
    QWidget* buildPanel(QWidget* parent, bool withBack);
    QWidget* buildPage();
    // The editor of the page shown, if it is one or holds one.
    VEditorScreen* shownEditor() const;
    int widthClass() const;

    VHubLook m_look;
    std::vector<VHubSection> m_sections;
    int m_selected = 0;
    bool m_sidebarOpen = false;
    QHBoxLayout* m_row;
    QWidget* m_docked;
    QWidget* m_contentHolder;
    QVBoxLayout* m_contentLayout;
    QWidget* m_content = nullptr;
    QWidget* m_layer;
    QWidget* m_overlay;
    QStringList m_titles;
    int m_widthClass = -1;
};
