#pragma once

#include "app/root_routes.h"

#include <QPointer>
#include <QStackedWidget>
#include <functional>
#include <vector>

// The root navigation stack: one screen per entry, the top one shown. Replaced and removed screens
// are deleted once control is back in the event loop, so a flow that replaces its own screen
// returns safely.
class RootStack : public QStackedWidget, public RootRoutes
{
    Q_OBJECT

public:
    explicit RootStack(QWidget* parent = nullptr);
    ~RootStack() override;

    void pushNamed(const QString& route) override;
    void pushReplacementNamed(const QString& route) override;
    void pushNamedAndRemoveAll(const QString& route) override;
    void pop() override;
    QString currentRoute() const override;

    // A screen made elsewhere (a main screen with an argument), under a route name or none.
    void pushScreen(QWidget* screen, const QString& route = {});
    int depth() const { return int(m_entries.size()); }
    QWidget* topScreen() const;

    // Called with the name of each named route that comes to the top. In the production flavour
    // the root view sets it to record a screen view.
    void setRouteObserver(std::function<void(const QString&)> observer) { m_observer = std::move(observer); }

Q_SIGNALS:
    void routeChanged(const QString& route);

private:
    struct Entry
    {
        QString route;
        QPointer<QWidget> screen;
    };
    QWidget* build(const QString& route);
    void showTop();
    void discard(Entry& entry);

    std::vector<Entry> m_entries;
    std::function<void(const QString&)> m_observer;
};
