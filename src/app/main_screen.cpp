/*
 * Runs the frame around the tabs: one stack of screens per tab, between a top bar and a bar for
 * narrow windows. Bar taps arrive in onTabSelected, back keys and the mouse's back button in
 * handleBackAction; both ask mayLeaveCurrentTab before changing tab, then set the index, call
 * showTab and rebuildBars, and emit tabChanged. A stack is built when its tab is first shown.
 * After that the shared keys decide its life: once a tab's key is replaced, the next showTab
 * discards the old stack and builds another, so keys must be replaced before showTab runs.
 */
#include "app/main_screen.h"

#include "app/connection_watch.h"
#include "app/root_routes.h"
#include "app/route_table.h"
#include "app/v_navigation_bar.h"
#include "app/v_tab_bar_mobile.h"
#include "blocs/basket_bloc.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "components/themes.h"
#include "components/v_hub_screen.h"

#include <QMouseEvent>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Holds the place of a bar that is not built yet, at the bar's height.
class BarSlot : public QWidget
{
public:
    BarSlot(int height, bool dividerBelow, const QString& name)
        : m_dividerBelow(dividerBelow)
    {
        setObjectName(name);
        setFixedHeight(height);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const Theme& theme = currentTheme();
        QPainter painter(this);
        painter.fillRect(rect(), theme.appBarBackground);
        painter.fillRect(m_dividerBelow ? QRect(0, height() - 1, width(), 1) : QRect(0, 0, width(), 1), theme.divider);
    }

private:
    bool m_dividerBelow;
};

QWidget* makeNavigationBar(int selectedIndex, std::function<void(int)> onTabSelected)
{
    return new VNavigationBar(selectedIndex, std::move(onTabSelected));
}

QWidget* makeTabBarMobile(int selectedIndex, std::function<void(int)> onTabSelected)
{
    return new VTabBarMobile(selectedIndex, std::move(onTabSelected));
}

} // namespace

TabNavigator::TabNavigator(int index, std::function<QWidget*()> firstScreen, QWidget* parent)
    : QStackedWidget(parent)
    , m_index(index)
    , m_firstScreen(std::move(firstScreen))
{
    setObjectName(QStringLiteral("tabNavigator%1").arg(index));
    // The first screen goes in at once, so widget(0) exists from here on; maybePop relies on that
    // and leaves it in place.
    push(m_firstScreen());
}

void TabNavigator::push(QWidget* screen)
{
    addWidget(screen);
    setCurrentWidget(screen);
}

void TabNavigator::pushNamed(const QString&)
{
    push(m_firstScreen());
}

bool TabNavigator::maybePop()
{
    if (count() <= 1)
        return false;
    QWidget* top = widget(count() - 1);
    // removeWidget does not delete the screen, and deleteLater waits because the pop may come from
    // one of that screen's own handlers. count() has already dropped by the next use: of three
    // screens, index 2 goes and index 1 is shown.
    removeWidget(top);
    top->deleteLater();
    setCurrentIndex(count() - 1);
    return true;
}

void TabNavigator::popUntilFirst()
{
    while (maybePop()) { }
}

std::array<std::shared_ptr<NavigatorKey>, 6>& navigatorKeys()
{
    // Shared by the whole process and handed out by reference, so MainScreen can replace entries
    // in place. A holder that copied a key before then keeps the old one, whose pointer turns null
    // when its stack is deleted.
    static std::array<std::shared_ptr<NavigatorKey>, 6> keys = [] {
        std::array<std::shared_ptr<NavigatorKey>, 6> made;
        for (auto& key : made)
            key = std::make_shared<NavigatorKey>();
        return made;
    }();
    return keys;
}

