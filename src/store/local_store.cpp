#include "store/local_store.h"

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
