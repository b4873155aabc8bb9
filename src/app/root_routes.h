#pragma once

#include <QString>

// The application's root stack of named routes ("/home", "/sign-in", "/onboarding", "/till",
// "/till/history", "/cashup", "/switch", "/loading", "/sign-out"). The root view implements it;
// screens and flows reach it through current().
class RootRoutes
{
public:
    virtual ~RootRoutes() = default;

    // Builds the route's screen and shows it over the current one.
    virtual void pushNamed(const QString& route) = 0;
    // Shows the route's screen in place of the current one.
    virtual void pushReplacementNamed(const QString& route) = 0;
    // Shows the route's screen and removes every screen below it.
    virtual void pushNamedAndRemoveAll(const QString& route) = 0;
    // Back to the screen below; nothing happens on the last one.
    virtual void pop() = 0;
    // The route of the screen on top, empty when nothing is shown.
    virtual QString currentRoute() const = 0;

    // Null until the root view is made.
    static RootRoutes* current();
    static void setCurrent(RootRoutes* routes);
};
