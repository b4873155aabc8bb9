/*
 * Runs the counting of the take in progress: loads its lines, searches and pages them into the
 * table, and ends in a completion or a discard. Lines flow from m_all through m_lineSearch into
 * m_shown, and showPage() hands one page of that to the table. Long work is cut into event-loop
 * turns, and a generation number makes an older chain of turns stop when a newer one starts.
 * Refresh, completion and discard are coroutines that hold m_busy while they run, and they test a
 * QPointer after waiting because the screen may be gone by then.
 */
#include "screens/inventory/stock_take/stock_take_count_screen.h"

#include "app/app_connection_context.h"
#include "app/upload_pass.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/local_config_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/screen_context.h"
#include "blocs/service_registry.h"
#include "blocs/stock_take_bloc.h"
#include "components/customer_confirm_dialog.h"
#include "components/manager_pin_dialog.h"
#include "components/v_button_primary.h"
#include "components/v_list_body.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_toast_error.h"
#include "models/supplier_order.h"
#include "models/tender.h"
#include "screens/inventory/stock_take/stock_take_count_overview.h"
#include "screens/inventory/stock_take/stock_take_documents.h"
#include "screens/inventory/stock_take/stock_take_style.h"
#include "screens/inventory/stock_take/v_table_stock_take_lines.h"
#include "store/store.h"
#include "store/turn_share.h"
#include "sync/retrieval_utility.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace ST = StockTakeScreens;

namespace {

// The share of an event-loop turn the search's preparation takes. Its later steps share the turn
// with the work made behind the screens (TurnShare): a turn that also builds the first page's rows
// must stay short.
constexpr std::chrono::milliseconds kPreparePerTurn(8);

const QString kOfflineTitle = QStringLiteral("Offline");
const QString kOfflineText = QStringLiteral("Please connect to the internet to create a stock take.");

// A card whose two colours are fixed when it is made; new colours need a new panel.
class TintedPanel : public QWidget
{
public:
    TintedPanel(QColor fill, QColor border, QWidget* parent)
        : QWidget(parent)
        , m_fill(fill)
        , m_border(border)
    { }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        VKit::paintCard(painter, rect(), 14, m_fill, m_border);
    }

private:
    QColor m_fill;
    QColor m_border;
};

QWidget* messagePanel(const QString& title, const QString& text, QWidget* parent, bool spinner)
{
    auto* panel = new TintedPanel(VPalette::roles().primaryContainer, VPalette::roles().tertiary, parent);
    auto* layout = new QVBoxLayout(panel);
    // This stretch and the one at the end share the spare height, which keeps the message in the
    // vertical middle.
    layout->addStretch();
    if (spinner)
        layout->addWidget(new VSpinner(40, 4, panel), 0, Qt::AlignHCenter);
    auto* heading = ST::label(title, 18, 600, panel);
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* line = ST::label(text, 14, 400, panel, 0.6);
    line->setAlignment(Qt::AlignCenter);
    line->setWordWrap(true);
    layout->addWidget(line);
    layout->addStretch();
    return panel;
}

// Walks a box for a record updated after `since`, a slice per call, from the stored bytes where the
// record is not built: a year of tenders is read without building it.
template<class T> class UpdatedAfterWalk
{
public:
    // Without the box or a valid date there is nothing to compare: the walk is done at once with
    // found() false, which the caller reads as no stock moved.
    UpdatedAfterWalk(const QString& boxName, QDateTime since)
        : m_box(localStore().box(boxName))
        , m_since(std::move(since))
        , m_number(quint8(T::fields().storedNumberOf("updatedAt")))
    {
        m_done = !m_box || !m_since.isValid();
    }
    bool done() const { return m_done; }
    bool found() const { return m_found; }
    // Call it until done() is true. m_next carries the key where the next slice starts; it is
    // empty before the first slice as well as after the last, so m_done is what tells the two
    // apart.
    void walk(qsizetype count)
    {
        if (m_done)
            return;
        std::vector<BoxKey> unknown;
        // Strictly later: a record updated at the very moment of `since` does not count.
        const auto after = [this](const QDateTime& at) { return at.isValid() && at > m_since; };
        m_next = m_box->peekStoredValueSlice(
            m_number, m_next, count, [&](const BoxKey& key, const Record* built, const StoreValue* stored) {
                // The callback has no way to end the slice early, so after a hit the remaining
                // records are just passed over.
                if (m_found)
                    return;
                if (built) {
                    if (const auto* typed = dynamic_cast<const T*>(built))
                        m_found = after(typed->updatedAt);
                } else if (stored && stored->kind() == ValueKind::DateTime) {
                    // The field is compared as stored, without building the record around it.
                    m_found = after(stored->toDateTime());
                } else if (!stored || stored->kind() != ValueKind::Null) {
                    // A stored null means no update time and is passed over. A field that is
                    // absent or of another kind says nothing certain, so its record is read in
                    // full below.
                    unknown.push_back(key);
                }
            });
        // These records are fetched after the slice has ended, so the box is not asked for records
        // in the middle of its own walk.
        for (const BoxKey& key : unknown) {
            if (m_found)
                break;
            if (const auto typed = m_box->getAs<T>(key))
                m_found = after(typed->updatedAt);
        }
        // One hit settles the question, so the rest of the box is left unread.
        m_done = m_found || !m_next;
    }

private:
    Box* m_box;
    QDateTime m_since;
    quint8 m_number;
    std::optional<BoxKey> m_next;
    bool m_done = false;
    bool m_found = false;
};

