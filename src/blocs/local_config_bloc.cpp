#include "blocs/local_config_bloc.h"

#include "models/v_local_config.h"
#include "store/box.h"
#include "store/store.h"

#include <stdexcept>

LocalConfigBloc::LocalConfigBloc(QObject* parent)
    : Bloc(parent)
{
    _init();
}

void LocalConfigBloc::_init()
{
    m_localConfigBox = bindBox(QStringLiteral("localConfigBox"));
    notify();
}

bool LocalConfigBloc::isOnline() const
{
    const auto configs = m_localConfigBox->valuesAs<VLocalConfig>();
    return configs.empty() || configs.front()->isOnline;
}

QString LocalConfigBloc::installationGuid()
{
    Box* box = nullptr;
    try {
        box = localStore().box(QStringLiteral("localConfigBox"));
    } catch (const std::exception&) {
        return {};
    }
    if (!box || box->isEmpty())
        return {};
    const auto configs = box->valuesAs<VLocalConfig>();
    return configs.empty() ? QString() : configs.front()->guid;
}

QCoro::Task<void> LocalConfigBloc::createLocalConfig(std::shared_ptr<VLocalConfig> config)
{
    try {
        m_localConfigBox->add(config);
        notify();
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error creating localConfig: "), e);
    }
    co_return;
}

void LocalConfigBloc::setOnline(bool online)
{
    const auto configs = m_localConfigBox->valuesAs<VLocalConfig>();
    if (configs.empty())
        throw std::runtime_error("There is no local configuration record.");
    configs.front()->isOnline = online;
    configs.front()->save();
    notify();
}

QCoro::Task<void> LocalConfigBloc::updateConnectionOnline()
{
    try {
        setOnline(true);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating localConfig connection online: "), e);
    }
    co_return;
}

QCoro::Task<void> LocalConfigBloc::updateConnectionOffline()
{
    try {
        setOnline(false);
    } catch (const std::exception& e) {
        logBlocError(QStringLiteral("Error updating localConfig connection offline: "), e);
    }
    co_return;
}
