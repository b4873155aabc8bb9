/*
 * Opens one report through the hub's own navigation and waits in two stages, first for a screen of
 * type T, then for its first load to end, so that a test starts from settled figures.
 */
#pragma once

// A report of the reports hub, opened as its buttons open it, once its figures have come.

#include "../app/app_fixture.h"

#include "screens/reports/report_filters.h"
#include "screens/reports/reports_group_screen.h"
#include "screens/reports/reports_screen.h"

template<class T> T* shownReport(ReportsScreen* hub, int section, const QString& report)
{
    hub->selectSection(section);
    auto* group = qobject_cast<ReportsGroupScreen*>(hub->content());
    if (!group)
        return nullptr;
    group->selectReport(report);
    T* screen = nullptr;
    waitUntil([&] { return (screen = qobject_cast<T*>(group->reportScreen())) != nullptr; }, 5000);
    if (screen) {
        // A body that is not a ReportSectionList has no sections to wait for.
        waitUntil(
            [&] {
                auto* list = screen->body() ? qobject_cast<ReportSectionList*>(screen->body()) : nullptr;
                return screen->hasLoadedOnce() && !screen->isLoading() && (!list || list->isComplete());
            },
            15000);
    }
    return screen;
}