// Why the backend has not got a completed take, in the cashier's words; the log keeps its reply.
QString notSentText(StockTakeFailure failure)
{
    // Every failure other than a refusal gets the wording for an unreachable backend.
    if (failure == StockTakeFailure::refused)
        return QStringLiteral("The stock take is complete on this till, but the backend did not accept it. It will be "
                              "sent again with the next upload (Pending Uploads).");
    return QStringLiteral("The stock take is complete on this till, but the backend could not be reached. It will be "
                          "sent with the next upload (Pending Uploads).");
}

} // namespace

// spec(this) runs before the base class is built, so spec() may only store the pointer in its
// lambdas and must not use the screen itself. A screen made with no take in progress still builds
// its frame, but has no overview and no table.
StockTakeCountScreen::StockTakeCountScreen(std::function<void()> onMenu, std::function<void()> onClose,
    std::function<void(std::shared_ptr<StockTake>)> onFinished, QWidget* parent)
    : VListScreen(spec(this), std::move(onMenu), parent)
    , m_onClose(std::move(onClose))
    , m_onFinished(std::move(onFinished))
    , m_take(service<StockTakeBloc>().takeInProgress())
{
    setObjectName(QStringLiteral("stockTakeCountScreen"));
    if (!m_take) {
        QPointer<StockTakeCountScreen> self(this);
        // Put off to the next turn so that the constructor has returned before m_onClose runs,
        // which may take this screen away.
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            VToastError::showToast(self, QStringLiteral("Cannot find current stocktake. Please try again."),
                QStringLiteral("An error occurred"));
            if (self->m_onClose)
                self->m_onClose();
        });
    }
    auto* above = new QWidget(this);
    auto* column = new QVBoxLayout(above);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    // Must come before rebuildBanner(), which fetches this column through aboveSearch() and casts
    // its layout to QVBoxLayout.
    setAboveSearch(above);
    rebuildBanner();
    checkStockMoved();
    if (m_take) {
        m_overview = new StockTakeCountOverview(m_take, false, above);
        column->addWidget(m_overview);
        m_table = new VTableStockTakeLines(
            m_take, {}, [this](const QString& guid) { _goToPageForLine(guid); }, body());
        // The whole screen is given as the scan area, not just the table.
        m_table->setScanArea(this);
        setTable(m_table);
    }
    open();
    if (m_table)
        QTimer::singleShot(0, m_table, [table = QPointer<VTableStockTakeLines>(m_table)] {
            if (table)
                table->takeScanFocus();
        });
    // The load waits until the screen has had time to open. runSearch() here serves a take small
    // enough to be ready at once; for a bigger one search() returns early and prepareSearch()
    // searches again at its end.
    QTimer::singleShot(ST::initialLoadMs, this, [this] {
        loadInitialData();
        runSearch();
    });
}

StockTakeCountScreen::~StockTakeCountScreen() = default;

