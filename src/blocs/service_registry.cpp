/*
 * Finds services by type, builds each on its first lookup and destroys the built ones in reverse.
 * Lookups through service<T>() use one process-wide pointer, which must be set first and does not
 * own the registry.
 */
#include "blocs/service_registry.h"

#include "backend/owner_guard.h"

#include <algorithm>
#include <ranges>

namespace {
ServiceRegistry* g_current = nullptr;
}

ServiceRegistry::~ServiceRegistry()
{
    // A coroutine of these services that resumes later must find them gone.
    if (!m_creationOrder.empty())
        OwnerGuard::servicesGoing();
    // If A looked up B while being built, the list holds B, A; A is destroyed first and can still
    // use B in its destructor.
    for (Entry* entry : std::views::reverse(m_creationOrder))
        entry->instance.reset();
    if (g_current == this)
        g_current = nullptr;
}

std::vector<std::type_index> ServiceRegistry::types() const
{
    std::vector<std::type_index> out;
    out.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        out.push_back(entry.type);
    return out;
}

ServiceRegistry& ServiceRegistry::current()
{
    if (!g_current)
        throw std::logic_error("No service registry is set.");
    return *g_current;
}

bool ServiceRegistry::isSet()
{
    return g_current != nullptr;
}

void ServiceRegistry::setCurrent(ServiceRegistry* registry)
{
    g_current = registry;
}

QObject& ServiceRegistry::object(std::type_index type)
{
    auto it = std::ranges::find_if(m_entries, [&](const Entry& entry) { return entry.type == type; });
    if (it == m_entries.end())
        throw std::logic_error(std::string("Service not registered: ") + type.name());
    if (!it->instance) {
        // A constructor may look up the services it uses; they are created first and go last.
        auto instance = it->factory();
        // Filled only after the factory returns, so a factory that throws leaves the entry empty
        // and the next lookup tries again.
        it->instance = std::move(instance);
        m_creationOrder.push_back(&*it);
    }
    return *it->instance;
}

const ServiceRegistry::Entry* ServiceRegistry::find(std::type_index type) const
{
    auto it = std::ranges::find_if(m_entries, [&](const Entry& entry) { return entry.type == type; });
    return it == m_entries.end() ? nullptr : &*it;
}
