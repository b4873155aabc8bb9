/*
 * Shows the supplier documents of one kind as a paged, searchable list, with one action in the
 * header that creates a new document. The four screens at the end differ only in the
 * SupplierListKind they pass: texts, document types, create call and download. The base
 * constructor turns that kind into the list frame's spec, and the rows are read from the bloc's
 * local box through documentsFor. A download runs on its own path, and a change signalled by the
 * bloc redraws the list. A derived constructor calls open() last, once the callbacks that use the
 * screen have a complete object behind them.
 */
#include "screens/suppliers/supplier_documents_list.h"

#include "backend/detached_task.h"
#include "blocs/service_registry.h"
#include "blocs/supplier_order_bloc.h"
#include "components/v_screen_context.h"
#include "components/v_table_supplier_orders.h"
#include "flows/list_filters.h"
#include "models/supplier_order.h"
#include "screens/suppliers/supplier_screen_constants.h"
#include "sync/retrieval_utility.h"

#include <QPointer>
#include <QTimer>
#include <limits>

namespace SS = SupplierScreens;

namespace {

// Fills in the part of the spec that needs no screen object; the constructor adds the records and
// actions, which capture `this`. Values are copied out of `kind`, so the caller may still move
// from it afterwards.
VListSpec listSpec(const SupplierListKind& kind, SupplierDocumentsList::OnOpen onOpen)
{
    VListSpec spec;
    spec.title = kind.title;
    spec.loadingText = kind.loadingText;
    spec.searchHint = kind.searchHint;
    spec.searchName = QStringLiteral("documentSearch");
    spec.searchDebounceMs = SS::searchDebounceMs;
    spec.emptyTitle = kind.emptyTitle;
    spec.emptyText = kind.emptyText;
    spec.emptyIcon = kind.emptyIcon;
    spec.header.menuUpTo = SS::sideMenuMaxWidth;
    spec.header.compactBelow = SS::compactBelow;
    spec.pageSize = SS::documentsPerPage;
    // The downcast is unchecked: it holds because the records callback puts only SupplierOrder
    // objects in the list.
    spec.onOpen = [onOpen = std::move(onOpen)](std::shared_ptr<Record> record) {
        if (onOpen)
            onOpen(std::static_pointer_cast<SupplierOrder>(record));
    };
    // Bridges two ways of naming a row: the table reports the tapped document, while the list
    // frame wants its position on the page.
    spec.table = [parties = kind.parties](const std::vector<std::shared_ptr<Record>>& page,
                     std::function<void(int)> onTap, QWidget* parent) -> QWidget* {
        std::vector<std::shared_ptr<SupplierOrder>> documents;
        documents.reserve(page.size());
        for (const auto& record : page)
            documents.push_back(std::static_pointer_cast<SupplierOrder>(record));
        return new VTableSupplierOrders(
            documents,
            [documents, onTap](std::shared_ptr<SupplierOrder> document) {
                // Matches by pointer, not by content, so the table must hand back the same object
                // it was given. A tap on the third document of the page gives onTap(2); a document
                // that is not on this page is ignored.
                const auto found = std::find(documents.begin(), documents.end(), document);
                if (found != documents.end())
                    onTap(int(found - documents.begin()));
            },
            parent->window()->width(), parent, parties);
    };
    spec.refresh.start = VListRefresh::Start::whenShown;
    spec.refresh.waitMs = SS::refreshDelayMs;
    // A coroutine lambda's captures live in the closure, not in the coroutine frame. `download` is
    // therefore read only before the first suspension, and neither it nor `screen` is touched
    // after the await.
    spec.refresh.download = {[download = kind.download](QWidget* screen) -> QCoro::Task<void> {
        if (auto* list = qobject_cast<SupplierDocumentsList*>(screen))
            list->refreshActions();
        // The local stays in the coroutine frame across the await, as the download gets only a
        // reference to the context.
        auto context = VScreenContext::of(screen);
        co_await download(*context);
    }};
    spec.refresh.afterDownload = VListRefresh::After::reread;
    spec.refresh.refillMs = SS::refillDelayMs;
    return spec;
}

} // namespace

// The base is built first, from a lambda that is called on the spot, while m_kind and m_onOpen do
// not exist yet. That is why the callbacks copy what they need from `kind` instead of reading
// m_kind, and why `kind` and `onOpen` are moved only after the base has its copies.
SupplierDocumentsList::SupplierDocumentsList(
    SupplierListKind kind, OnOpen onOpen, std::function<void()> onMenu, QWidget* parent)
    : VListScreen(
        [&] {
            VListSpec spec = listSpec(kind, onOpen);
            spec.records = [this, types = kind.types](const QString& query) {
                std::vector<std::shared_ptr<Record>> records;
                for (auto& document : documentsFor(types, query))
                    records.push_back(std::move(document));
                // The create action waits for the refresh: it follows the loading state.
                QTimer::singleShot(0, this, [this] { refreshActions(); });
                return records;
            };
            spec.actions = [this, label = kind.createLabel, name = kind.createName](bool) {
                // `enabled` is worked out once, when the action is made, so a change of the
                // loading state shows only after refreshActions() makes it anew. The compact name
                // is derived from the full one: "orderStock" gives "orderStockIcon".
                VHeaderAction create {.label = label,
                    .icon = VIcon::plus,
                    .run =
                        [self = QPointer(this)] {
                            // The action can outlive the screen; the QPointer is null by then and
                            // the click does nothing.
                            if (self)
                                self->createDocument();
                        },
                    .name = name,
                    .compactName = name + QStringLiteral("Icon"),
                    .enabled = !isLoading()};
                return QList<VHeaderAction> {create};
            };
            return spec;
        }(),
        std::move(onMenu), parent)
    , m_kind(std::move(kind))
    , m_onOpen(std::move(onOpen))
{
    // With `this` as the context object, the connection ends when the screen is destroyed.
    connect(&service<SupplierOrderBloc>(), &Bloc::changed, this, [this] { redraw(); });
}

