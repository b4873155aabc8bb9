/*
 * Turns a CatalogueListKind into the spec of the general list frame and adds the create action.
 * catalogueSpec() supplies what the catalogue lists share, such as page size, breakpoints and
 * delays, and takes the rest from the kind. createAction() decides from the callback and the
 * permission whether the button is offered, and create() obeys that last decision.
 */
#include "screens/inventory/catalogue_list_screen.h"

#include "blocs/permission_checks.h"
#include "screens/inventory/catalogue_screen_constants.h"

namespace {

namespace CS = CatalogueScreens;

VListSpec catalogueSpec(CatalogueListKind kind, CatalogueListScreen::OnOpen onOpen)
{
    VListSpec spec;
    spec.title = kind.title;
    spec.loadingText = kind.loadingText;
    spec.searchHint = kind.searchHint;
    spec.searchDebounceMs = CS::searchDebounceMs;
    spec.caretTriggersSearch = true;
    spec.emptyTitle = kind.emptyTitle;
    spec.emptyText = kind.emptyText;
    spec.emptyIcon = kind.emptyIcon;
    spec.header.menuUpTo = CS::sideMenuMaxWidth;
    spec.header.compactBelow = CS::compactBelow;
    spec.pageSize = CS::pageSize;
    spec.records = std::move(kind.records);
    spec.columns = std::move(kind.columns);
    spec.cell = std::move(kind.cell);
    spec.mayOpen = std::move(kind.mayOpen);
    spec.onOpen = std::move(onOpen);
    spec.refresh.start = VListRefresh::Start::whenShown;
    if (kind.cleanUp)
        spec.refresh.cleanUp = {std::move(kind.cleanUp)};
    spec.refresh.rereadAfterCleanUp = true;
    spec.refresh.waitMs = CS::refreshDelayMs;
    if (kind.download)
        spec.refresh.download = {std::move(kind.download)};
    spec.refresh.afterDownload = VListRefresh::After::redraw;
    // A kind that does not ask for a second reading gets 0, the others get 1000 ms.
    spec.refresh.refillMs = kind.refillsAfterDownload ? CS::refillDelayMs : 0;
    return spec;
}

} // namespace

CatalogueListScreen::CatalogueListScreen(CatalogueListKind kind, OnOpen onOpen, std::function<void()> onCreate,
    std::function<void()> onSideMenu, QWidget* parent)
    : VListScreen(
        [&kind, &onOpen, this] {
            // catalogueSpec() takes its own copy of kind, so its moves leave this one whole for
            // the label and permission read below.
            VListSpec spec = catalogueSpec(kind, std::move(onOpen));
            spec.actions = [this](bool compact) { return createAction(compact); };
            return spec;
        }(),
        std::move(onSideMenu), parent)
    , m_createLabel(kind.createLabel)
    , m_createPermission(kind.createPermission)
    , m_onCreate(std::move(onCreate))
{
    setObjectName(QStringLiteral("catalogueList"));
    // Opened here and not in the base constructor's arguments, because createAction() reads
    // members that are initialised after the base.
    open();
}

CatalogueListScreen::~CatalogueListScreen() = default;

QList<VHeaderAction> CatalogueListScreen::createAction(bool)
{
    // An empty permission skips the check. Otherwise the callback calls refreshActions(), so that
    // the button can follow a later change of the answer.
    m_createOffered = m_onCreate
        && (m_createPermission.isEmpty()
            || checkPermissionUpdateLive(this, m_createPermission, [this] { refreshActions(); }));
    if (!m_createOffered)
        return {};
    VHeaderAction create;
    create.label = m_createLabel;
    create.icon = VIcon::plus;
    create.run = [this] { this->create(); };
    create.name = QStringLiteral("createButton");
    create.compactName = QStringLiteral("createIcon");
    return {create};
}

void CatalogueListScreen::create()
{
    // create() is public, so the offer is tested here too: a direct call cannot get past the
    // permission.
    if (m_createOffered && m_onCreate)
        m_onCreate();
}
