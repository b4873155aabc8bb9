/*
 * Counts service-tree teardowns; a guard taken before the latest reads false.
 */
#include "backend/owner_guard.h"

#include <atomic>

namespace {
std::atomic<quint64> g_era {0};
}

void OwnerGuard::servicesGoing()
{
    ++g_era;
}

quint64 OwnerGuard::currentEra()
{
    return g_era.load(std::memory_order_relaxed);
}
