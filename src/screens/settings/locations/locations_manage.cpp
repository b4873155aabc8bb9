#include "screens/settings/locations/locations_manage.h"

#include "app/app_connection_context.h"
#include "blocs/current_records.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "components/v_icons.h"
#include "components/v_list_body.h"
#include "components/v_record_items.h"
#include "components/v_screen_context.h"
#include "components/v_table_locations.h"
#include "models/company.h"
#include "models/site.h"
#include "resources/utils/detached_task.h"
#include "resources/utils/http_utility.h"
#include "screens/settings/settings_constants.h"
#include "screens/settings/settings_page.h"
#include "store/box.h"

#include <QPointer>
#include <QUuid>
#include <QVBoxLayout>

LocationsManageScreen::LocationsManageScreen(OpenEditor onOpenEditor, std::function<void()> onSideMenu, QWidget* parent)
    : QWidget(parent)
    , m_onOpenEditor(std::move(onOpenEditor))
{
    setObjectName(QStringLiteral("locationsManageScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(SettingsScreens::wideMargin, 20, SettingsScreens::wideMargin, 16);
    layout->setSpacing(16);
    m_header = new SettingsHeader(QStringLiteral("Locations"), std::move(onSideMenu), this);
    layout->addWidget(m_header);
    m_body = new VListBody([this] { goBack(); }, [this] { goForward(); }, this);
    m_body->setEmptyPanel(settingsEmptyPanel(VIcon::mapPin, QStringLiteral("No Locations Yet"),
        QStringLiteral("Create your first Location, or reload the Till to get the latest data."), m_body));
    layout->addWidget(m_body, 1);
    rebuildActions();
    runDetached(fetchData(), QStringLiteral("Locations refresh"));
}

LocationsManageScreen::~LocationsManageScreen() = default;

QCoro::Task<void> LocationsManageScreen::fetchData()
{
    QPointer<LocationsManageScreen> self(this);
    auto context = VScreenContext::of(this);
    const bool open = co_await checkConnectionThenPause(this, SettingsScreens::refreshDelayMs);
    if (!open)
        co_return;
    m_loading = true;
    rebuild();
    co_await m_retrieval.fetchData(QStringLiteral("site"), *context);
    if (!self)
        co_return;
    QStringList images {currentCompanyOrEmpty()->guid.value_or(QString()), QStringLiteral("Site")};
    co_await m_retrieval.fetchUpsert(QStringLiteral("fetchUpsertImages"), *context, images);
    if (!self)
        co_return;
    m_loading = false;
    rebuild();
}

bool LocationsManageScreen::isEmptyPanelShown() const
{
    return m_body->isEmptyPanelShown();
}

QString LocationsManageScreen::statusText() const
{
    return m_header->status()->text();
}

void LocationsManageScreen::rebuild()
{
    Box* box = service<SiteBloc>().siteBox();
    m_sites.clear();
    for (auto& site : box->valuesAs<Site>()) {
        if (!site->deletedAt.isValid())
            m_sites.push_back(std::move(site));
    }
    m_header->setStatus(
        m_loading ? QStringLiteral("Loading New Locations...") : QStringLiteral("Count: %1").arg(m_sites.size()),
        m_loading);
    m_body->showEmptyPanel(box->length() == 0);
    const int pages = std::max(1, int((m_sites.size() + SettingsScreens::pageSize - 1) / SettingsScreens::pageSize));
    m_page = std::min(m_page, pages - 1);
    const size_t from = size_t(m_page) * SettingsScreens::pageSize;
    const size_t to = std::min(from + SettingsScreens::pageSize, m_sites.size());
    m_paged.assign(m_sites.begin() + qsizetype(std::min(from, m_sites.size())), m_sites.begin() + qsizetype(to));
    QList<VSiteItem> items;
    for (const auto& site : m_paged)
        items.append(vSiteItem(*site));
    m_body->setPager(QStringLiteral("Page %1 of %2").arg(m_page + 1).arg(pages), m_page > 0, to < m_sites.size());
    auto* table = new VTableLocations(items, [this](const VSiteItem& item) {
        for (const auto& site : m_paged) {
            if (site->guid.value_or(QString()) == item.guid) {
                if (m_onOpenEditor)
                    m_onOpenEditor(site);
                return;
            }
        }
    });
    table->setObjectName(QStringLiteral("locationsTable"));
    m_body->setTable(table);
}

void LocationsManageScreen::rebuildActions()
{
    m_compact = window()->width() < SettingsScreens::compactBelow;
    setHeaderAddAction(
        m_header, m_compact, QStringLiteral("Add Location"), QStringLiteral("addLocation"), [this] { addLocation(); });
    rebuild();
}

void LocationsManageScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if ((window()->width() < SettingsScreens::compactBelow) != m_compact)
        rebuildActions();
}

void LocationsManageScreen::addLocation()
{
    const auto company = currentCompanyOrEmpty();
    auto site = std::make_shared<Site>(SiteFields {
        .guid = QUuid::createUuid().toString(QUuid::WithoutBraces),
        .cguid = guidOr0000(company->guid),
        .live = 1,
    });
    if (m_onOpenEditor)
        m_onOpenEditor(site);
}

void LocationsManageScreen::goBack()
{
    if (m_page == 0)
        return;
    --m_page;
    rebuild();
}

void LocationsManageScreen::goForward()
{
    if (size_t(m_page + 1) * SettingsScreens::pageSize >= m_sites.size())
        return;
    ++m_page;
    rebuild();
}

void LocationsManageScreen::openSite(int row)
{
    if (row < 0 || row >= int(m_sites.size()) || !m_onOpenEditor)
        return;
    m_onOpenEditor(m_sites[size_t(row)]);
}
