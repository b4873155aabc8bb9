/*
 * Builds a list screen from its spec and keeps table, count, pager and empty panel in step with
 * the listed records. Without a pager in the spec, the screen pages the rows itself: read fills
 * m_shown, rebuildTable makes a new table for page m_page, and refreshFooter updates the rest.
 * With a pager, the model holds the rows and only the footer is refreshed here. The constructor
 * builds the frame, but no table is made until open has run. The opening refresh is a coroutine
 * that starts at most once per screen and ends early if the screen is deleted while it waits.
 */
#include "components/v_list_screen.h"

#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/permission_checks.h"
#include "components/screen_health_check.h"
#include "components/v_date_selection.h"
#include "components/v_list_body.h"
#include "components/v_palette.h"
#include "components/v_screen_context.h"
#include "components/v_textfield.h"
#include "store/record.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <qcoro/qcorotimer.h>

namespace {

// Reads the spec only while it is being built and keeps just the card flag, so later changes to
// the spec do not reach it. The stretches above and below keep the icon and texts in the middle.
class EmptyPanel : public QWidget
{
public:
    EmptyPanel(const VListSpec& spec, QWidget* parent)
        : QWidget(parent)
        , m_card(spec.emptyCard)
    {
        setObjectName(QStringLiteral("emptyPanel"));
        auto* layout = new QVBoxLayout(this);
        layout->addStretch();
        auto* icon = new QLabel(this);
        icon->setPixmap(VIcons::pixmap(spec.emptyIcon, VKit::accent(), 56, 1.6, devicePixelRatioF()));
        icon->setAlignment(Qt::AlignCenter);
        layout->addWidget(icon);
        auto* title = label(spec.emptyTitle, 18, 600, 1.0);
        title->setObjectName(QStringLiteral("emptyTitle"));
        layout->addWidget(title);
        auto* text = label(spec.emptyText, 14, 400, 0.6);
        text->setWordWrap(spec.emptyTextWraps);
        layout->addWidget(text);
        layout->addStretch();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (!m_card)
            return;
        QPainter painter(this);
        const VColorRoles& roles = VPalette::roles();
        VKit::paintCard(painter, rect(), 14, roles.primaryContainer, roles.tertiary);
    }

private:
    QLabel* label(const QString& text, int size, int weight, qreal opacity)
    {
        auto* label = new QLabel(text, this);
        label->setFont(VKit::font(size, weight));
        label->setAlignment(Qt::AlignCenter);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, opacity));
        label->setPalette(palette);
        return label;
    }

    bool m_card;
};

} // namespace

