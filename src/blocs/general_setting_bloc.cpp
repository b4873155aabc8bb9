#include "blocs/general_setting_bloc.h"

#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "models/general_setting.h"
#include "resources/utils/http_client.h"
#include "store/box.h"

const QStringList kCardTerminalSettingKeys {
    QStringLiteral("merchant_id"),
    QStringLiteral("terminal_id"),
    QStringLiteral("vuvez_url"),
    QStringLiteral("vuvez_timeout"),
    QStringLiteral("vuvez_auth_approve_codes"),
    QStringLiteral("vuvez_auth_reverse_codes"),
    QStringLiteral("vuvez_adv_approve_codes"),
    QStringLiteral("vuvez_currency_code"),
    QStringLiteral("vuvez_client_type"),
};

GeneralSettingBloc::GeneralSettingBloc(QObject* parent)
    : Bloc(parent)
    , m_client(createPerformanceHttpClient())
{
    _init();
}

GeneralSettingBloc::~GeneralSettingBloc() = default;

void GeneralSettingBloc::_init()
{
    m_generalSettingBox = bindBox(QStringLiteral("generalSettingBox"));
    m_companyBox = bindBox(QStringLiteral("companyBox"));
    m_siteBox = bindBox(QStringLiteral("siteBox"));
    notify();
}

std::shared_ptr<GeneralSetting> GeneralSettingBloc::findSetting(const QString&) const { return {}; }
std::optional<QString> GeneralSettingBloc::settingValue(const QString&) const { return {}; }
bool GeneralSettingBloc::isSettingEnabled(const QString&) const { return false; }
bool GeneralSettingBloc::hasCardTerminalSettings() const { return false; }
QCoro::Task<void> GeneralSettingBloc::upsertGeneralSetting(QString, QString) { co_return; }
QCoro::Task<void> GeneralSettingBloc::upsertGeneralSettingsBulk(GeneralSettingEntries) { co_return; }
QCoro::Task<void> GeneralSettingBloc::removeGeneralSetting(QString) { co_return; }
QCoro::Task<bool> GeneralSettingBloc::insertGeneralSettingConveyan(std::shared_ptr<GeneralSetting>) { co_return false; }
QCoro::Task<bool> GeneralSettingBloc::updateGeneralSettingConveyan(std::shared_ptr<GeneralSetting>) { co_return false; }
QCoro::Task<bool> GeneralSettingBloc::deleteGeneralSettingConveyan(std::shared_ptr<GeneralSetting>) { co_return false; }
QCoro::Task<void> GeneralSettingBloc::updateSync(std::shared_ptr<GeneralSetting>) { co_return; }
QCoro::Task<int> GeneralSettingBloc::resendPendingGeneralSettings() { co_return 0; }
QCoro::Task<void> GeneralSettingBloc::createGeneralSettingFromDB(std::shared_ptr<GeneralSetting>) { co_return; }
QCoro::Task<void> GeneralSettingBloc::updateGeneralSettingFromDB(std::shared_ptr<GeneralSetting>,
    std::optional<QString>, std::optional<QString>, std::optional<QString>, std::optional<QString>,
    std::optional<QString>)
{
    co_return;
}
std::shared_ptr<GeneralSetting> GeneralSettingBloc::find(const QString&, Scope) const { return {}; }
std::shared_ptr<GeneralSetting> GeneralSettingBloc::newSetting(const QString&, const QString&) const { return {}; }
QCoro::Task<bool> GeneralSettingBloc::send(std::shared_ptr<GeneralSetting>) { co_return false; }

bool checkVUVEZIntegration(const std::shared_ptr<ScreenContext>&)
{
    return service<GeneralSettingBloc>().hasCardTerminalSettings();
}
