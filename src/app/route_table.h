#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <vector>

// The named routes of the root stack. A screen that is built replaces its placeholder in its row.
struct RootRoute
{
    QString name;
    QString title;
    std::function<QWidget*()> build;
};
const std::vector<RootRoute>& rootRouteTable();
const RootRoute* findRootRoute(const QString& name);

// The six tabs of the main screen, in index order, with the first screen of each tab's stack.
// The settings screen gets the main screen's initial index; the others ignore it.
struct TabRoute
{
    QString title;
    std::function<QWidget*(std::optional<int> initialIndex)> build;
};
inline constexpr int kTabCount = 6;
const std::array<TabRoute, kTabCount>& tabRouteTable();
