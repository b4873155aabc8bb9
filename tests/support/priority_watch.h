/*
 * Wraps each adapter of a given registry in one that passes calls on to it and, on each check,
 * also sets a bit for the calling thread's nice value in an atomic mask for its record type. Only
 * checks made through the registry from registry() leave a mark. Wrappers and watch share
 * ownership of the masks, so a wrapper can outlive the watch.
 */
#pragma once

#include "store/adapter_registry.h"

#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <set>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <typeindex>
#include <unistd.h>

// The adapters of a registry, each of which notes the priority (nice value) of every thread that
// checks one of its records, as a box opens: which box was read at which priority.
class PriorityWatch
{
public:
    explicit PriorityWatch(const AdapterRegistry& watched)
        : m_registry(std::make_shared<AdapterRegistry>())
    {
        for (const auto& adapter : watched.adapters()) {
            auto seen = std::make_shared<std::atomic<quint64>>(0);
            // The map takes its copy of the pointer before the next line moves it away.
            m_seen.emplace(adapter->recordType(), seen);
            m_registry->registerAdapter(std::make_shared<Watching>(adapter, std::move(seen)));
        }
    }

    std::shared_ptr<AdapterRegistry> registry() const { return m_registry; }

    // The nice values of the threads that checked records of type T since the last forget().
    template<class T> std::set<int> nicesOf() const
    {
        std::set<int> nices;
        // at() throws std::out_of_range for a type that had no adapter at construction.
        const quint64 seen = m_seen.at(std::type_index(typeid(T)))->load();
        // Nice values -20 to 19 sit in bits 0 to 39: nice 10 is bit 30.
        for (int bit = 0; bit < 40; ++bit) {
            if (seen & (quint64(1) << bit))
                nices.insert(bit - 20);
        }
        return nices;
    }
    void forget()
    {
        for (auto& [type, seen] : m_seen)
            *seen = 0;
    }

    static int niceOfThisThread()
    {
        // -1 is also a valid nice value, so only errno tells a failure, which counts as 0.
        errno = 0;
        const int nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
        return errno == 0 ? nice : 0;
    }

private:
    class Watching : public TypeAdapter
    {
    public:
        Watching(std::shared_ptr<const TypeAdapter> inner, std::shared_ptr<std::atomic<quint64>> seen)
            : m_inner(std::move(inner))
            , m_seen(std::move(seen))
        { }
        int typeId() const override { return m_inner->typeId(); }
        std::type_index recordType() const override { return m_inner->recordType(); }
        QString recordClassName() const override { return m_inner->recordClassName(); }
        void write(BinaryWriter& writer, const Record& record) const override { m_inner->write(writer, record); }
        std::shared_ptr<Record> read(BinaryReader& reader) const override { return m_inner->read(reader); }
        void check(BinaryReader& reader) const override
        {
            // Marked before the inner check, so one that throws still counts; fetch_or keeps the
            // marks of parallel threads.
            m_seen->fetch_or(quint64(1) << (niceOfThisThread() + 20), std::memory_order_relaxed);
            m_inner->check(reader);
        }

    private:
        std::shared_ptr<const TypeAdapter> m_inner;
        std::shared_ptr<std::atomic<quint64>> m_seen;
    };

    std::shared_ptr<AdapterRegistry> m_registry;
    std::map<std::type_index, std::shared_ptr<std::atomic<quint64>>> m_seen;
};
