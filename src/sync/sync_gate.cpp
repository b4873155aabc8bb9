#include "sync/sync_gate.h"

#include "backend/sync_log.h"

#include <map>
#include <qcoro/qcorotimer.h>

namespace {

std::map<QString, std::shared_ptr<SyncGate>>& syncGates()
{
    static std::map<QString, std::shared_ptr<SyncGate>> gates;
    return gates;
}

} // namespace

SyncGate::Hold::Hold(std::shared_ptr<SyncGate> gate)
    : m_gate(std::move(gate))
{ }

SyncGate::Hold& SyncGate::Hold::operator=(Hold&& other) noexcept
{
    if (this != &other) {
        release();
        m_gate = std::move(other.m_gate);
    }
    return *this;
}

SyncGate::Hold::~Hold()
{
    release();
}

void SyncGate::Hold::release()
{
    if (!m_gate)
        return;
    m_gate->m_held = false;
    std::shared_ptr<SyncGate> gate = std::move(m_gate);
    emit gate->released();
}

QCoro::Task<SyncGate::Hold> SyncGate::enter(QString name)
{
    std::shared_ptr<SyncGate>& slot = syncGates()[name];
    if (!slot)
        slot = std::make_shared<SyncGate>();
    std::shared_ptr<SyncGate> gate = slot;
    // A waiter looks again every few milliseconds; the first to run after a release takes the
    // turn. (Awaiting `released` itself let a second queued emission reach a waiter that had
    // already gone, when two releases came before the waiters ran.)
    while (gate->m_held) {
        const std::chrono::milliseconds pause(5);
        co_await QCoro::sleepFor(pause);
    }
    gate->m_held = true;
    co_return Hold(gate);
}

bool SyncGate::isHeld(const QString& name)
{
    const auto found = syncGates().find(name);
    return found != syncGates().end() && found->second->m_held;
}
