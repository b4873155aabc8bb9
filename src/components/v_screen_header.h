#pragma once

#include "components/v_icons.h"

#include <QColor>
#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QHBoxLayout;
class QLabel;
class QStackedWidget;
class VSpinner;

// One action of a screen header. Wide windows show it as a button; compact ones as an entry of the
// three-dot menu when it has a menu value, else as an icon button.
struct VHeaderAction
{
    enum class Style {
        primary, // filled accent button; compact: filled icon button
        secondary, // faint button
        danger, // red text
        dangerTinted, // red text on a faint red ground
    };
    QString label;
    VIcon icon = VIcon::plus;
    Style style = Style::primary;
    std::function<void()> run;
    // Object names of the wide button and of the compact icon button.
    QString name;
    QString compactName;
    // Above 0: the compact form is this entry of the three-dot menu (entries in ascending order).
    int menuValue = 0;
    bool iconOnButton = true;
    bool wide = true; // offered on wide windows
    bool compact = true; // offered on compact windows
    bool enabled = true;
    // The fill of a primary button and of a filled compact icon; empty: the accent.
    std::optional<QColor> color;
    // The ground of a secondary or danger button; empty: the style's own.
    std::optional<QColor> ground;
    // The compact icon without its filled disc, in the action's colour (red for the danger styles).
    bool plainCompactIcon = false;
    // Not offered on wide windows but built there, hidden (a screen looks it up by name).
    bool keptHidden = false;
};

// The header row of the back office's lists and editors: the menu icon (and its divider) while the
// window is no wider than the hub's breakpoint, an optional back chevron, the title with its status
// line or ring, and the actions at the right in their wide or compact form, or a ring in their
// place while the screen is busy. The actions follow the window width by themselves.
class VScreenHeader : public QWidget
{
    Q_OBJECT

public:
    struct Look
    {
        // -1 for these two spacings: the style's own.
        int spacing = 10;
        int actionSpacing = 8;
        int menuIconSize = 24;
        // False: no menu icon at all (an editor in a modal).
        bool menuIcon = true;
        bool divider = true;
        bool backChevron = false;
        // The chevron is disabled while the screen is busy (the product editors).
        bool backDisabledWhileBusy = false;
        // Title, ring and a stretch in one row (editors); else the title above its status line.
        bool inlineTitle = false;
        bool statusRing = true;
        QString titleName = QStringLiteral("listTitle");
        int titleWeight = 700;
        QString statusName = QStringLiteral("countText");
        QString menuName = QStringLiteral("actionsMenu");
        int busyRingSize = 28;
        int busyRingWidth = 3;
        // The actions take the width of their wide form in every form (the editors' stacked row).
        bool keepWideWidth = false;
        // The menu icon shows while the window is at most this wide.
        int menuUpTo = 1200;
        // The compact form below this window width.
        int compactBelow = 580;
    };

    VScreenHeader(
        Look look, std::function<void()> onMenu, std::function<void()> onBack = {}, QWidget* parent = nullptr);
    ~VScreenHeader() override;

    const Look& look() const { return m_look; }
    void setTitle(const QString& title);
    QString title() const;
    QLabel* titleLabel() const { return m_title; }
    // The status line under the title (a ring before it while `busy`); inline titles show only
    // the ring.
    void setStatus(const QString& text, bool busy);
    QString statusText() const;
    QLabel* statusLabel() const { return m_status; }

    // The actions, asked again whenever the form changes (width) or `refreshActions` is called.
    // `menuShown` decides whether the compact three-dot menu shows (empty: when it has entries).
    using ActionSource = std::function<QList<VHeaderAction>(bool compact)>;
    void setActionSource(ActionSource source, std::function<std::optional<bool>()> menuShown = {});
    void refreshActions();
    // A ring stands in for every action.
    void setBusy(bool busy);
    bool isBusy() const { return m_busy; }

    bool isCompact() const { return m_compact; }
    bool isMenuIconShown() const;
    // The labels of the actions shown now (buttons and menu entries); none while busy.
    QStringList offeredActions() const { return m_offered; }
    // The values of the compact menu's entries.
    QList<int> menuEntries() const { return m_entries; }
    // Follows the window width.
    void relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildActions();
    QWidget* buildWide(const QList<VHeaderAction>& actions);
    QWidget* buildCompact(const QList<VHeaderAction>& actions, bool menuShown);

    Look m_look;
    std::function<void()> m_onMenu;
    QWidget* m_menuIcon = nullptr;
    QWidget* m_back = nullptr;
    QWidget* m_divider = nullptr;
    QLabel* m_title;
    QLabel* m_status = nullptr;
    VSpinner* m_ring = nullptr;
    QStackedWidget* m_actions;
    QWidget* m_busyPage;
    QWidget* m_wide = nullptr;
    QWidget* m_compactPage = nullptr;
    ActionSource m_source;
    std::function<std::optional<bool>()> m_menuShown;
    bool m_compact = false;
    bool m_busy = false;
    bool m_built = false;
    QStringList m_offered;
    QList<int> m_entries;
    QPointer<QWidget> m_watchedWindow;
};
