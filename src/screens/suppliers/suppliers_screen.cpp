#include "screens/suppliers/suppliers_screen.h"

#include "blocs/local_config_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/supplier_order_bloc.h"
#include "components/v_back_icon.h"
#include "components/v_hub_sidebar.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_screen_header.h"
#include "components/v_sidebar_item.h"
#include "models/community.h"
#include "models/site.h"
#include "models/supplier_order.h"
#include "resources/helper_methods_permissions.h"
#include "screens/suppliers/supplier_document_editor.h"
#include "screens/suppliers/supplier_editor_screen.h"
#include "screens/suppliers/supplier_documents_list.h"
#include "screens/suppliers/supplier_screen_constants.h"
#include "screens/suppliers/suppliers_manage_screen.h"
#include "store/box.h"
#include "store/store.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

namespace SS = SupplierScreens;

namespace {

struct SectionRow
{
    const char* title;
    const char* subtitle;
    VIcon icon;
    // Empty: offered always; else online and this permission.
    const char* permission;
};

// The sidebar's entries in index order.
constexpr SectionRow kSections[SuppliersScreen::sectionCount] = {
    {"Suppliers", "Add and manage suppliers", VIcon::users, nullptr},
    {"Stock Orders", "Order and manage stock", VIcon::cart, "Allow Stock Orders"},
    {"Stock Received", "Receive and allocate stock", VIcon::package, "Allow Stock Received"},
    {"Stock Returns", "Return stock to suppliers", VIcon::refund, "Allow Stock Returns"},
    {"Stock Transfers", "Transfer stock to another location", VIcon::store, "Allow Stock Transfers"},
};

int activeSites()
{
    int count = 0;
    for (const auto& site : localStore().box(QStringLiteral("siteBox"))->valuesAs<Site>())
        count += site->live == 1 && !site->deletedAt.isValid() ? 1 : 0;
    return count;
}

QWidget* iconView(VIcon icon, bool selected, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setFixedSize(28, 28);
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(VIcons::pixmap(icon, selected ? VKit::accent() : VKit::grey(), 24, 1.6));
    return label;
}

} // namespace

SuppliersScreen::SuppliersScreen(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("suppliersScreen"));
    m_row = new QHBoxLayout(this);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(0);
    m_docked = new QWidget(this);
    m_docked->setObjectName(QStringLiteral("dockedSidebar"));
    m_docked->setFixedWidth(SS::sidebarWidth);
    new QVBoxLayout(m_docked);
    m_docked->layout()->setContentsMargins(0, 0, 0, 0);
    m_row->addWidget(m_docked);
    m_contentHolder = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_contentHolder);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_row->addWidget(m_contentHolder, 1);
    m_layer = VHubSidebar::dimLayer([this] { closeSidebar(); }, this);
    m_layer->hide();
    m_overlay = new QWidget(this);
    m_overlay->setObjectName(QStringLiteral("overlaySidebar"));
    new QVBoxLayout(m_overlay);
    m_overlay->layout()->setContentsMargins(0, 0, 0, 0);
    m_overlay->hide();

    connect(&service<LocalConfigBloc>(), &Bloc::changed, this, &SuppliersScreen::rebuildSidebar);
    // The dot follows the drafts of stock received.
    connect(&service<SupplierOrderBloc>(), &Bloc::changed, this, [this] {
        if (service<SupplierOrderBloc>().hasReceiptDrafts() != m_attention)
            rebuildSidebar();
    });
    // Documents downloaded are written straight to their box.
    if (Box* documents = localStore().box(QStringLiteral("supplierOrderBox")))
        connect(documents, &Box::keysWritten, this, [this] {
            QTimer::singleShot(0, this, [this] {
                if (service<SupplierOrderBloc>().hasReceiptDrafts() != m_attention)
                    rebuildSidebar();
            });
        });
    if (Box* sites = localStore().box(QStringLiteral("siteBox")))
        connect(
            sites, &Box::keysWritten, this, [this] { QTimer::singleShot(0, this, &SuppliersScreen::rebuildSidebar); });
    rebuild();
}

SuppliersScreen::~SuppliersScreen() = default;

bool SuppliersScreen::offered(int section)
{
    const SectionRow& row = kSections[section];
    if (!row.permission)
        return true;
    if (!service<LocalConfigBloc>().isOnline())
        return false;
    if (section == transfers && activeSites() <= 1)
        return false;
    QPointer<SuppliersScreen> self(this);
    return checkPermissionUpdateLive(this, QString::fromLatin1(row.permission), [self] {
        if (self)
            self->rebuildSidebar();
    });
}

void SuppliersScreen::selectSection(int section)
{
    m_selected = section;
    m_sidebarOpen = false;
    rebuild();
}

void SuppliersScreen::toggleSidebar()
{
    m_sidebarOpen = !m_sidebarOpen;
    placeSidebar();
}

void SuppliersScreen::closeSidebar()
{
    m_sidebarOpen = false;
    placeSidebar();
}

