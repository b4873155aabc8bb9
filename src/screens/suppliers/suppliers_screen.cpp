/*
 * Sets up the suppliers hub and chooses, section by section, between a list and an editor. A
 * section's content function reads m_views and m_records when it runs, so opening or closing a
 * document means changing those two and then calling rebuild(). The pages receive callbacks from
 * menuOf, openOf and closeOf, which hold a QPointer to the screen instead of owning it. Changes to
 * the configuration, the stock drafts and the sites lead to rebuildSidebar(), since they decide
 * what is offered and whether the dot shows.
 */
#include "screens/suppliers/suppliers_screen.h"

#include "blocs/local_config_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "blocs/supplier_order_bloc.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "models/community.h"
#include "models/site.h"
#include "models/supplier_order.h"
#include "screens/suppliers/supplier_document_editor.h"
#include "screens/suppliers/supplier_documents_list.h"
#include "screens/suppliers/supplier_editor_screen.h"
#include "screens/suppliers/supplier_screen_constants.h"
#include "screens/suppliers/suppliers_manage_screen.h"
#include "store/box.h"
#include "store/store.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

namespace SS = SupplierScreens;

namespace {

// A site counts when live is exactly 1 and it has no valid deletion time: three live sites, one of
// them deleted, give 2.
int activeSites()
{
    int count = 0;
    for (const auto& site : localStore().box(QStringLiteral("siteBox"))->valuesAs<Site>())
        count += site->live == 1 && !site->deletedAt.isValid() ? 1 : 0;
    return count;
}

// Gives back a factory and not a label, so each call makes a new label for the parent it is
// handed, tinted by the selected state of that moment.
std::function<QWidget*(bool, QWidget*)> iconOf(VIcon icon)
{
    return [icon](bool selected, QWidget* parent) -> QWidget* {
        auto* label = new QLabel(parent);
        label->setFixedSize(28, 28);
        label->setAlignment(Qt::AlignCenter);
        label->setPixmap(VIcons::pixmap(icon, selected ? VKit::accent() : VKit::grey(), 24, 1.6));
        return label;
    };
}

} // namespace

SuppliersScreen::SuppliersScreen(QWidget* parent)
    : VHubScreen(VHubLook {.sidebarWidth = SS::sidebarWidth,
                     .breakWidth = SS::sideMenuMaxWidth,
                     .overlayWidth = SS::overlaySidebarWidth,
                     .slideMs = SS::sidebarSlideMs},
        parent)
{
    setObjectName(QStringLiteral("suppliersScreen"));
    setSections(sections());
    connect(&service<LocalConfigBloc>(), &Bloc::changed, this, &SuppliersScreen::rebuildSidebar);
    // The dot follows the drafts of stock received.
    connect(&service<SupplierOrderBloc>(), &Bloc::changed, this, [this] {
        // The bloc changes far more often than the dot does. Comparing with the value last stored
        // limits the rebuild to the moments when the dot has to appear or go.
        if (service<SupplierOrderBloc>().hasReceiptDrafts() != m_attention)
            rebuildSidebar();
    });
    // Documents downloaded are written straight to their box.
    if (Box* documents = localStore().box(QStringLiteral("supplierOrderBox")))
        connect(documents, &Box::keysWritten, this, [this] {
            // The check waits for the next turn of the event loop, when the code that emitted
            // keysWritten has returned. With this as context, the timer is dropped if the screen
            // is destroyed first.
            QTimer::singleShot(0, this, [this] {
                if (service<SupplierOrderBloc>().hasReceiptDrafts() != m_attention)
                    rebuildSidebar();
            });
        });
    // The number of active sites decides whether Stock Transfers is offered, so a write to this
    // box may add or remove a section.
    if (Box* sites = localStore().box(QStringLiteral("siteBox")))
        connect(
            sites, &Box::keysWritten, this, [this] { QTimer::singleShot(0, this, &SuppliersScreen::rebuildSidebar); });
    rebuild();
}

SuppliersScreen::~SuppliersScreen() = default;

namespace {

// Unlike the two callbacks below, this one acts at once. The QPointer turns a late call into
// nothing when the screen is gone.
std::function<void()> menuOf(QPointer<SuppliersScreen> self)
{
    return [self] {
        if (self)
            self->toggleSidebar();
    };
}

// Later: the list or editor that asks is still on the call stack.
std::function<void()> closeOf(QPointer<SuppliersScreen> self, int section)
{
    return [self, section] {
        QTimer::singleShot(0, self, [self, section] {
            if (self)
                self->closeEditor(section);
        });
    };
}

// The lambda holds the chosen record by shared pointer, which keeps it alive until the timer hands
// it to openRecord().
std::function<void(std::shared_ptr<Record>)> openOf(QPointer<SuppliersScreen> self, int section)
{
    return [self, section](std::shared_ptr<Record> chosen) {
        QTimer::singleShot(0, self, [self, section, chosen] {
            if (self)
                self->openRecord(section, chosen);
        });
    };
}

} // namespace

