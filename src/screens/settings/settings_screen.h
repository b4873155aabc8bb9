#pragma once

#include "screens/settings/settings_sections.h"

#include <QWidget>
#include <map>
#include <optional>

class QLabel;
class QPropertyAnimation;
class QScrollArea;
class QVBoxLayout;

// The Settings tab: a sidebar of the sections the user may open and the selected section's
// screen beside it. The sidebar stands inline on a wide window and slides over the content on a
// narrow one. Whether a section is offered, and whether its content shows, is decided again at
// every build.
class SettingsScreen : public QWidget, public SettingsSectionHost
{
    Q_OBJECT

public:
    explicit SettingsScreen(std::optional<int> initialIndex = std::nullopt, QWidget* parent = nullptr);
    ~SettingsScreen() override;

    int selectedSection() const { return m_selected; }
    bool isSidebarOpen() const { return m_sidebarOpen; }
    // The sections the sidebar offers now, by index.
    QList<int> offeredSections() const { return m_offered; }
    bool isSidebarInline() const;
    bool isOverlayShown() const;
    QWidget* content() const { return m_content; }
    QWidget* sidebar() const { return m_sidebar; }

    void selectSection(int index);

    void toggleSidebar() override;
    int pageOf(int section) const override;
    std::shared_ptr<Record> editedRecord(int section) const override;
    void openEditor(int section, std::shared_ptr<Record> record) override;
    void closeEditor(int section) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Page
    {
        int page = 0;
        std::shared_ptr<Record> record;
    };

    void rebuild();
    void rebuildSidebar();
    void rebuildContent();
    void placeParts();
    void scheduleRebuild();
    // Starts what the sections offered make ready behind the screens.
    void prepareSections();
    SectionAccess accessOf(int index);
    QWidget* blockedPage(SectionAccess access);
    QWidget* buildFooter();

    int m_selected = 0;
    bool m_sidebarOpen = false;
    bool m_rebuildPending = false;
    std::optional<SectionAccess> m_contentAccess;
    std::map<int, Page> m_pages;
    QList<int> m_offered;
    QWidget* m_sidebar;
    QScrollArea* m_sidebarScroll;
    QWidget* m_sidebarEntries;
    QVBoxLayout* m_entriesLayout;
    QWidget* m_backButton;
    QWidget* m_cover;
    QWidget* m_contentHolder;
    QVBoxLayout* m_contentLayout;
    QWidget* m_content = nullptr;
    QPropertyAnimation* m_slide;
};