// Narrows the box to live documents of the given types. Without a search text it sorts them
// itself; with one, filterSupplierOrders decides both what stays and in which order.
std::vector<std::shared_ptr<SupplierOrder>> SupplierDocumentsList::documentsFor(
    const std::vector<qint64>& types, const QString& text)
{
    std::vector<std::shared_ptr<SupplierOrder>> ofTypes;
    for (auto& document : service<SupplierOrderBloc>().supplierOrderBox()->valuesAs<SupplierOrder>()) {
        // A valid deletedAt marks a deleted document. The type is optional, so it has to be
        // checked here before it is dereferenced below.
        if (document->deletedAt.isValid() || !document->type)
            continue;
        if (std::find(types.begin(), types.end(), *document->type) != types.end())
            ofTypes.push_back(std::move(document));
    }
    std::vector<std::shared_ptr<SupplierOrder>> found;
    if (text.isEmpty()) {
        // Nothing to match: only the order, newest change first (those without one last).
        const auto stamp = [](const SupplierOrder& d) {
            // The smallest possible value puts undated documents at the end of a descending sort,
            // even behind dates before 1970, whose stamps are negative.
            return d.updatedAt.isValid() ? d.updatedAt.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
        };
        // The stamp is taken once per document and kept beside it, so the sort compares plain
        // integers instead of converting dates at every comparison.
        std::vector<std::pair<qint64, std::shared_ptr<SupplierOrder>>> stamped;
        stamped.reserve(ofTypes.size());
        // std::move is only a cast here: the stamp is computed before emplace_back builds the pair
        // and empties `document`, whatever the order of the arguments.
        for (auto& document : ofTypes)
            stamped.emplace_back(stamp(*document), std::move(document));
        // Stable, so equal stamps keep the order of the box: stamps 300, none, 500, 300 become
        // 500, 300, 300, none, with the first 300 still ahead of the second.
        std::stable_sort(
            stamped.begin(), stamped.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        found.reserve(stamped.size());
        for (auto& [at, document] : stamped)
            found.push_back(std::move(document));
        return found;
    }
    // `found` is captured by reference and returned right after, so the result counts only if the
    // callback runs before this call returns.
    filterSupplierOrders(
        nullptr, [&](std::vector<std::shared_ptr<SupplierOrder>> kept) { found = std::move(kept); }, ofTypes, text);
    return found;
}

std::vector<std::shared_ptr<SupplierOrder>> SupplierDocumentsList::documentsShown() const
{
    std::vector<std::shared_ptr<SupplierOrder>> documents;
    for (const auto& record : shown())
        documents.push_back(std::static_pointer_cast<SupplierOrder>(record));
    return documents;
}

void SupplierDocumentsList::createDocument()
{
    // Checked again although the action is disabled while loading, since the button shows the
    // state of its last refresh. m_creating stops a second click from starting another document
    // while the first is still being made.
    if (isLoading() || m_creating)
        return;
    runDetached(runCreate(), QStringLiteral("new supplier document"));
}

QCoro::Task<void> SupplierDocumentsList::runCreate()
{
    // The screen may be closed while the create call is awaited, so no member may be touched after
    // it until `self` has been checked.
    QPointer<SupplierDocumentsList> self(this);
    m_creating = true;
    std::shared_ptr<SupplierOrder> document;
    try {
        document = co_await m_kind.create(this);
    } catch (...) {
        // The service has logged it; nothing opens.
    }
    if (!self)
        co_return;
    // Cleared after a failure too, because the catch falls through to here; otherwise the create
    // action would stay dead for the life of the screen.
    m_creating = false;
    // The document is null when the create call threw or returned none, and then nothing opens.
    if (document && m_onOpen)
        m_onOpen(document);
}

OrdersManageScreen::OrdersManageScreen(OnOpen onOpen, std::function<void()> onMenu, QWidget* parent)
    : SupplierDocumentsList(
        SupplierListKind {.title = QStringLiteral("Stock Orders"),
            .loadingText = QStringLiteral("Loading New Stock Orders..."),
            .searchHint = QStringLiteral("Search Orders by Doc. No., Date, Supplier Name, Reference..."),
            .emptyTitle = QStringLiteral("No Stock Orders Yet"),
            .emptyText = QStringLiteral("Create your first Stock Order, or reload the Till to get the latest data."),
            .emptyIcon = VIcon::package,
            .createLabel = QStringLiteral("Order Stock"),
            .createName = QStringLiteral("orderStock"),
            .types = {supplier_document::order},
            .create = [](QWidget* screen) { return service<SupplierOrderBloc>().createSupplierOrder(screen); },
            .download = [](ScreenContext& context) -> QCoro::Task<void> {
                // A local of the coroutine, so it lives until the awaited fetch has finished.
                RetrievalUtility retrieval;
                co_await retrieval.fetchData(QStringLiteral("order"), context);
            }},
        std::move(onOpen), std::move(onMenu), parent)
{
    setObjectName(QStringLiteral("ordersManageScreen"));
    open();
}

// The only one of these screens with two document types: receipts and incoming transfers share the
// list, and documentsFor accepts either.
ReceivedManageScreen::ReceivedManageScreen(OnOpen onOpen, std::function<void()> onMenu, QWidget* parent)
    : SupplierDocumentsList(
        SupplierListKind {.title = QStringLiteral("Stock Received"),
            .loadingText = QStringLiteral("Loading New Stock Received..."),
            .searchHint = QStringLiteral("Search Received by Doc. No., Date, Supplier Name, Reference..."),
            .emptyTitle = QStringLiteral("No Stock Received Yet"),
            .emptyText = QStringLiteral("Create your first Stock Received, or reload the Till to get the latest data."),
            .emptyIcon = VIcon::archive,
            .createLabel = QStringLiteral("Receive Stock"),
            .createName = QStringLiteral("receiveStock"),
            .types = {supplier_document::received, supplier_document::incomingTransfer},
            .create = [](QWidget* screen) { return service<SupplierOrderBloc>().createSupplierInvoice(screen); },
            // Incoming transfers are only on the backend until this site asks for them.
            .download = [](ScreenContext& context) -> QCoro::Task<void> {
                RetrievalUtility retrieval;
                co_await retrieval.fetchUpsert(QStringLiteral("fetchUpsertOrdersReceived"), context);
            }},
        std::move(onOpen), std::move(onMenu), parent)
{
    setObjectName(QStringLiteral("receivedManageScreen"));
    open();
}

namespace {

// Shared by returns and transfers, and the same "order" fetch as the stock orders screen makes.
// The split by type happens afterwards, when the box is read. The caller must keep `context` alive
// until the task ends.
QCoro::Task<void> downloadDocuments(ScreenContext& context)
{
    RetrievalUtility retrieval;
    co_await retrieval.fetchData(QStringLiteral("order"), context);
}

} // namespace

ReturnsManageScreen::ReturnsManageScreen(OnOpen onOpen, std::function<void()> onMenu, QWidget* parent)
    : SupplierDocumentsList(
        SupplierListKind {.title = QStringLiteral("Stock Returns"),
            .loadingText = QStringLiteral("Loading New Stock Returns..."),
            .searchHint = QStringLiteral("Search Returns by Doc. No., Date, Supplier Name, Reference..."),
            .emptyTitle = QStringLiteral("No Stock Returns Yet"),
            .emptyText = QStringLiteral("Create your first Stock Return, or reload the Till to get the latest data."),
            .emptyIcon = VIcon::package,
            .createLabel = QStringLiteral("Return Stock"),
            .createName = QStringLiteral("returnStock"),
            .types = {supplier_document::return_},
            .create = [](QWidget* screen) { return service<SupplierOrderBloc>().createSupplierReturn(screen); },
            .download = downloadDocuments},
        std::move(onOpen), std::move(onMenu), parent)
{
    setObjectName(QStringLiteral("returnsManageScreen"));
    open();
}

// Sets `parties` to sites, which the other kinds leave at its default, so the table is built for
// documents between locations instead of with a supplier.
TransfersManageScreen::TransfersManageScreen(OnOpen onOpen, std::function<void()> onMenu, QWidget* parent)
    : SupplierDocumentsList(
        SupplierListKind {.title = QStringLiteral("Stock Transfers"),
            .loadingText = QStringLiteral("Loading New Stock Transfers..."),
            .searchHint = QStringLiteral("Search Transfers by Doc. No., Date, Location Name, Reference..."),
            .emptyTitle = QStringLiteral("No Stock Transfers Yet"),
            .emptyText = QStringLiteral("Create your first Stock Transfer, or reload the Till to get the latest data."),
            .emptyIcon = VIcon::package,
            .createLabel = QStringLiteral("Transfer Stock"),
            .createName = QStringLiteral("transferStock"),
            .types = {supplier_document::transfer},
            .parties = VTableSupplierOrders::Parties::sites,
            .create = [](QWidget* screen) { return service<SupplierOrderBloc>().createStockTransfer(screen); },
            .download = downloadDocuments},
        std::move(onOpen), std::move(onMenu), parent)
{
    setObjectName(QStringLiteral("transfersManageScreen"));
    open();
}