// The pages of the four document sections differ just in their list and editor types. The returned
// function captures the section number and looks up its state afresh on each call.
template<class List, class Editor> std::function<QWidget*()> SuppliersScreen::documentPages(int section)
{
    return [this, section]() -> QWidget* {
        QPointer<SuppliersScreen> self(this);
        const auto document = std::dynamic_pointer_cast<SupplierOrder>(m_records[std::size_t(section)]);
        // A view of 1 is not enough: a null record, or one that is no SupplierOrder, falls back to
        // the list.
        if (m_views[std::size_t(section)] == 1 && document)
            return new Editor(document, menuOf(self), closeOf(self, section), this);
        return new List([open = openOf(self, section)](std::shared_ptr<SupplierOrder> chosen) { open(chosen); },
            menuOf(self), this);
    };
}

std::vector<VHubSection> SuppliersScreen::sections()
{
    const auto online = [] { return service<LocalConfigBloc>().isOnline(); };
    return {
        {.id = suppliers,
            .title = QStringLiteral("Suppliers"),
            .subtitle = QStringLiteral("Add and manage suppliers"),
            .icon = iconOf(VIcon::users),
            .content = [this]() -> QWidget* {
                QPointer<SuppliersScreen> self(this);
                // Here the view alone decides, unlike in documentPages(): openRecord(suppliers,
                // nullptr) still leads to the editor, which then receives a null Community.
                if (m_views[suppliers] == 1)
                    return new SupplierEditorScreen(std::dynamic_pointer_cast<Community>(m_records[suppliers]),
                        menuOf(self), closeOf(self, suppliers), this);
                return new SuppliersManageScreen(
                    [open = openOf(self, suppliers)](std::shared_ptr<Community> supplier) { open(supplier); },
                    menuOf(self), this);
            }},
        {.id = orders,
            .title = QStringLiteral("Stock Orders"),
            .subtitle = QStringLiteral("Order and manage stock"),
            .icon = iconOf(VIcon::cart),
            .offered = online,
            .permission = QStringLiteral("Allow Stock Orders"),
            .content = documentPages<OrdersManageScreen, SupplierOrderEditorScreen>(orders)},
        {.id = received,
            .title = QStringLiteral("Stock Received"),
            .subtitle = QStringLiteral("Receive and allocate stock"),
            .icon = iconOf(VIcon::package),
            .offered = online,
            .permission = QStringLiteral("Allow Stock Received"),
            .attention = [this] { return m_attention; },
            .content = documentPages<ReceivedManageScreen, SupplierInvoicesEditorScreen>(received)},
        {.id = returns,
            .title = QStringLiteral("Stock Returns"),
            .subtitle = QStringLiteral("Return stock to suppliers"),
            .icon = iconOf(VIcon::refund),
            .offered = online,
            .permission = QStringLiteral("Allow Stock Returns"),
            .content = documentPages<ReturnsManageScreen, SupplierReturnEditorScreen>(returns)},
        {.id = transfers,
            .title = QStringLiteral("Stock Transfers"),
            .subtitle = QStringLiteral("Transfer stock to another location"),
            .icon = iconOf(VIcon::store),
            // A transfer needs another active location to go to.
            .offered = [online] { return online() && activeSites() > 1; },
            .permission = QStringLiteral("Allow Stock Transfers"),
            .content = documentPages<TransfersManageScreen, StockTransferEditorScreen>(transfers)},
    };
}

// Stores the flag that both the dot and the constructor's comparisons read, so they agree on what
// was last drawn.
void SuppliersScreen::beforeSidebar()
{
    m_attention = service<SupplierOrderBloc>().hasReceiptDrafts();
}

// The section indexes both arrays without a range check, so it must be one of the Section values.
// The state is set before rebuild() because the content functions read it.
void SuppliersScreen::openRecord(int section, std::shared_ptr<Record> record)
{
    m_records[std::size_t(section)] = std::move(record);
    m_views[std::size_t(section)] = 1;
    rebuild();
}

void SuppliersScreen::closeEditor(int section)
{
    // closeOf() arrives a turn late, and another section may be selected by then. Selecting this
    // one first brings its list into view after the rebuild.
    setSelectedSection(section);
    m_views[std::size_t(section)] = 0;
    m_records[std::size_t(section)].reset();
    rebuild();
}