VListSpec StockTakeCountScreen::spec(StockTakeCountScreen* self)
{
    VListSpec spec;
    spec.title = QStringLiteral("Stock Take");
    spec.searchHint = QStringLiteral("Search by Name, SKU, Category, Brand, Tag, or Barcode...");
    spec.searchName = QStringLiteral("lineSearch");
    spec.searchDebounceMs = ST::searchDebounceMs;
    spec.emptyTitle = QStringLiteral("Product not in Stock Take");
    spec.emptyText = QStringLiteral("Try refine your search and try again.");
    spec.emptyIcon = VIcon::search;
    spec.header.menuUpTo = ST::sideMenuMaxWidth;
    spec.header.compactBelow = ST::wideActionsFrom;
    spec.showsCount = false;
    // Leaving the take by the back arrow always asks to discard it.
    spec.back = [self] { self->askToDiscard(); };
    spec.actions = [self](bool compact) { return self->headerActions(compact); };
    // m_page counts from 0 and the text from 1. With 50 lines a page and 120 shown, page index 1
    // can go forward since 100 < 120, while index 2 cannot since 150 is past the end.
    spec.pager = VListPager {.count = [self] { return int(self->m_shown.size()); },
        .pageText = [self] { return QStringLiteral("Page %1 of %2").arg(self->m_page + 1).arg(self->pageCount()); },
        .canGoBack = [self] { return self->m_page >= 1; },
        .canGoForward = [self] { return (self->m_page + 1) * ST::linesPerPage < int(self->m_shown.size()); },
        .goBack = [self] { self->goToPage(self->m_page - 1); },
        .goForward = [self] { self->goToPage(self->m_page + 1); }};
    // The lines come 300 ms after the screen opens; until then the table stands in.
    spec.firstRead = [] {};
    spec.filter = [self](const QString& text) { self->search(text); };
    // m_loaded keeps the "not in Stock Take" message away while the lines are still being
    // prepared.
    spec.showsEmpty = [self] { return self->m_loaded && self->m_shown.empty(); };
    spec.refresh.start = VListRefresh::Start::never;
    return spec;
}

// Builds the buttons for one width. The compact set has the quick refresh and completes without a
// result sheet; the wide set adds the count sheet, checks the connection on refresh and completes
// with the sheet.
QList<VHeaderAction> StockTakeCountScreen::headerActions(bool compact) const
{
    // The method is const but its buttons call methods that change the screen, hence the cast. The
    // QPointer turns a press that comes after the screen is gone into nothing.
    QPointer<StockTakeCountScreen> self(const_cast<StockTakeCountScreen*>(this));
    const auto run = [self](void (StockTakeCountScreen::*member)()) {
        return [self, member] {
            if (self)
                (self.data()->*member)();
        };
    };
    const auto refreshing = [self](RefreshKind kind) {
        return [self, kind] {
            if (self)
                self->refresh(kind);
        };
    };
    const auto completing = [self](bool withDocument) {
        return [self, withDocument] {
            if (self)
                self->complete(withDocument);
        };
    };
    // Complete stays pressable offline; its grey says the till was last found offline.
    const std::optional<QColor> completeColor = m_online ? std::nullopt : std::optional<QColor>(VKit::grey());
    // A snapshot of m_busy: the buttons follow it only because setBusy() calls refreshActions()
    // after each change.
    const bool enabled = !m_busy;
    QList<VHeaderAction> actions;
    // Appended one by one: GCC 12 mishandles a braced list of these.
    if (compact) {
        VHeaderAction quick {.label = QStringLiteral("Refresh"),
            .icon = VIcon::refresh,
            .run = refreshing(RefreshKind::quick),
            .compactName = QStringLiteral("refreshIcon"),
            .enabled = enabled,
            .plainCompactIcon = true};
        actions.append(quick);
        VHeaderAction close {.label = QStringLiteral("Cancel"),
            .icon = VIcon::close,
            .style = VHeaderAction::Style::danger,
            .run = run(&StockTakeCountScreen::askToDiscard),
            .compactName = QStringLiteral("closeIcon"),
            .enabled = enabled,
            .plainCompactIcon = true};
        actions.append(close);
        VHeaderAction tick {.label = QStringLiteral("Complete"),
            .icon = VIcon::check,
            .run = completing(false),
            .compactName = QStringLiteral("completeIcon"),
            .enabled = enabled,
            .color = completeColor};
        actions.append(tick);
        return actions;
    }
    VHeaderAction sheet {.label = QStringLiteral("Count Sheet"),
        .icon = VIcon::fileText,
        .style = VHeaderAction::Style::secondary,
        .run = run(&StockTakeCountScreen::printCountSheet),
        .name = QStringLiteral("countSheet"),
        .enabled = enabled};
    actions.append(sheet);
    VHeaderAction online {.label = QStringLiteral("Refresh"),
        .icon = VIcon::refresh,
        .style = VHeaderAction::Style::secondary,
        .run = refreshing(RefreshKind::online),
        .name = QStringLiteral("refresh"),
        .enabled = enabled};
    actions.append(online);
    VHeaderAction cancel {.label = QStringLiteral("Cancel"),
        .style = VHeaderAction::Style::dangerTinted,
        .run = run(&StockTakeCountScreen::askToDiscard),
        .name = QStringLiteral("cancel"),
        .iconOnButton = false,
        .enabled = enabled};
    actions.append(cancel);
    VHeaderAction done {.label = QStringLiteral("Complete"),
        .icon = VIcon::check,
        .run = completing(true),
        .name = QStringLiteral("complete"),
        .enabled = enabled,
        .color = completeColor};
    actions.append(done);
    return actions;
}

