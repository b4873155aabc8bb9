/*
 * Builds the settings list of the company's sites by filling in a VListSpec whose callbacks reach
 * back into the screen. A redraw reads the undeleted sites from the box into m_sites, the table
 * callback turns the page it is given into m_paged and table items, and a tap travels from item to
 * page index to the editor callback. After a download the list is read again, not patched. A new
 * site is only handed to the editor, not stored here.
 */
#include "screens/settings/locations/locations_manage.h"

#include "blocs/current_records.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "components/v_record_items.h"
#include "components/v_screen_context.h"
#include "components/v_table_locations.h"
#include "models/company.h"
#include "models/site.h"
#include "screens/settings/settings_page.h"
#include "store/box.h"

#include <QUuid>

// spec(this) runs before the members exist, so it may only capture the pointer in its callbacks
// and must not touch m_sites or the others itself. open() stands in the body because the members
// are ready for those callbacks by then.
LocationsManageScreen::LocationsManageScreen(OpenEditor onOpenEditor, std::function<void()> onSideMenu, QWidget* parent)
    : VListScreen(spec(this), std::move(onSideMenu), parent)
    , m_onOpenEditor(std::move(onOpenEditor))
{
    setObjectName(QStringLiteral("locationsManageScreen"));
    open();
}

LocationsManageScreen::~LocationsManageScreen() = default;

VListSpec LocationsManageScreen::spec(LocationsManageScreen* self)
{
    VListSpec spec = settingsListSpec();
    spec.title = QStringLiteral("Locations");
    spec.loadingText = QStringLiteral("Loading New Locations...");
    spec.emptyIcon = VIcon::mapPin;
    spec.emptyTitle = QStringLiteral("No Locations Yet");
    spec.emptyText = QStringLiteral("Create your first Location, or reload the Till to get the latest data.");
    spec.actions = [self](bool) {
        return QList<VHeaderAction> {settingsAddAction(
            QStringLiteral("Add Location"), QStringLiteral("addLocation"), [self] { self->addLocation(); })};
    };
    // The list does not listen to the site service: it reads the box whenever it redraws.
    spec.readsOnEveryRedraw = true;
    spec.minPageCount = 1;
    // Fills m_sites and the returned list in one pass, so both hold the same sites in the same
    // order. The copy into m_sites has to come before the move, which leaves `site` empty.
    spec.records = [self](const QString&) {
        self->m_sites.clear();
        std::vector<std::shared_ptr<Record>> listed;
        for (auto& site : service<SiteBloc>().siteBox()->valuesAs<Site>()) {
            if (!site->deletedAt.isValid()) {
                self->m_sites.push_back(site);
                listed.push_back(std::move(site));
            }
        }
        return listed;
    };
    // Deleted sites count here: a box of only deleted sites shows an empty table.
    spec.showsEmpty = [] { return service<SiteBloc>().siteBox()->length() == 0; };
    spec.table = [self](const std::vector<std::shared_ptr<Record>>& page, std::function<void(int)> onTap,
                     QWidget* parent) -> QWidget* {
        self->m_paged.clear();
        QList<VSiteItem> items;
        for (const auto& record : page) {
            self->m_paged.push_back(std::static_pointer_cast<Site>(record));
            items.append(vSiteItem(*self->m_paged.back()));
        }
        auto* table = new VTableLocations(
            items,
            [self, onTap](const VSiteItem& item) {
                // The table reports an item while onTap wants an index into the page, so the guid
                // is looked up in m_paged, filled in step with the items. With guids a, b, c a tap
                // on b calls onTap(1); a guid not found does nothing.
                for (size_t i = 0; i < self->m_paged.size(); ++i) {
                    if (self->m_paged[i]->guid.value_or(QString()) == item.guid) {
                        onTap(int(i));
                        return;
                    }
                }
            },
            parent);
        table->setObjectName(QStringLiteral("locationsTable"));
        return table;
    };
    spec.onOpen = [self](std::shared_ptr<Record> site) {
        if (self->m_onOpenEditor)
            self->m_onOpenEditor(std::static_pointer_cast<Site>(site));
    };
    spec.refresh.start = VListRefresh::Start::afterFirstRead;
    spec.refresh.download = {
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            co_await self->m_retrieval.fetchData(QStringLiteral("site"), *context);
        },
        [self](QWidget* screen) -> QCoro::Task<void> {
            auto context = VScreenContext::of(screen);
            QStringList images {currentCompanyOrEmpty()->guid.value_or(QString()), QStringLiteral("Site")};
            co_await self->m_retrieval.fetchUpsert(QStringLiteral("fetchUpsertImages"), *context, images);
        },
    };
    spec.refresh.afterDownload = VListRefresh::After::reread;
    return spec;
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

// `row` counts through all undeleted sites, not the shown page: 53 is the 54th site whatever page
// is open. m_sites is empty until the first read, so every row is refused before it.
void LocationsManageScreen::openSite(int row)
{
    if (row < 0 || row >= int(m_sites.size()) || !m_onOpenEditor)
        return;
    m_onOpenEditor(m_sites[size_t(row)]);
}
