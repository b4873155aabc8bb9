#pragma once

#include "blocs/foreground_hold.h"

#include <QPointer>
#include <QStackedWidget>
#include <QWidget>
#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QVBoxLayout;

// The navigation stack of one tab. Every named route it is asked for shows the tab's first screen.
class TabNavigator : public QStackedWidget
{
    Q_OBJECT

public:
    TabNavigator(int index, std::function<QWidget*()> firstScreen, QWidget* parent = nullptr);

    int index() const { return m_index; }
    int depth() const { return count(); }
    QWidget* firstScreen() const { return widget(0); }
    QWidget* topScreen() const { return currentWidget(); }

    void push(QWidget* screen);
    // Whatever the name, the tab's first screen, made anew, on top.
    void pushNamed(const QString& route);
    // Pops the top screen unless it is the first; true when it popped.
    bool maybePop();
    void popUntilFirst();

private:
    int m_index;
    std::function<QWidget*()> m_firstScreen;
};

// What other parts hold to reach a tab's stack: the stack built most recently for that tab.
class NavigatorKey
{
public:
    TabNavigator* currentState() const { return m_navigator; }

private:
    friend class MainScreen;
    QPointer<TabNavigator> m_navigator;
};

// The six keys of the main screen's tab stacks, in tab order, made when first used.
std::array<std::shared_ptr<NavigatorKey>, 6>& navigatorKeys();

// The frame of daily work: the navigation bar on top, six tabs each with its own stack, and the
// narrow-window tab bar below when the window is narrower than 1367.
class MainScreen : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTopBarHeight = 85;
    static constexpr int kNarrowBarHeight = 72;
    static constexpr int kWideWidth = 1367;
    static constexpr std::chrono::milliseconds kFirstPaintAtMost {1000};

    explicit MainScreen(std::optional<int> initialIndex = std::nullopt, QWidget* parent = nullptr);

    int currentIndex() const { return m_currentIndex; }
    std::optional<int> initialIndex() const { return m_initialIndex; }
    // The stack of the tab shown now, and of any tab once built (null before).
    TabNavigator* currentNavigator() const;
    TabNavigator* navigatorAt(int index) const;
    bool isNarrowBarShown() const;
    QWidget* topBar() const { return m_topBar; }
    QWidget* narrowBar() const { return m_narrowBar; }

    // The callback both bars receive.
    void onTabSelected(int index);
    // The system's request to leave the screen. True when the main screen stays.
    bool handleBackAction();

Q_SIGNALS:
    void tabChanged(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // True when the tab shown may go now; else its question is asked and `proceed` runs after it.
    bool mayLeaveCurrentTab(std::function<void()> proceed);
    TabNavigator* buildTabNavigator(int index);
    void showTab(int index);
    void rebuildBars();
    void updateNarrowBar();

    int m_currentIndex;
    std::optional<int> m_initialIndex;
    QVBoxLayout* m_layout;
    QStackedWidget* m_body;
    std::array<QPointer<TabNavigator>, 6> m_navigators;
    std::array<std::shared_ptr<NavigatorKey>, 6> m_attachedKeys;
    QPointer<QWidget> m_topBar;
    QPointer<QWidget> m_narrowBar;
    // Until the first paint: the lookups made for later wait for the screen, not it for them.
    std::optional<ForegroundHold::Scope> m_firstPaintHold;
};