// Starts the lines over from the bloc, both on the first load and after a refresh. m_shown is not
// touched here, so the table keeps its old lines until the next search succeeds.
void StockTakeCountScreen::loadInitialData()
{
    m_all = m_take ? service<StockTakeBloc>().linesOf(*m_take) : std::vector<std::shared_ptr<StockTakeLine>> {};
    // Prepared once per load, a share per event-loop turn: each search is then a pass over memory.
    // A small take is ready at once.
    m_lineSearch = StockTakeLineSearch::inSteps(m_all);
    // The new number ends a preparation still under way for the earlier lines: its next timer sees
    // the mismatch and returns.
    const int generation = ++m_searchGeneration;
    m_loaded = m_lineSearch->prepare(kPreparePerTurn);
    if (!m_loaded)
        QTimer::singleShot(0, this, [this, generation] { prepareSearch(generation); });
}

// Takes one share of the preparation per turn and books the next turn itself until the search is
// ready.
void StockTakeCountScreen::prepareSearch(int generation)
{
    if (generation != m_searchGeneration || !m_lineSearch)
        return;
    // The budget is handed over in nanoseconds, so 8 ms becomes 8,000,000. Each slice asks
    // prepare() for no time of its own, leaving it to runSlices() to decide how many fit.
    const bool ready = TurnShare::runSlices([this] { return m_lineSearch->prepare(std::chrono::nanoseconds(0)); },
        std::chrono::nanoseconds(kPreparePerTurn).count());
    if (!ready) {
        QTimer::singleShot(0, this, [this, generation] { prepareSearch(generation); });
        return;
    }
    // What was typed meanwhile is searched in a turn of its own, the first page building its rows:
    // on a timer, since a call posted now would be delivered together with the turn's timers,
    // just after this slice.
    QTimer::singleShot(1, this, [this, generation] {
        // Checked again, as another load may have started between the last slice and this timer.
        if (generation != m_searchGeneration)
            return;
        m_loaded = true;
        runSearch();
    });
}

// Relies on reload() coming back through spec.filter, and so into search(), with the text now in
// the field.
void StockTakeCountScreen::runSearch()
{
    reload();
}

void StockTakeCountScreen::search(const QString& text)
{
    // A search can arrive before the first load. It then works over m_all as it stands, still
    // empty, and loadInitialData() replaces it.
    if (!m_lineSearch)
        m_lineSearch = std::make_unique<StockTakeLineSearch>(m_all);
    // Searched once the search is ready: the lines shown stay until then.
    if (!m_lineSearch->isReady())
        return;
    m_shown = m_lineSearch->find(text);
    // Back to the first page, since the old page number may lie past the end of the new result.
    m_page = 0;
    showPage();
}

// Division rounded up: with 50 lines a page, 100 lines give 149 / 50 = 2 pages, 101 give 150 / 50
// = 3, and no lines give 0.
int StockTakeCountScreen::pageCount() const
{
    return int((m_shown.size() + ST::linesPerPage - 1) / ST::linesPerPage);
}

// Asks isHidden() rather than isVisible(), so the answer holds even while the window itself is not
// on screen.
bool StockTakeCountScreen::isBannerShown() const
{
    return m_banner && !m_banner->isHidden();
}

// Finds a button by its object name. The back arrow and the banner's button are handled apart
// because they are not looked up in the header; the result is null when no such button exists at
// the current width.
VButtonBase* StockTakeCountScreen::action(const QString& name) const
{
    if (name == QLatin1String("backChevron"))
        return qobject_cast<VButtonBase*>(backButton());
    if (name == QLatin1String("bannerRefresh"))
        return m_bannerRefresh;
    return header()->findChild<VButtonBase*>(name);
}

void StockTakeCountScreen::goToPage(int page)
{
    // The floor of 1 keeps page 0 valid for an empty result. Asking for the page already shown
    // does nothing, so its rows are not built again.
    if (page < 0 || page >= std::max(1, pageCount()) || page == m_page)
        return;
    m_page = page;
    showPage();
}