// The spec is moved into m_spec before the body runs, so everything here reads m_spec, never the
// emptied parameter. Parts the spec does not ask for (search field, filter row, date range) stay
// null, and the other methods test for that.
VListScreen::VListScreen(VListSpec spec, std::function<void()> onSideMenu, QWidget* parent)
    : QWidget(parent)
    , m_spec(std::move(spec))
{
    auto* layout = new QVBoxLayout(this);
    m_layout = layout;
    layout->setContentsMargins(m_spec.margins);
    layout->setSpacing(16);
    VScreenHeader::Look look = m_spec.header;
    look.backChevron = look.backChevron || bool(m_spec.back);
    m_header = new VScreenHeader(look, std::move(onSideMenu), m_spec.back, this);
    m_header->setTitle(m_spec.title);
    layout->addWidget(m_header);

    if (!m_spec.searchHint.isEmpty()) {
        m_search = new VTextField({.hintText = m_spec.searchHint, .prefixIcon = VIcon::search}, this);
        m_search->setObjectName(m_spec.searchName);
        if (m_spec.searchHeight > 0)
            m_search->setFixedHeight(m_spec.searchHeight);
        layout->addWidget(m_search);
    }

    if (m_spec.filters.any()) {
        m_filterRow = new QWidget(this);
        m_filterRow->setObjectName(QStringLiteral("filterRow"));
        auto* row = new QHBoxLayout(m_filterRow);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(12);
        if (!m_spec.filters.dateRangeHint.isEmpty()) {
            VDatePickerFieldOptions options;
            options.hintText = m_spec.filters.dateRangeHint;
            options.isRange = true;
            // Both ends are stored before the list is read: read passes on only the search text,
            // so the spec's records function can get the range only through rangeStart and
            // rangeEnd.
            options.onRangeSelected = [this](const QDateTime& start, const QDateTime& end) {
                m_rangeStart = start;
                m_rangeEnd = end;
                applyFilters();
            };
            options.onClear = [this] {
                qCDebug(lcHelpers).noquote() << QStringLiteral("Pressed clear");
                m_rangeStart = QDateTime();
                m_rangeEnd = QDateTime();
                applyFilters();
            };
            m_dateRange = new VDatePickerField(options, m_filterRow);
            m_dateRange->setObjectName(QStringLiteral("dateRangeFilter"));
            m_dateRange->setFixedHeight(40);
            if (m_spec.filters.dateRangeWidth > 0)
                m_dateRange->setFixedWidth(m_spec.filters.dateRangeWidth);
            if (m_spec.filters.dateRangeLabel.isEmpty()) {
                row->addWidget(m_dateRange, 1);
            } else {
                auto* column = new QVBoxLayout;
                column->setSpacing(6);
                auto* label = new QLabel(m_spec.filters.dateRangeLabel, m_filterRow);
                label->setObjectName(QStringLiteral("dateRangeLabel"));
                QFont font = label->font();
                font.setWeight(QFont::DemiBold);
                label->setFont(font);
                column->addWidget(label);
                column->addWidget(m_dateRange);
                // A column with a fixed width takes no share of the spare room. The screen's own
                // fields take it, or, when there are none, the stretch below does, so the date
                // field stays at the start of the row.
                row->addLayout(column, m_spec.filters.dateRangeWidth > 0 ? 0 : 1);
                if (m_spec.filters.dateRangeWidth > 0 && m_spec.filters.fields.empty())
                    row->addStretch(1);
            }
        }
        for (const auto& field : m_spec.filters.fields)
            row->addWidget(field(m_filterRow), 1);
        // Matches m_filtersShown, which starts false; toggleFilters changes the two together.
        m_filterRow->hide();
        layout->addWidget(m_filterRow);
    }

    m_body = new VListBody([this] { goBack(); }, [this] { goForward(); }, this);
    m_body->setEmptyPanel(new EmptyPanel(m_spec, m_body));
    layout->addWidget(m_body, 1);

    // Each start puts the single shot back to its full interval, so a burst of typing gives one
    // reload: at 300 ms, keys at 0, 100 and 200 ms read the list once, at 500 ms.
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(m_spec.searchDebounceMs);
    connect(&m_searchTimer, &QTimer::timeout, this, &VListScreen::reload);
    if (m_search) {
        connect(m_search, &QLineEdit::textChanged, this, [this] {
            // Tested before the timer is started below, since afterwards it would be active on
            // every change and the preparation would never run. The zero timer puts the
            // preparation off until the key has been handled.
            if (m_spec.prepareSearch && !m_searchTimer.isActive())
                QTimer::singleShot(0, this, [this] { m_spec.prepareSearch(); });
            m_searchTimer.start();
        });
        if (m_spec.caretTriggersSearch)
            connect(m_search, &QLineEdit::cursorPositionChanged, this, [this] { m_searchTimer.start(); });
    }
}

VListScreen::~VListScreen() = default;

// A second call does nothing. m_opened is set before any drawing, because rebuildTable makes no
// table without it.
void VListScreen::open()
{
    if (m_opened)
        return;
    m_opened = true;
    const auto start = [this] {
        m_refreshStarted = true;
        runDetached(runRefresh(), m_spec.title + QStringLiteral(" refresh"));
    };
    // A QCoro task runs inside this call up to its first suspension, so clean-up steps that finish
    // without suspending are done before the store is read below.
    if (m_spec.refresh.start == VListRefresh::Start::beforeFirstRead)
        start();
    if (m_spec.pager) {
        if (m_spec.firstRead)
            m_spec.firstRead();
    } else {
        // The null text asks for the opening list, as distinct from a search for an empty text.
        read(QString());
    }
    m_header->setActionSource([this](bool compact) { return headerActions(compact); }, m_spec.menuShown);
    if (m_spec.refresh.start == VListRefresh::Start::afterFirstRead)
        start();
    redraw();
}

