#include "store/local_store.h"

#include <stdexcept>

namespace {
Store* g_store = nullptr;
}

Store& localStore()
{
    if (!g_store)
        throw std::logic_error("The local store is not open.");
    return *g_store;
}

void setLocalStore(Store* store)
{
    g_store = store;
}