void StockTakeCountScreen::_goToPageForLine(const QString& lineGuid)
{
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        if (m_shown[i]->guid == lineGuid) {
            // The position in the search result gives the page: with 50 lines a page, index 120 is
            // on page index 2. A line the search has filtered out is not found and the page stays.
            goToPage(int(i) / ST::linesPerPage);
            return;
        }
    }
}

void StockTakeCountScreen::showPage()
{
    if (!m_table)
        return;
    const std::size_t first = std::size_t(m_page) * ST::linesPerPage;
    // The last page is cut to what is left: with 120 lines and 50 a page, page index 2 runs from
    // 100 to 120. An empty result leaves `lines` empty and clears the table.
    const std::size_t end = std::min(first + ST::linesPerPage, m_shown.size());
    std::vector<std::shared_ptr<StockTakeLine>> lines;
    if (first < end)
        lines.assign(m_shown.begin() + qsizetype(first), m_shown.begin() + qsizetype(end));
    m_table->setLines(std::move(lines));
    redraw();
    // The scanner's focus comes back after a page change; a search still being typed keeps its field.
    QWidget* focused = QApplication::focusWidget();
    if (!(focused && searchField() && (focused == searchField() || searchField()->isAncestorOf(focused))))
        m_table->takeScanFocus();
}

// Whether sales or supplier documents moved stock since the take began, read a slice per turn (a
// year of tenders would hold the screen): the banner shows once it is known.
void StockTakeCountScreen::checkStockMoved()
{
    // A later check raises the number, so the steps of an earlier one stop at their next turn and
    // cannot overwrite the newer answer.
    const int generation = ++m_movedGeneration;
    if (!m_take) {
        m_stockMoved = false;
        return;
    }
    auto tenders = std::make_shared<UpdatedAfterWalk<Tender>>(QStringLiteral("tenderBox"), m_take->createdAt);
    auto orders
        = std::make_shared<UpdatedAfterWalk<SupplierOrder>>(QStringLiteral("supplierOrderBox"), m_take->createdAt);
    // The function refers to itself through a weak pointer, because a strong one would keep it
    // alive for good. Between turns the pending timer holds the strong reference, and after the
    // last step nothing does.
    const auto step = std::make_shared<std::function<void()>>();
    *step = [this, generation, tenders, orders, weakStep = std::weak_ptr<std::function<void()>>(step)] {
        if (generation != m_movedGeneration)
            return;
        // One box is read per turn, the orders only after the tenders are done. A box of 20,000
        // tenders takes three turns: 8,192, 8,192 and the remaining 3,616.
        constexpr qsizetype keysPerTurn = 8192;
        if (!tenders->done())
            tenders->walk(keysPerTurn);
        else if (!orders->done())
            orders->walk(keysPerTurn);
        // A hit in either box ends the check early; the answer "not moved" needs both walked to
        // the end.
        if (tenders->found() || orders->found() || (tenders->done() && orders->done())) {
            m_stockMoved = tenders->found() || orders->found();
            if (m_banner)
                m_banner->setVisible(m_stockMoved);
            return;
        }
        if (const auto next = weakStep.lock())
            QTimer::singleShot(0, this, [next] { (*next)(); });
    };
    (*step)();
}

void StockTakeCountScreen::resizeEvent(QResizeEvent* event)
{
    VListScreen::resizeEvent(event);
    // Rebuilt only when the window crosses the width limit, not at every step of a drag.
    if ((window()->width() >= ST::wideActionsFrom ? 1 : 0) != m_bannerWide)
        rebuildBanner();
}

