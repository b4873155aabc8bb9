#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <vector>

// The services of the process, found by type. Each is registered once, in a fixed order, and
// created the first time it is looked up; it then lives as long as the registry.
class ServiceRegistry
{
public:
    ServiceRegistry() = default;
    ServiceRegistry(const ServiceRegistry&) = delete;
    ServiceRegistry& operator=(const ServiceRegistry&) = delete;
    // Services go in the reverse order of their creation.
    ~ServiceRegistry();

    template<class T> void add(std::function<std::unique_ptr<T>()> factory)
    {
        if (find(typeid(T)))
            throw std::logic_error(std::string("Service registered twice: ") + typeid(T).name());
        m_entries.push_back(Entry {
            typeid(T), [factory = std::move(factory)]() -> std::unique_ptr<QObject> { return factory(); }, nullptr});
    }
    template<class T> void add()
    {
        add<T>([] { return std::make_unique<T>(); });
    }

    // The service of that type, created now if this is its first lookup. Fails for a type that
    // was never registered.
    template<class T> T& get() { return static_cast<T&>(object(typeid(T))); }
    template<class T> bool has() const { return find(typeid(T)) != nullptr; }
    // Created already? Nothing is created by asking.
    template<class T> bool isCreated() const
    {
        const Entry* entry = find(typeid(T));
        return entry && entry->instance;
    }

    // The types in the order of registration.
    std::vector<std::type_index> types() const;

    // The registry screens and flows use. Start-up sets it; tests set their own.
    static ServiceRegistry& current();
    // Whether a registry is set (a test may build services without one).
    static bool isSet();
    static void setCurrent(ServiceRegistry* registry);

private:
    struct Entry
    {
        std::type_index type;
        std::function<std::unique_ptr<QObject>()> factory;
        std::unique_ptr<QObject> instance;
    };

    QObject& object(std::type_index type);
    const Entry* find(std::type_index type) const;

    std::deque<Entry> m_entries; // stable addresses for m_creationOrder
    std::vector<Entry*> m_creationOrder;
};

// Shorthand for a lookup in the current registry.
template<class T> T& service()
{
    return ServiceRegistry::current().get<T>();
}