MainScreen::MainScreen(std::optional<int> initialIndex, QWidget* parent)
    : QWidget(parent)
    // No lower bound here: the bars never offer a negative index, and an index above 5 opens
    // Settings with the full value passed on.
    , m_currentIndex(initialIndex ? qBound(0, *initialIndex, 5) : 0)
    , m_initialIndex(initialIndex)
    , m_layout(new QVBoxLayout(this))
    , m_body(new QStackedWidget(this))
{
    setObjectName(QStringLiteral("mainScreen"));
    // Released by the first paint or the timer below, whichever comes first; the later reset finds
    // it empty and does nothing.
    m_firstPaintHold.emplace();
    // A screen made but not shown (covered, or in a window not shown) holds nobody up for long.
    QTimer::singleShot(kFirstPaintAtMost, this, [this] { m_firstPaintHold.reset(); });
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    // Six pages from the start keep page index equal to tab index, which showTab depends on.
    for (int i = 0; i < kTabCount; ++i)
        m_body->addWidget(new QWidget(m_body)); // the places of stacks not built yet
    m_layout->addWidget(m_body, 1);
    rebuildBars();
    showTab(m_currentIndex);
    // Signed in, the till finds its way back online without anyone ringing anything up.
    new ConnectionWatch(this);
    // The till's first scan and first basket taken up then find their lookups made.
    if (ServiceRegistry::isSet() && ServiceRegistry::current().has<BasketBloc>())
        service<BasketBloc>().seedTillLookupsBehind();
    if (ServiceRegistry::isSet() && ServiceRegistry::current().has<ProductBloc>())
        service<ProductBloc>().seedLookupsBehind();

    for (const QKeySequence& sequence : {QKeySequence(QKeySequence::Back), QKeySequence(Qt::Key_Back)}) {
        auto* shortcut = new QShortcut(sequence, this);
        // Fires while the focus is in this screen or one of its children, so another window's back
        // key does not change tabs here.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] { handleBackAction(); });
    }
}

TabNavigator* MainScreen::navigatorAt(int index) const
{
    if (index < 0 || index >= kTabCount)
        return nullptr;
    return m_navigators[std::size_t(index)];
}

TabNavigator* MainScreen::currentNavigator() const
{
    return navigatorAt(m_currentIndex);
}

TabNavigator* MainScreen::buildTabNavigator(int index)
{
    const std::optional<int> initial = m_initialIndex;
    const TabRoute& tab = tabRouteTable()[std::size_t(index)];
    // Captured by value, as the navigator keeps the closure and pushNamed calls it again. The
    // number is the one asked for, not the clamped one: 7 opens tab 5, but build receives 7.
    return new TabNavigator(index, [build = tab.build, initial] { return build(initial); });
}

// Needs an index from 0 to 5; the constructor clamps it and onTabSelected checks it beforehand.
void MainScreen::showTab(int index)
{
    const auto slot = std::size_t(index);
    auto& key = navigatorKeys()[slot];
    // A stack is made afresh when its tab's key was replaced since it was built.
    if (!m_navigators[slot] || m_attachedKeys[slot] != key) {
        QWidget* old = m_body->widget(index);
        TabNavigator* navigator = buildTabNavigator(index);
        // The new stack goes in ahead of the old page, which is then removed from the position
        // after it, so the other tabs' pages end up at their own indexes.
        m_body->insertWidget(index, navigator);
        m_body->removeWidget(old);
        old->deleteLater();
        m_navigators[slot] = navigator;
        m_attachedKeys[slot] = key;
    }
    if (!key->m_navigator)
        key->m_navigator = m_navigators[slot];
    m_body->setCurrentIndex(index);
}

void MainScreen::onTabSelected(int index)
{
    if (index < 0 || index >= kTabCount)
        return;
    if (index == m_currentIndex) {
        if (TabNavigator* navigator = currentNavigator())
            navigator->popUntilFirst();
        return;
    }
    QPointer<MainScreen> self(this);
    if (!mayLeaveCurrentTab([self, index] {
            if (self)
                self->onTabSelected(index);
        }))
        return;
    auto& keys = navigatorKeys();
    // Going from tab 0 to tab 2 replaces keys 0 and 2: stack 2 is rebuilt now, stack 0 when it is
    // next shown. This must come before m_currentIndex changes, or the tab being left would keep
    // its key.
    keys[std::size_t(m_currentIndex)] = std::make_shared<NavigatorKey>();
    keys[std::size_t(index)] = std::make_shared<NavigatorKey>();
    m_currentIndex = index;
    showTab(index);
    rebuildBars();
    Q_EMIT tabChanged(index);
}

