#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class ScreenContext;
class VModalLayer;
class VSecondaryButton;
class VUserMenu;

// The bar across the top of the main screen: logo, offline and update badges, the tab buttons in
// a wide window, and the signed-in user with the user menu, pending uploads, support and Settings.
// The main screen sets the selected tab whenever it changes.
class VNavigationBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int barHeight = 85;
    // From this window width on the tab buttons stand in the bar.
    static constexpr int wideWidth = 1367;
    // Below this width the user area shows the avatar alone.
    static constexpr int compactWidth = 580;

    VNavigationBar(int selectedIndex, std::function<void(int)> onTabSelected, QWidget* parent = nullptr);
    ~VNavigationBar() override;

    int selectedIndex() const { return m_selectedIndex; }
    void setSelectedIndex(int index);

    bool isDropdownOpen() const { return m_isDropdownOpen; }
    bool showOfflineLabel() const { return m_showOfflineLabel; }
    bool updateAvailable() const { return m_updateAvailable; }
    // The open user menu, else null.
    VUserMenu* userMenu() const;
    // The tab buttons in the bar, in tab order (none unless wide).
    QList<VSecondaryButton*> tabButtons() const;

    // Opens the pending-uploads screen over the window.
    void showSyncModal();
    // The per-type upload steps of the pass without the card advices, stopping when the bar goes.
    static QCoro::Task<void> syncData(QPointer<VNavigationBar> bar, std::shared_ptr<ScreenContext> context);

signals:
    // After every rebuild of the bar's contents.
    void rebuilt();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    enum class Layout { compact, narrow, wide };
    Layout layoutFor(int width) const;
    void rebuild();
    QWidget* buildLeftBlock(QWidget* parent);
    QWidget* buildMiddleBlock(QWidget* parent);
    QWidget* buildRightBlock(QWidget* parent, bool compact);

    static QCoro::Task<void> checkForUpdate(QPointer<VNavigationBar> bar);
    static QCoro::Task<void> reconnect(QPointer<VNavigationBar> bar);
    void onOfflineBadgeTapped();
    void onUpdateBadgeTapped();

    void toggleDropdown();
    void openDropdown();
    void closeDropdown();
    VModalLayer* createOverlayEntry();
    void showDeleteConfirmationDialog();
    void launchServiceUrl();
    void launchPrivacyUrl();
    void launchSupportEmail();
    void signOut();

    int m_selectedIndex;
    std::function<void(int)> m_onTabSelected;
    QPointer<VModalLayer> m_overlayEntry;
    bool m_isDropdownOpen = false;
    bool m_showOfflineLabel = false;
    bool m_updateAvailable = false;
    QWidget* m_content = nullptr;
    Layout m_layout = Layout::narrow;
};
