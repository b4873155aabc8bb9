/*
 * Keeps a list of route entries in step with the stacked widget's pages. Each navigation builds
 * its screen, adds the widget, records the entry and calls showTop, which tells the observer and
 * then the signal's listeners about a named route. Screens taken off go to discard once the new
 * top is shown. Entries hold guarded pointers, so a screen deleted elsewhere reads as null.
 */
#include "app/root_stack.h"

#include "app/open_failure_toasts.h"
#include "app/placeholder_screen.h"
#include "app/route_table.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRoutes, "tuvane.routes")

RootStack::RootStack(QWidget* parent)
    : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("rootStack"));
    // A link or document the machine will not open is never a silent failure.
    installOpenFailureToasts(this);
}

RootStack::~RootStack()
{
    removeOpenFailureToasts(this);
    // Another stack may have become current meanwhile; its pointer is left alone.
    if (RootRoutes::current() == this)
        RootRoutes::setCurrent(nullptr);
}

QWidget* RootStack::build(const QString& route)
{
    if (const RootRoute* row = findRootRoute(route))
        return row->build();
    // A route nobody knows is a caller's mistake; show it plainly rather than nothing.
    qCWarning(lcRoutes).noquote() << "Unknown route" << route;
    return new PlaceholderScreen(route);
}

void RootStack::pushNamed(const QString& route)
{
    pushScreen(build(route), route);
}

void RootStack::pushScreen(QWidget* screen, const QString& route)
{
    addWidget(screen);
    m_entries.push_back({route, screen});
    showTop();
}

void RootStack::pushReplacementNamed(const QString& route)
{
    // Built before the old entry is taken off, so currentRoute() still gives the old route while
    // the new screen is constructed.
    QWidget* screen = build(route);
    std::optional<Entry> old;
    if (!m_entries.empty()) {
        old = m_entries.back();
        m_entries.pop_back();
    }
    addWidget(screen);
    m_entries.push_back({route, screen});
    showTop();
    // Discarded only after showTop: removing the page on display would make the stacked widget
    // switch to another page by itself.
    if (old)
        discard(*old);
}

void RootStack::pushNamedAndRemoveAll(const QString& route)
{
    QWidget* screen = build(route);
    std::vector<Entry> old = std::move(m_entries);
    m_entries.clear();
    addWidget(screen);
    m_entries.push_back({route, screen});
    showTop();
    for (Entry& entry : old)
        discard(entry);
}

void RootStack::pop()
{
    if (m_entries.size() <= 1)
        return;
    Entry old = m_entries.back();
    m_entries.pop_back();
    showTop();
    discard(old);
}

QString RootStack::currentRoute() const
{
    return m_entries.empty() ? QString() : m_entries.back().route;
}

QWidget* RootStack::topScreen() const
{
    return m_entries.empty() ? nullptr : m_entries.back().screen.data();
}

void RootStack::showTop()
{
    if (m_entries.empty() || !m_entries.back().screen)
        return;
    setCurrentWidget(m_entries.back().screen);
    const QString& route = m_entries.back().route;
    // A screen pushed without a route is shown but not announced. Popping back announces again:
    // "/home", "/till", then pop() reports "/home" a second time.
    if (!route.isEmpty()) {
        if (m_observer)
            m_observer(route);
        Q_EMIT routeChanged(route);
    }
}

void RootStack::discard(Entry& entry)
{
    if (!entry.screen)
        return;
    // removeWidget only takes the page out of the stack; the widget stays a visible-capable child,
    // hence the hide and the deletion.
    removeWidget(entry.screen);
    entry.screen->hide();
    entry.screen->deleteLater();
}