// The banner: stock moved after the expected quantities were taken. Its parts stand in a row on
// wide windows and stack on narrow ones.
void StockTakeCountScreen::rebuildBanner()
{
    m_bannerWide = window()->width() >= ST::wideActionsFrom ? 1 : 0;
    auto* banner
        = new TintedPanel(VKit::withAlpha(ST::deepOrange(), 0.1), VKit::withAlpha(ST::deepOrange(), 0.4), this);
    banner->setObjectName(QStringLiteral("movedStockBanner"));
    QBoxLayout* bannerRow = m_bannerWide ? static_cast<QBoxLayout*>(new QHBoxLayout(banner)) : new QVBoxLayout(banner);
    bannerRow->setContentsMargins(16, 12, 16, 12);
    bannerRow->setSpacing(12);
    auto* icon = new QLabel(banner);
    icon->setPixmap(VIcons::pixmap(VIcon::warning, ST::orange(), 24, 2.0, devicePixelRatioF()));
    bannerRow->addWidget(icon);
    auto* texts = new QVBoxLayout;
    auto* heading
        = ST::label(QStringLiteral("Product quantities have changed since this Stock Take started"), 14, 600, banner);
    heading->setWordWrap(true);
    texts->addWidget(heading);
    auto* text
        = ST::label(QStringLiteral("Refresh the Stock Take to adjust expected quantities."), 13, 400, banner, 0.7);
    text->setWordWrap(true);
    texts->addWidget(text);
    bannerRow->addLayout(texts, 1);
    auto* bannerRefresh = new VPrimaryButton(
        [this] { refresh(RefreshKind::local); }, ST::deepOrange(), Qt::white, QStringLiteral("Refresh"), {}, banner);
    bannerRefresh->setObjectName(QStringLiteral("bannerRefresh"));
    // A refresh rebuilds the banner while still busy, so the new button has to take over the
    // disabled state; setBusy(false) then enables it.
    bannerRefresh->setEnabled(!m_busy);
    m_bannerRefresh = bannerRefresh;
    bannerRow->addWidget(bannerRefresh, 0, m_bannerWide ? Qt::AlignVCenter : Qt::AlignLeft);
    // The new banner takes over the last known answer, so rebuilding it on a resize does not need
    // another check.
    banner->setVisible(m_stockMoved);
    auto* column = static_cast<QVBoxLayout*>(aboveSearch()->layout());
    if (m_banner) {
        // replaceWidget() hands back the old layout item, which is the caller's to delete. The old
        // banner goes by deleteLater() because a refresh begun by its own button may get here
        // while that button's click is still being handled.
        delete column->replaceWidget(m_banner, banner);
        m_banner->deleteLater();
    } else {
        column->insertWidget(0, banner);
    }
    m_banner = banner;
}

// While a refresh or a completion runs, a panel stands in for the overview, the search and the
// table.
void StockTakeCountScreen::setLoading(bool loading)
{
    if (m_overview)
        m_overview->setVisible(!loading);
    // Passing null takes the panel away and brings the list back.
    showInPlaceOfList(loading ? messagePanel(QStringLiteral("Loading Stock Take..."),
                          QStringLiteral("This may take a few minutes."), this, true)
                              : nullptr);
}

// Locks the screen twice over: the controls are disabled here, and the methods that start work
// test m_busy themselves.
void StockTakeCountScreen::setBusy(bool busy)
{
    // Set before refreshActions(), since headerActions() reads it to enable the new buttons.
    m_busy = busy;
    refreshActions();
    if (QWidget* back = backButton())
        back->setEnabled(!busy);
    if (m_bannerRefresh)
        m_bannerRefresh->setEnabled(!busy);
    if (searchField())
        searchField()->setEnabled(!busy);
}

void StockTakeCountScreen::refresh(RefreshKind kind)
{
    if (m_busy || !m_take)
        return;
    // A QCoro task starts running at once, so runRefresh() has already set m_busy when this
    // returns and a second press is turned away.
    runDetached(runRefresh(kind), QStringLiteral("stock take refresh"));
}

void StockTakeCountScreen::complete(bool withDocument)
{
    if (m_busy || !m_take)
        return;
    // A count still in its field is part of what is completed.
    if (m_table)
        m_table->commitPendingCounts();
    // Counted after the pending counts are committed; the other way round, a number just typed
    // would be reported as missing.
    const StockTakeBloc::LineCounts counts = service<StockTakeBloc>().lineCounts(*m_take);
    // With 40 lines and 37 counted, 3 are left and the cashier is asked first. At 0 the completion
    // starts directly, which is also the case for a take without lines.
    const qint64 uncounted = counts.lines - counts.counted;
    if (uncounted == 0) {
        runDetached(runCompletion(withDocument), QStringLiteral("stock take completion"));
        return;
    }
    QPointer<StockTakeCountScreen> self(this);
    CustomerConfirmDialog::open(this, QStringLiteral("Complete Stock Take?"),
        uncountedText(qsizetype(uncounted), qsizetype(counts.lines)), QStringLiteral("Complete"), [self, withDocument] {
            // Tested again on confirmation, as the screen may have closed, become busy or lost its
            // take while the dialog stood open.
            if (self && !self->m_busy && self->m_take)
                runDetached(self->runCompletion(withDocument), QStringLiteral("stock take completion"));
        });
}