bool MainScreen::handleBackAction()
{
    if (TabNavigator* navigator = currentNavigator(); navigator && navigator->maybePop())
        return true;
    if (m_currentIndex != 0) {
        QPointer<MainScreen> self(this);
        // True here because the screen stays while the question is open; the callback later runs
        // the whole back action again, if the screen still exists.
        if (!mayLeaveCurrentTab([self] {
                if (self)
                    self->handleBackAction();
            }))
            return true;
        // No key is replaced here: tab 0's was replaced when onTabSelected left it, or its stack
        // was not built yet, so showTab builds it anew either way.
        m_currentIndex = 0;
        showTab(0);
        rebuildBars();
        Q_EMIT tabChanged(0);
        return true;
    }
    if (RootRoutes* routes = RootRoutes::current())
        routes->pop();
    return false;
}

bool MainScreen::mayLeaveCurrentTab(std::function<void()> proceed)
{
    // The tab's stack is made afresh when it comes back: a hub's editor holding typing asks first.
    TabNavigator* navigator = currentNavigator();
    auto* hub = navigator ? qobject_cast<VHubScreen*>(navigator->topScreen()) : nullptr;
    // With no hub on top, the answer is yes and proceed is dropped; the caller carries on by
    // itself, so running it too would change tabs twice.
    return !hub || hub->mayLeaveFor(std::move(proceed));
}

void MainScreen::rebuildBars()
{
    // The bars keep their state (menu, update check) across tab changes; only the index moves.
    if (auto* top = qobject_cast<VNavigationBar*>(m_topBar.data()))
        top->setSelectedIndex(m_currentIndex);
    if (auto* narrow = qobject_cast<VTabBarMobile*>(m_narrowBar.data()))
        narrow->setSelectedIndex(m_currentIndex);
    if (m_topBar && m_narrowBar) {
        updateNarrowBar();
        return;
    }
    const auto select = [this](int index) { onTabSelected(index); };
    if (!m_topBar) {
        m_topBar = makeNavigationBar(m_currentIndex, select);
        // Position 0 puts this bar above the body already in the layout, while the narrow bar is
        // appended below. The layout also makes both bars children of this screen, so the captured
        // pointer lasts as long as they do.
        m_layout->insertWidget(0, m_topBar);
    }
    if (!m_narrowBar) {
        m_narrowBar = makeTabBarMobile(m_currentIndex, select);
        m_layout->addWidget(m_narrowBar);
    }
    updateNarrowBar();
}

bool MainScreen::isNarrowBarShown() const
{
    // isHidden rather than isVisible, so the answer also holds before the window itself is shown.
    return m_narrowBar && !m_narrowBar->isHidden();
}

void MainScreen::updateNarrowBar()
{
    // A width of 1366 shows the bar, 1367 hides it.
    if (m_narrowBar)
        m_narrowBar->setVisible(width() < kWideWidth);
}

void MainScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateNarrowBar();
}

void MainScreen::mousePressEvent(QMouseEvent* event)
{
    // Reached by presses that the child under the mouse did not accept.
    if (event->button() == Qt::BackButton) {
        handleBackAction();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MainScreen::paintEvent(QPaintEvent*)
{
    // Let go a turn later, once this frame is on the screen.
    if (m_firstPaintHold)
        QTimer::singleShot(0, this, [this] { m_firstPaintHold.reset(); });
    QPainter painter(this);
    painter.fillRect(rect(), currentTheme().pageBackground);
}