void SuppliersScreen::openRecord(int section, std::shared_ptr<Record> record)
{
    m_records[std::size_t(section)] = std::move(record);
    m_views[std::size_t(section)] = 1;
    rebuild();
}

void SuppliersScreen::closeEditor(int section)
{
    m_selected = section;
    m_views[std::size_t(section)] = 0;
    m_records[std::size_t(section)].reset();
    rebuild();
}

void SuppliersScreen::rebuild()
{
    QWidget* next = buildContent();
    if (m_content) {
        m_contentLayout->removeWidget(m_content);
        m_content->deleteLater();
    }
    m_content = next;
    m_contentLayout->addWidget(m_content);
    rebuildSidebar();
}

QWidget* SuppliersScreen::buildContent()
{
    const int section = m_selected;
    const bool editor = m_views[std::size_t(section)] == 1;
    const auto record = m_records[std::size_t(section)];
    QPointer<SuppliersScreen> self(this);
    auto menu = [self] {
        if (self)
            self->toggleSidebar();
    };
    // Later: the list or editor that asks is still on the call stack.
    auto close = [self, section] {
        QTimer::singleShot(0, self, [self, section] {
            if (self)
                self->closeEditor(section);
        });
    };
    auto open = [self, section](std::shared_ptr<Record> chosen) {
        QTimer::singleShot(0, self, [self, section, chosen] {
            if (self)
                self->openRecord(section, chosen);
        });
    };
    auto openDocument = [open](std::shared_ptr<SupplierOrder> document) { open(document); };
    const auto document = std::dynamic_pointer_cast<SupplierOrder>(record);
    switch (section) {
    case suppliers:
        if (editor)
            return new SupplierEditorScreen(std::dynamic_pointer_cast<Community>(record), menu, close, this);
        return new SuppliersManageScreen([open](std::shared_ptr<Community> supplier) { open(supplier); }, menu, this);
    case orders:
        if (editor && document)
            return new SupplierOrderEditorScreen(document, menu, close, this);
        return new OrdersManageScreen(openDocument, menu, this);
    case received:
        if (editor && document)
            return new SupplierInvoicesEditorScreen(document, menu, close, this);
        return new ReceivedManageScreen(openDocument, menu, this);
    case returns:
        if (editor && document)
            return new SupplierReturnEditorScreen(document, menu, close, this);
        return new ReturnsManageScreen(openDocument, menu, this);
    case transfers:
    default:
        if (editor && document)
            return new StockTransferEditorScreen(document, menu, close, this);
        return new TransfersManageScreen(openDocument, menu, this);
    }
}

QWidget* SuppliersScreen::buildSidebarPanel(QWidget* parent, bool withBack)
{
    QWidget* panel = VHubSidebar::panel(parent);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(16, 20, 16, 16);
    layout->setSpacing(6);
    if (withBack) {
        auto* back = new VBackIcon([this] { closeSidebar(); }, {.iconData = VIcon::arrowBack, .iconSize = 25}, panel);
        back->setObjectName(QStringLiteral("sidebarBack"));
        layout->addWidget(back, 0, Qt::AlignLeft);
        layout->addSpacing(15);
    }
    QStringList titles;
    m_attention = service<SupplierOrderBloc>().hasReceiptDrafts();
    for (int section = 0; section < sectionCount; ++section) {
        if (!offered(section))
            continue;
        const SectionRow& row = kSections[section];
        const bool selected = section == m_selected;
        QPointer<SuppliersScreen> self(this);
        auto* item = new VSidebarItem(
            QString::fromLatin1(row.title), QString::fromLatin1(row.subtitle), iconView(row.icon, selected, panel),
            selected,
            [self, section] {
                QTimer::singleShot(0, self, [self, section] {
                    if (self)
                        self->selectSection(section);
                });
            },
            section == received && m_attention, panel);
        item->setObjectName(QStringLiteral("section_%1").arg(section));
        layout->addWidget(item);
        titles << QString::fromLatin1(row.title);
    }
    layout->addStretch();
    m_titles = titles;
    return panel;
}

void SuppliersScreen::rebuildSidebar()
{
    sidebar().refill([this](QWidget* holder, bool inOverlay) { return buildSidebarPanel(holder, inOverlay); },
        window()->width(), m_sidebarOpen);
}

VHubSidebar SuppliersScreen::sidebar()
{
    return VHubSidebar {.host = this,
        .docked = m_docked,
        .layer = m_layer,
        .overlay = m_overlay,
        .breakWidth = SS::sideMenuMaxWidth,
        .overlayWidth = SS::overlaySidebarWidth,
        .slideMs = SS::sidebarSlideMs};
}

void SuppliersScreen::placeSidebar()
{
    sidebar().place(window()->width(), m_sidebarOpen);
}

void SuppliersScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int width = window()->width();
    const int widthClass = width > SS::sideMenuMaxWidth ? 2 : (width == SS::sideMenuMaxWidth ? 1 : 0);
    sidebar().fitToHost();
    if (widthClass != m_shownWidthClass) {
        m_shownWidthClass = widthClass;
        QTimer::singleShot(0, this, &SuppliersScreen::rebuildSidebar);
    }
}