// For 3 uncounted of 40 the text begins "3 products have not been counted (of 40)". The first
// arg() fills %1 with the phrase, the second fills %2 with the total.
QString StockTakeCountScreen::uncountedText(qsizetype uncounted, qsizetype lines)
{
    const QString counted = uncounted == 1 ? QStringLiteral("1 product has not been counted")
                                           : QStringLiteral("%1 products have not been counted").arg(uncounted);
    return QStringLiteral("%1 (of %2). Products not counted are left out of the stock take and keep their stock on "
                          "hand.")
        .arg(counted)
        .arg(lines);
}

// The kind sets how far the refresh reaches. `online` checks the connection and then fetches the
// stock on hand, `quick` fetches without the check and leaves m_online as it was, and `local` only
// works out the expected quantities again.
QCoro::Task<void> StockTakeCountScreen::runRefresh(RefreshKind kind)
{
    QPointer<StockTakeCountScreen> self(this);
    setBusy(true);
    if (kind == RefreshKind::online) {
        co_await HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(VScreenContext::of(this)));
        if (!self)
            co_return;
        m_online = service<LocalConfigBloc>().isOnline();
        // Offline, the refresh ends before the loading panel appears, with the lines and expected
        // quantities as they were.
        if (!m_online) {
            VToastError::showToast(this, kOfflineText, kOfflineTitle);
            setBusy(false);
            co_return;
        }
    }
    setLoading(true);
    if (kind != RefreshKind::local) {
        RetrievalUtility retrieval;
        auto context = VScreenContext::of(this);
        co_await retrieval.fetchOnhand(*context);
        if (!self)
            co_return;
    }
    co_await service<StockTakeBloc>().refreshExpected(m_take);
    if (!self)
        co_return;
    // Loaded again so that the search and the table work on the lines as they are after the
    // refresh.
    loadInitialData();
    setLoading(false);
    rebuildBanner();
    // Runs over the following turns; until it has an answer the banner stays as the last check
    // left it.
    checkStockMoved();
    if (m_overview)
        m_overview->refresh();
    setBusy(false);
    runSearch();
}

QCoro::Task<bool> StockTakeCountScreen::mayComplete()
{
    // Completing overwrites the stock on hand and discarding drops the counts: the permission, or
    // a manager there to authorise it.
    if (checkPermission(this, QStringLiteral("Allow Stock Takes")))
        co_return true;
    QPointer<StockTakeCountScreen> self(this);
    // Parented to the window rather than to this screen, so the dialog does not vanish with the
    // screen while its answer is awaited.
    auto* dialog = new ManagerPinDialog(window());
    dialog->open();
    const bool authorised = co_await qCoro(dialog, &ManagerPinDialog::finished);
    // False also when the screen has gone meanwhile, so callers must test their own pointer before
    // touching members, after a refusal too.
    co_return self&& authorised;
}

