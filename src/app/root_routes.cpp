/*
 * Keeps one process-wide pointer to the current routes, without owning it.
 */
#include "app/root_routes.h"

namespace {
RootRoutes* g_routes = nullptr;
}

RootRoutes* RootRoutes::current()
{
    return g_routes;
}

void RootRoutes::setCurrent(RootRoutes* routes)
{
    g_routes = routes;
}