// open has to come before the show event that is to start the refresh: a show without m_opened is
// passed over, and open itself does not start a whenShown refresh.
void VListScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A hub builds its lists long before anyone opens their tab: such a refresh (and its health
    // check) waits until the list is first on screen.
    if (!m_opened || m_refreshStarted || m_spec.refresh.start != VListRefresh::Start::whenShown)
        return;
    m_refreshStarted = true;
    runDetached(runRefresh(), m_spec.title + QStringLiteral(" refresh"));
}

QCoro::Task<void> VListScreen::runRefresh()
{
    // The screen can be deleted during any co_await below, so self is checked after each one
    // before a member is touched.
    QPointer<VListScreen> self(this);
    // A copy in the coroutine's own frame: the loops below walk its step lists across suspensions,
    // and m_spec would be destroyed along with the screen.
    const VListRefresh refresh = m_spec.refresh;
    for (const auto& step : refresh.cleanUp) {
        co_await step(this);
        if (!self)
            co_return;
    }
    // What the clean-up removed (records without a name) leaves the list.
    if (!refresh.cleanUp.empty() && refresh.rereadAfterCleanUp)
        reload();
    if (refresh.healthCheck)
        co_await refresh.healthCheck(this);
    else
        co_await screenHealthCheck(this);
    if (!self)
        co_return;
    const std::chrono::milliseconds wait(refresh.waitMs);
    co_await QCoro::sleepFor(wait);
    if (!self)
        co_return;
    // Set only after the wait, so until then the header shows the count and not the loading text.
    // It is cleared before the final redraw or reread, so that this draws the count again.
    m_loading = true;
    redraw();
    for (const auto& step : refresh.download) {
        co_await step(this);
        if (!self)
            co_return;
    }
    m_loading = false;
    if (refresh.afterDownload == VListRefresh::After::reread)
        reread();
    else
        redraw();
    if (refresh.refillMs <= 0)
        co_return;
    const std::chrono::milliseconds refill(refresh.refillMs);
    co_await QCoro::sleepFor(refill);
    if (self)
        reread();
}

// The label depends on m_filtersShown, so whoever changes that flag has to refresh the header's
// actions, as toggleFilters does. The filter action comes first, then the spec's own.
QList<VHeaderAction> VListScreen::headerActions(bool compact)
{
    QList<VHeaderAction> actions;
    if (m_spec.filters.any()) {
        VHeaderAction filter;
        filter.label = m_filtersShown ? QStringLiteral("Hide Filters") : QStringLiteral("Filter");
        filter.icon = VIcon::layers;
        filter.style = VHeaderAction::Style::secondary;
        // The header may hold the action for longer than the screen lives, so the pointer is
        // checked when it runs.
        filter.run = [self = QPointer(this)] {
            if (self)
                self->toggleFilters();
        };
        filter.name = QStringLiteral("filterButton");
        filter.menuValue = 100;
        actions.append(filter);
    }
    if (m_spec.actions)
        actions.append(m_spec.actions(compact));
    return actions;
}

QString VListScreen::searchText() const
{
    return m_search ? m_search->text() : QString();
}

QString VListScreen::countText() const
{
    return m_header->statusText();
}

bool VListScreen::isCompact() const
{
    return m_header->isCompact();
}

QStringList VListScreen::offeredActions() const
{
    return m_header->offeredActions();
}

bool VListScreen::isEmptyCardShown() const
{
    return m_body->isEmptyPanelShown();
}

// Rounds up: 101 rows at 50 a page give (101 + 49) / 50 = 3 pages. No rows give 0, which
// minPageCount may raise. The page size must be above 0, as it is the divisor.
int VListScreen::pageCount() const
{
    const int pages = int((m_shown.size() + std::size_t(m_spec.pageSize) - 1) / std::size_t(m_spec.pageSize));
    return std::max(pages, m_spec.minPageCount);
}

bool VListScreen::canGoBack() const
{
    return m_spec.pager ? m_spec.pager->canGoBack() : m_page >= 1;
}

bool VListScreen::canGoForward() const
{
    if (m_spec.pager)
        return m_spec.pager->canGoForward();
    // True when rows remain after the current page: of 100 rows at 50 a page, page 0 gives 50 <
    // 100 and can move on, while page 1 gives 100 < 100 and cannot.
    return std::size_t(m_page + 1) * std::size_t(m_spec.pageSize) < m_shown.size();
}

