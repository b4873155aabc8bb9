#include "screens/settings/locations/locations_manage.h"

#include "app/app_connection_context.h"
#include "blocs/current_records.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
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

#include <QHBoxLayout>
#include <QPointer>
#include <QStackedWidget>
#include <QUuid>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

namespace {

QWidget* locationsEmptyPanel(QWidget* parent)
{
    auto* panel = new SettingsPanel(parent);
    panel->setObjectName(QStringLiteral("emptyPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->addStretch();
    auto* icon = new QLabel(panel);
    icon->setPixmap(VIcons::pixmap(VIcon::mapPin, VKit::accent(), 56, 1.6, panel->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
    auto* title = SettingsStyle::label(QStringLiteral("No Locations Yet"), 18, 600, panel);
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto* text = SettingsStyle::label(
        QStringLiteral("Create your first Location, or reload the Till to get the latest data."), 14, 400, panel, 0.6);
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addStretch();
    return panel;
}

} // namespace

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
    m_content = new QStackedWidget(this);
    auto* listPage = new QWidget(m_content);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(12);
    m_tableHolder = new QVBoxLayout;
    listLayout->addLayout(m_tableHolder, 1);
    auto* paging = new QHBoxLayout;
    paging->addStretch();
    const VButtonIconOptions arrows = VButtonIconOptions::plain(VPalette::roles().onSurface, 22);
    m_back = new VButtonIcon(VIcon::chevronLeft, [this] { goBack(); }, arrows, listPage);
    m_back->setObjectName(QStringLiteral("pageBack"));
    m_pageText = SettingsStyle::label(QString(), 14, 500, listPage, 0.8);
    m_forward = new VButtonIcon(VIcon::chevronRight, [this] { goForward(); }, arrows, listPage);
    m_forward->setObjectName(QStringLiteral("pageForward"));
    paging->addWidget(m_back);
    paging->addWidget(m_pageText);
    paging->addWidget(m_forward);
    paging->addStretch();
    listLayout->addLayout(paging);
    m_content->addWidget(listPage);
    m_content->addWidget(locationsEmptyPanel(m_content));
    layout->addWidget(m_content, 1);
    rebuildActions();
    runDetached(fetchData(), QStringLiteral("Locations refresh"));
}

LocationsManageScreen::~LocationsManageScreen() = default;

QCoro::Task<void> LocationsManageScreen::fetchData()
{
    QPointer<LocationsManageScreen> self(this);
    auto context = VScreenContext::of(this);
    std::shared_ptr<ConnectionContext> connection = std::make_shared<AppConnectionContext>(context);
    co_await HttpUtility::checkConnection(connection);
    if (!self)
        co_return;
    const std::chrono::milliseconds delay(SettingsScreens::refreshDelayMs);
    co_await QCoro::sleepFor(delay);
    if (!self)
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
    return m_content->currentIndex() == 1;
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
    m_content->setCurrentIndex(box->length() == 0 ? 1 : 0);
    const int pages = std::max(1, int((m_sites.size() + SettingsScreens::pageSize - 1) / SettingsScreens::pageSize));
    m_page = std::min(m_page, pages - 1);
    const size_t from = size_t(m_page) * SettingsScreens::pageSize;
    const size_t to = std::min(from + SettingsScreens::pageSize, m_sites.size());
    m_paged.assign(m_sites.begin() + qsizetype(std::min(from, m_sites.size())), m_sites.begin() + qsizetype(to));
    QList<VSiteItem> items;
    for (const auto& site : m_paged)
        items.append(vSiteItem(*site));
    const bool back = m_page > 0;
    const bool forward = to < m_sites.size();
    setPagerArrows(m_back, back, m_forward, forward);
    m_pageText->setText(QStringLiteral("Page %1 of %2").arg(m_page + 1).arg(pages));
    if (m_table) {
        m_table->hide();
        m_table->deleteLater();
    }
    m_table = new VTableLocations(items, [this](const VSiteItem& item) {
        for (const auto& site : m_paged) {
            if (site->guid.value_or(QString()) == item.guid) {
                if (m_onOpenEditor)
                    m_onOpenEditor(site);
                return;
            }
        }
    });
    m_table->setObjectName(QStringLiteral("locationsTable"));
    m_tableHolder->addWidget(m_table);
}

void LocationsManageScreen::rebuildActions()
{
    clearLayout(m_header->actions());
    m_compact = window()->width() < SettingsScreens::compactBelow;
    if (m_compact) {
        VButtonIconOptions filled;
        filled.backgroundColor = VKit::accent();
        filled.iconColor = Qt::white;
        auto* plus = new VButtonIcon(
            VIcon::plus, [this] { addLocation(); }, filled, m_header);
        plus->setObjectName(QStringLiteral("addLocationIcon"));
        m_header->actions()->addWidget(plus);
    } else {
        auto* button = new VPrimaryButton([this] { addLocation(); }, VKit::accent(), Qt::white,
            QStringLiteral("Add Location"), {.icon = VIcon::plus}, m_header);
        button->setObjectName(QStringLiteral("addLocationButton"));
        m_header->actions()->addWidget(button);
    }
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
