#include "store/local_store.h"

#include "store/box.h"
#include "store/store.h"

#include <stdexcept>

namespace {
Store* g_store = nullptr;
unsigned long long g_generation = 0;
} // namespace

Store& localStore()
{
    if (!g_store)
        throw std::logic_error("The local store is not open.");
    return *g_store;
}

bool hasLocalStore()
{
    return g_store != nullptr;
}

void setLocalStore(Store* store)
{
    // Every setting counts, the same address again included: a new store may take a closed one's.
    ++g_generation;
    g_store = store;
}

unsigned long long localStoreGeneration()
{
    return g_generation;
}

QCoro::Task<bool> flushedInTheSameStore(Box* box)
{
    const unsigned long long generation = g_generation;
    if (box)
        co_await box->flushed();
    else
        co_await localStore().flushed();
    co_return g_generation == generation;
}