// Checks canGoBack itself, so a call that does not come from a disabled arrow cannot take m_page
// below 0. With a pager the model changes its own rows and only the footer needs refreshing.
void VListScreen::goBack()
{
    if (!canGoBack())
        return;
    if (m_spec.pager) {
        m_spec.pager->goBack();
        refreshFooter();
        return;
    }
    --m_page;
    rebuildTable();
}

void VListScreen::goForward()
{
    if (!canGoForward())
        return;
    if (m_spec.pager) {
        m_spec.pager->goForward();
        refreshFooter();
        return;
    }
    ++m_page;
    rebuildTable();
}

QString VListScreen::pageText() const
{
    if (m_spec.pager)
        return m_spec.pager->pageText();
    // m_page counts from 0, the text from 1. An empty list reads "Page 1 of 0" unless minPageCount
    // is at least 1.
    return QStringLiteral("Page %1 of %2").arg(m_page + 1).arg(pageCount());
}

std::vector<std::shared_ptr<Record>> VListScreen::page() const
{
    const std::size_t first = std::size_t(m_page) * std::size_t(m_spec.pageSize);
    const std::size_t end = std::min(first + std::size_t(m_spec.pageSize), m_shown.size());
    // Keeps a page past the end from forming a reversed range. With 120 rows at 50 a page, page 2
    // covers 100 to 120, while page 3 would start at 150 and gives no rows.
    if (first >= end)
        return {};
    return {m_shown.begin() + qsizetype(first), m_shown.begin() + qsizetype(end)};
}

// The row counts within the current page. The copied page keeps the record alive even if onOpen
// causes the list to be read again. With a pager m_shown stays empty, so the tap ends at the range
// check.
void VListScreen::tapRow(int row)
{
    const auto rows = page();
    if (row < 0 || row >= int(rows.size()))
        return;
    if (m_spec.mayOpen && !m_spec.mayOpen())
        return;
    if (m_spec.onOpen)
        m_spec.onOpen(rows[std::size_t(row)]);
}

void VListScreen::setTable(QWidget* table)
{
    m_tableWidget = table;
    m_body->setTable(table);
}

// The position is looked up from the header at each call, so the content lands directly below it
// whether or not there is a search field. Null only removes what was there.
void VListScreen::setAboveSearch(QWidget* content)
{
    if (m_aboveSearch) {
        m_layout->removeWidget(m_aboveSearch);
        m_aboveSearch->deleteLater();
    }
    m_aboveSearch = content;
    if (content)
        m_layout->insertWidget(m_layout->indexOf(m_header) + 1, content);
}

void VListScreen::showInPlaceOfList(QWidget* panel)
{
    if (m_inPlaceOfList) {
        m_layout->removeWidget(m_inPlaceOfList);
        m_inPlaceOfList->hide();
        m_inPlaceOfList->deleteLater();
    }
    m_inPlaceOfList = panel;
    const bool listed = !panel;
    if (m_search)
        m_search->setVisible(listed);
    // The row returns only if the filters were open, so a panel coming and going leaves the
    // person's choice as it was.
    if (m_filterRow)
        m_filterRow->setVisible(listed && m_filtersShown);
    m_body->setVisible(listed);
    if (panel) {
        // Takes the body's place in the layout with the same stretch, so the panel fills the room
        // the hidden list leaves.
        m_layout->insertWidget(m_layout->indexOf(m_body), panel, 1);
        panel->show();
    }
}

QWidget* VListScreen::backButton() const
{
    // Found by its object name within the header, so the name here must match the one the header
    // gives its arrow.
    return m_spec.back ? m_header->findChild<QWidget*>(QStringLiteral("backIcon")) : nullptr;
}

void VListScreen::read(const QString& query)
{
    if (m_spec.records)
        m_shown = m_spec.records(query);
}

void VListScreen::clampPage()
{
    // A list that shrinks from 120 rows to 60 at 50 a page has 2 pages, so page index 2 becomes 1.
    // With no pages at all, the inner max keeps the upper bound at 0, as std::clamp needs a bound
    // that is not below the lower one.
    m_page = std::clamp(m_page, 0, std::max(0, pageCount() - 1));
}