// Goes through the connection check, the permission, the completion and the upload of the lines,
// then reports. Each early exit before the completion leaves the take as it was and releases the
// screen if it still exists.
QCoro::Task<void> StockTakeCountScreen::runCompletion(bool withDocument)
{
    QPointer<StockTakeCountScreen> self(this);
    setBusy(true);
    co_await HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(VScreenContext::of(this)));
    if (!self)
        co_return;
    m_online = service<LocalConfigBloc>().isOnline();
    if (!m_online) {
        VToastError::showToast(this, kOfflineText, kOfflineTitle);
        setBusy(false);
        co_return;
    }
    // Asked only once the connection is known to be there, so no manager is called over for a
    // completion that cannot go ahead.
    if (!co_await mayComplete()) {
        if (self)
            setBusy(false);
        co_return;
    }
    if (!self)
        co_return;
    setLoading(true);
    StockTakeBloc& takes = service<StockTakeBloc>();
    // Held by the coroutine itself: the take is still needed after the wait, when the screen and
    // its m_take may be gone.
    const std::shared_ptr<StockTake> take = m_take;
    // The result shows once the take itself is sent; its lines go with the upload pass started
    // below (a line per request would hold this screen for minutes on a big count).
    const StockTakeCompletion outcome = co_await takes.completeStockTake(take, StockTakeLineSending::byUploadPass);
    // Started before the test for the screen, with a context of its own, so the lines are sent
    // even if the cashier has left.
    if (outcome.completedLocally)
        runDetached(runUploadPass(std::make_shared<DetachedScreenContext>()), QStringLiteral("stock take lines"));
    // The one outcome that hands the screen back: the list returns and the cashier can try again.
    // A take that is stored but not sent counts as completed and goes on below.
    if (!outcome.completedLocally) {
        if (!self)
            co_return;
        setLoading(false);
        setBusy(false);
        VToastError::showToast(this,
            QStringLiteral("The stock take could not be stored on this till. Nothing was changed; please try again."),
            QStringLiteral("Stock Take Not Completed"), {.type = VToastType::error});
        co_return;
    }
    QWidget* toastOver = self ? static_cast<QWidget*>(self) : nullptr;
    // An upload pass running beside the completion (the connection check starts one) may have
    // sent the take when the completion's own post could not.
    const bool sent = outcome.sent || take->isUploaded;
    if (toastOver) {
        if (sent)
            VToastError::showSuccessToast(toastOver, QStringLiteral("The counts are now the stock on hand."),
                QStringLiteral("Stock Take Complete"));
        else
            VToastError::showToast(toastOver, notSentText(outcome.failure), QStringLiteral("Stock Take Not Sent"),
                {.autoCloseDuration = std::chrono::milliseconds(10000), .type = VToastType::error});
    }
    if (!self)
        co_return;
    // Looked up again by guid, and it may come back null: then no sheet is made and m_onFinished
    // receives the null.
    const auto completed = takes.takeByGuid(take->guid);
    if (withDocument && completed) {
        const auto lines = takes.linesOf(*completed);
        // A line with no difference recorded or one of exactly 0 does not count, while a
        // difference of -2 does. Without any such line no sheet opens.
        const bool anyDifference = std::any_of(
            lines.begin(), lines.end(), [](const auto& line) { return line->difference && *line->difference != 0.0; });
        // The sheet outlives this screen, which the hub replaces by the take's detail at once.
        if (anyDifference)
            runDetached(
                [](std::shared_ptr<StockTake> sheetOf, std::shared_ptr<ScreenContext> screen) -> QCoro::Task<void> {
                    // The take and the context are parameters, not captures: a coroutine keeps its
                    // parameters in its own frame, while captures would die with the temporary
                    // lambda at its first wait.
                    co_await StockTakeDocuments::viewResultSheet(std::move(sheetOf), std::move(screen));
                }(completed, VScreenContext::of(window())),
                QStringLiteral("stock take sheet"));
    }
    // Comes last because the callback may take this screen away. The busy state and the loading
    // panel stay on, so the finished take cannot be worked on from here.
    if (m_onFinished)
        m_onFinished(completed);
}

void StockTakeCountScreen::printCountSheet()
{
    if (m_busy || !m_take)
        return;
    // Does not set m_busy, so counting can go on while the sheet is prepared.
    runDetached(
        [](std::shared_ptr<StockTake> take, std::shared_ptr<ScreenContext> screen) -> QCoro::Task<void> {
            co_await StockTakeDocuments::viewCountSheet(std::move(take), std::move(screen));
        }(m_take, VScreenContext::of(this)),
        QStringLiteral("stock take count sheet"));
}

// Shared by the back arrow and both Cancel buttons. Without a take it does nothing; the
// constructor has then already arranged for the screen to close.
void StockTakeCountScreen::askToDiscard()
{
    if (m_busy || !m_take)
        return;
    QPointer<StockTakeCountScreen> self(this);
    CustomerConfirmDialog::open(this, QStringLiteral("Discard Stock Take?"),
        QStringLiteral("Are you sure you want to discard this Stock Take? This action cannot be undone."),
        QStringLiteral("Delete"), [self] {
            if (self)
                runDetached(self->runDiscard(), QStringLiteral("stock take discard"));
        });
}

QCoro::Task<void> StockTakeCountScreen::runDiscard()
{
    QPointer<StockTakeCountScreen> self(this);
    // Discarding throws the counts away: the same right as completing, or a manager's PIN.
    setBusy(true);
    const bool allowed = co_await mayComplete();
    if (!self)
        co_return;
    // Must be cleared before discard(), which returns without doing anything while m_busy is set.
    setBusy(false);
    if (allowed)
        discard();
}

void StockTakeCountScreen::discard()
{
    if (!m_take || m_busy)
        return;
    service<StockTakeBloc>().discardStockTake(m_take);
    // With the take let go, the other actions return early should one still be triggered before
    // the screen closes.
    m_take.reset();
    // The last step, as the callback may take this screen away and no member may be used after it.
    if (m_onClose)
        m_onClose();
}