void VListScreen::reload()
{
    // Run now, the pending debounce has nothing left to do.
    m_searchTimer.stop();
    // A search is never the null text: that one stands for the opening list.
    QString query = searchText();
    if (query.isNull())
        query = QLatin1String("");
    if (m_spec.pager) {
        if (m_spec.filter)
            m_spec.filter(query);
        refreshFooter();
        return;
    }
    m_page = 0;
    // A screen with neither a search field nor filters has nothing to narrow by, so it gets the
    // opening list again.
    read(m_search || m_spec.filters.any() ? query : QString());
    rebuildTable();
}

void VListScreen::reread()
{
    if (m_spec.pager) {
        if (m_spec.filter)
            m_spec.filter(searchText());
        refreshFooter();
        return;
    }
    // The opening list stays the opening list until a search or a filter has run.
    const bool searched = (m_search && !m_search->text().isNull()) || m_rangeStart.isValid();
    QString query = searched ? searchText() : QString();
    if (searched && query.isNull())
        query = QLatin1String("");
    read(query);
    // Comes after the read, since the page limit depends on the new number of rows, and before the
    // table is built from that page.
    clampPage();
    rebuildTable();
}

// Unless the spec asks for a read at each redraw, m_shown is left alone: records changed in place
// show their new values, but records added to the store wait for a reload or reread.
void VListScreen::redraw()
{
    if (m_spec.readsOnEveryRedraw && !m_spec.pager) {
        read(QString());
        clampPage();
    }
    if (m_spec.pager)
        refreshFooter();
    else
        rebuildTable();
}

void VListScreen::refreshActions()
{
    m_header->refreshActions();
}

// Hiding the row does not clear the filters, and a stored date range still applies. While a panel
// stands in place of the list only the flag changes, and the row follows once the panel is gone.
void VListScreen::toggleFilters()
{
    if (!m_filterRow)
        return;
    m_filtersShown = !m_filtersShown;
    m_filterRow->setVisible(m_filtersShown && !m_inPlaceOfList);
    m_header->refreshActions();
}

void VListScreen::applyFilters()
{
    reload();
}

// Makes a whole new table each time, and the body deletes the old one. Before open, or with a
// pager, only the footer is updated.
void VListScreen::rebuildTable()
{
    if (!m_opened || m_spec.pager) {
        refreshFooter();
        return;
    }
    const auto rows = page();
    const int width = window()->width();
    // The width of the whole window, not of this widget, is remembered, and resizeEvent compares
    // against the same measure.
    m_tableWidth = width;
    // tapRow looks the row up in the page current at the time of the tap, so the table has to be
    // rebuilt after each change to m_shown or m_page, or a tap could open another record.
    const auto onTap = [self = QPointer(this)](int row) {
        if (self)
            self->tapRow(row);
    };
    QWidget* table = nullptr;
    if (m_spec.table) {
        table = m_spec.table(rows, onTap, this);
    } else {
        table = new VTable(
            m_spec.columns(width), int(rows.size()),
            [this, rows, width](int row, int column, QWidget* parent) -> QWidget* {
                return m_spec.cell(rows[std::size_t(row)], column, width, parent);
            },
            onTap, this);
        table->setObjectName(QStringLiteral("listTable"));
    }
    m_tableWidget = table;
    m_body->setTable(table);
    refreshFooter();
}

void VListScreen::refreshFooter()
{
    const int count = m_spec.pager ? m_spec.pager->count() : int(m_shown.size());
    if (m_spec.showsCount)
        m_header->setStatus(m_loading ? m_spec.loadingText : QStringLiteral("Count: %1").arg(count), m_loading);
    else
        m_header->setStatus(QString(), m_loading);
    // Without showsEmpty the count alone decides, so a search that finds nothing brings up the
    // empty panel too, as does a list still loading its first rows.
    m_body->showEmptyPanel(m_spec.showsEmpty ? m_spec.showsEmpty() : count == 0);
    m_body->setPager(pageText(), canGoBack(), canGoForward());
}

void VListScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_header->relayout();
    // The rebuild waits for the event loop so that the table is not replaced in the middle of a
    // resize. Several resizes may queue several calls; the first rebuild updates m_tableWidth, so
    // the later ones find the width unchanged and do nothing.
    if (!m_spec.pager && m_spec.tableFollowsWidth && window()->width() != m_tableWidth)
        QTimer::singleShot(0, this, [this] {
            if (window()->width() != m_tableWidth)
                rebuildTable();
        });
}
