/*
 * Lists the stored baskets as a paged table under a search text, a status, a user, a customer and
 * a date range, with an explaining panel when nothing matches. The constructor makes only the
 * header; search, results and the final wiring follow in that order, at once or one part per event
 * loop turn. The criteria gather in m_filter, the matches in m_filtered, and showList draws from
 * the latter. A changed criterion starts again at the first page, while changed data keeps the
 * page shown. Nothing is listed before m_built is set, so criteria given earlier are kept and
 * applied by finishBuilding.
 */
#include "screens/history/sales_history_screen.h"

#include "app/app_connection_context.h"
#include "app/main_screen.h"
#include "app/root_routes.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/basket_bloc.h"
#include "blocs/bloc.h"
#include "blocs/service_registry.h"
#include "blocs/status_info.h"
#include "components/v_back_icon.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_date_selection.h"
#include "components/v_dropdown_communities.h"
#include "components/v_dropdown_pickers.h"
#include "components/v_dropdown_plain.h"
#include "components/v_icons.h"
#include "components/v_palette.h"
#include "components/v_record_items.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_table_sales.h"
#include "components/v_textfield.h"
#include "flows/till/list_page.h"
#include "flows/till/sales_history_index.h"
#include "models/community.h"
#include "models/user.h"
#include "screens/history/sale_detail_screen.h"
#include "store/box.h"
#include "store/store.h"
#include "sync/retrieval_utility.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <qcoro/qcorotimer.h>

namespace {

BasketList historyBaskets(const SalesHistoryFilter& filter)
{
    return SalesHistoryIndex::of(service<BasketBloc>()).filter(filter);
}

// Counts every basket in the box, whatever the filters say. A box that cannot be had counts as 0,
// the same as an empty one.
int storedBasketCount()
{
    Box* box = localStore().box(QStringLiteral("basketBox"));
    return box ? box->length() : 0;
}

QColor statusButtonColour(qint64 status)
{
    // 0 is answered before the status lookup, so its button is grey whatever colour the sales
    // table has for that code.
    if (status == 0)
        return VKit::grey();
    return QColor::fromRgba(statusInfoForCode(status, StatusDisplay::salesTable).color);
}

// The filter panel scrolls sideways under a vertical wheel.
class SidewaysScroll : public QScrollArea
{
public:
    using QScrollArea::QScrollArea;

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        // angleDelta().y() is positive when the wheel turns away from the user, so subtracting it
        // moves the panel left: one usual notch of 120 takes the bar from 300 to 180. The scroll
        // bar keeps the value within its range.
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - event->angleDelta().y());
        // Accepting the event keeps it from going on to the parent widget, which could otherwise
        // scroll as well.
        event->accept();
    }
};

// Puts a caption above a filter field. The field is moved under the new box, which then owns it,
// so callers can create it without a parent.
QWidget* labelled(const QString& label, QWidget* field, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* text = new QLabel(label, box);
    text->setFont(VKit::font(13, 600));
    column->addWidget(text);
    field->setParent(box);
    field->setFixedSize(SalesHistoryLayout::filterFieldWidth, 40);
    column->addWidget(field);
    return box;
}

} // namespace

SalesHistoryScreen::SalesHistoryScreen(std::function<void()> onBack, QWidget* parent, Build build)
    : QWidget(parent)
    , m_onBack(std::move(onBack))
{
    setObjectName(QStringLiteral("salesHistoryScreen"));
    const VColorRoles& roles = VPalette::roles();
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, roles.background);
    palette.setColor(QPalette::WindowText, roles.onSurface);
    setPalette(palette);

    // Each keystroke starts this timer again, so the list is filtered once, searchDelayMs after
    // the last one.
    m_debounce.setSingleShot(true);
    m_debounce.setInterval(SalesHistoryLimits::searchDelayMs);
    connect(&m_debounce, &QTimer::timeout, this, &SalesHistoryScreen::filterBaskets);
    // With a zero interval the refresh runs when control is back in the event loop, so a burst of
    // box and bloc signals within one turn costs one refresh.
    m_refresh.setSingleShot(true);
    m_refresh.setInterval(0);
    connect(&m_refresh, &QTimer::timeout, this, &SalesHistoryScreen::refreshKeepingPage);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(25, 20, 25, 20);
    m_column->setSpacing(14);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new VBackIcon([this] { leave(); }, {}, this), 0, Qt::AlignTop);
    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("History"), this);
    title->setFont(VKit::font(24, 700));
    titleBlock->addWidget(title);
    auto* countRow = new QHBoxLayout;
    countRow->setSpacing(6);
    m_loadingSpinner = new VSpinner(14, 2, this);
    countRow->addWidget(m_loadingSpinner);
    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("historyCount"));
    m_count->setFont(VKit::font(13, 500));
    QPalette muted = m_count->palette();
    muted.setColor(QPalette::WindowText, VKit::withAlpha(roles.onSurface, 0.6));
    m_count->setPalette(muted);
    countRow->addWidget(m_count);
    countRow->addStretch(1);
    titleBlock->addLayout(countRow);
    header->addLayout(titleBlock);
    header->addStretch(1);
    m_statusRow = new QHBoxLayout;
    m_statusRow->setSpacing(8);
    header->addLayout(m_statusRow);
    m_column->addLayout(header);
    // What the frame says until the list is shown.
    m_loadingSpinner->setVisible(true);
    m_count->setText(QStringLiteral("Loading Transactions..."));
    // Single shot, because each build step starts the timer again for its successor; a repeating
    // timer would run a step more than once.
    m_nextPart.setSingleShot(true);
    m_nextPart.setInterval(0);

    // The wait belongs to the screen: one closed before it ends starts no download and leaves no
    // sleeping task behind.
    QTimer::singleShot(std::chrono::milliseconds(SalesHistoryLimits::downloadDelayMs), this,
        [this] { runDetached(fetchData(), QStringLiteral("Sales history download")); });
    // Set before any part is built: the build methods read it to decide whether they schedule the
    // next part themselves or leave that to the constructor.
    m_inTurns = build == Build::overTurns;
    if (m_inTurns) {
        // Holds the list's place, so that the frame stands at the top while the rest is made.
        m_listPlace = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding);
        // The layout owns the spacer from here on; m_listPlace marks where the search and the
        // filter panel go in, until buildResults takes it out.
        m_column->addItem(m_listPlace);
        buildNextPart(&SalesHistoryScreen::buildSearchAndStatus);
        return;
    }
    // The order matters: buildStatusArea does nothing before the search field exists, and
    // finishBuilding fills the table, labels and arrows that buildResults makes.
    buildSearchAndStatus();
    buildResults();
    buildStatusArea();
    finishBuilding();
}

// Runs the given part on a later event loop turn, so that painting and input can come in between.
// One timer serves all the parts, so the previous part is disconnected first; otherwise it would
// be built a second time.
void SalesHistoryScreen::buildNextPart(void (SalesHistoryScreen::*part)())
{
    disconnect(&m_nextPart, &QTimer::timeout, this, nullptr);
    connect(&m_nextPart, &QTimer::timeout, this, part);
    m_nextPart.start();
}

void SalesHistoryScreen::buildSearchAndStatus()
{
    VTextField::Options searchOptions;
    searchOptions.hintText = QStringLiteral("Search by Sale ID, Date, Total...");
    searchOptions.prefixIcon = VIcon::search;
    m_search = new VTextField(searchOptions, this);
    m_search->setObjectName(QStringLiteral("historySearch"));
    m_search->setFixedHeight(40);
    // The text goes into the filter at once and only the filtering waits. If a status is chosen in
    // the meantime, that run already uses the new text, and filterBaskets stops the pending timer.
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_filter.search = text;
        m_debounce.start();
    });
    // Inserting at the spacer's index puts the widget before it: with the header at 0 and the
    // spacer at 1, the search lands at 1 and the spacer moves to 2, where the filter panel goes
    // next. Without a spacer, -1 appends.
    m_column->insertWidget(m_listPlace ? m_column->indexOf(m_listPlace) : -1, m_search);

    m_filterPanel = new SidewaysScroll(this);
    m_filterPanel->setFrameShape(QFrame::NoFrame);
    m_filterPanel->setWidgetResizable(true);
    m_filterPanel->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_filterPanel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_filterPanel->setFixedHeight(72);
    m_filterPanel->viewport()->setAutoFillBackground(false);
    m_filterPanel->hide();
    m_column->insertWidget(m_listPlace ? m_column->indexOf(m_listPlace) : -1, m_filterPanel);
    if (!m_inTurns)
        return;
    // In a build over turns the status buttons come with the search; in a build at once the
    // constructor makes them after the results.
    buildStatusArea();
    // Shown now rather than by the layout on the next turn, which makes the next part.
    if (isVisible())
        m_search->show();
    buildNextPart(&SalesHistoryScreen::buildResults);
}

void SalesHistoryScreen::buildResults()
{
    const VColorRoles& roles = VPalette::roles();
    // The count's muted text, for the empty panel's explanation.
    const QPalette muted = m_count->palette();
    m_results = new QStackedWidget(this);
    auto* listPage = new QWidget(m_results);
    auto* listColumn = new QVBoxLayout(listPage);
    listColumn->setContentsMargins(0, 0, 0, 0);
    listColumn->setSpacing(10);
    m_table = new VTableSales(listPage);
    connect(m_table, &VTableSales::basketTapped, this, &SalesHistoryScreen::openDetail);
    listColumn->addWidget(m_table, 1);
    auto* pager = new QHBoxLayout;
    pager->addStretch(1);
    const auto arrows = VButtonIconOptions::plain(roles.onSurface, 22);
    // The arrows ask for the neighbouring page without checking that it exists; setPage passes the
    // number through ListPage::of, and showList enables each arrow only where there is a page to
    // go to.
    m_back = new VButtonIcon(
        VIcon::chevronLeft, [this] { setPage(m_currentPage - 1); }, arrows, listPage);
    m_back->setGreyWhenDisabled(true);
    pager->addWidget(m_back);
    m_pageLabel = new QLabel(listPage);
    m_pageLabel->setFont(VKit::font(14, 500));
    pager->addWidget(m_pageLabel);
    m_forward = new VButtonIcon(
        VIcon::chevronRight, [this] { setPage(m_currentPage + 1); }, arrows, listPage);
    m_forward->setGreyWhenDisabled(true);
    pager->addWidget(m_forward);
    pager->addStretch(1);
    listColumn->addLayout(pager);
    // Grey until the list says where its pages go.
    m_back->setEnabled(false);
    m_forward->setEnabled(false);
    // The order of adding fixes the stack's indexes: 0 is the list and 1 the empty panel. showList
    // and showsEmptyPanel use these numbers directly.
    m_results->addWidget(listPage);

    auto* emptyPage = new QWidget(m_results);
    auto* emptyOuter = new QVBoxLayout(emptyPage);
    emptyOuter->setContentsMargins(0, 0, 0, 0);
    auto* emptyBox = new QWidget(emptyPage);
    emptyBox->setObjectName(QStringLiteral("historyEmpty"));
    emptyBox->setStyleSheet(QStringLiteral("#historyEmpty{background:%1;border-radius:14px;}")
                                .arg(VKit::withAlpha(roles.onSurface, 0.05).name(QColor::HexArgb)));
    auto* emptyColumn = new QVBoxLayout(emptyBox);
    emptyColumn->setContentsMargins(24, 40, 24, 40);
    emptyColumn->setSpacing(8);
    auto* cart = new QLabel(emptyBox);
    cart->setPixmap(VIcons::pixmap(VIcon::cart, VKit::withAlpha(roles.onSurface, 0.35), 56));
    cart->setFixedSize(56, 56);
    cart->setScaledContents(true);
    emptyColumn->addWidget(cart, 0, Qt::AlignHCenter);
    m_emptyTitle = new QLabel(emptyBox);
    m_emptyTitle->setFont(VKit::font(18, 600));
    m_emptyTitle->setAlignment(Qt::AlignCenter);
    emptyColumn->addWidget(m_emptyTitle);
    m_emptyText = new QLabel(emptyBox);
    m_emptyText->setFont(VKit::font(14, 400));
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setWordWrap(true);
    m_emptyText->setPalette(muted);
    emptyColumn->addWidget(m_emptyText);
    emptyOuter->addWidget(emptyBox);
    emptyOuter->addStretch(1);
    m_results->addWidget(emptyPage);
    // removeItem hands the spacer back without deleting it, hence the delete. It goes before the
    // results are added, so that the stack alone takes the remaining height.
    if (m_listPlace) {
        m_column->removeItem(m_listPlace);
        delete m_listPlace;
        m_listPlace = nullptr;
    }
    m_column->addWidget(m_results, 1);
    if (!m_inTurns)
        return;
    // The table and its header are polished and laid out on this turn, empty; the rows come on
    // the next, while the count still says that they load.
    m_results->setCurrentIndex(0);
    if (isVisible())
        m_results->show();
    buildNextPart(&SalesHistoryScreen::finishBuilding);
}

void SalesHistoryScreen::finishBuilding()
{
    // Whatever changes the basket box (a download, a void, a refund) is listed under the filters
    // in force, on the page shown: read when the rows are, so that nothing that came meanwhile
    // is missed.
    connect(&service<BasketBloc>(), &BasketBloc::changed, this, [this] { m_refresh.start(); });
    // Without the box only the bloc's signal refreshes the list.
    if (Box* box = localStore().box(QStringLiteral("basketBox")))
        connect(box, &Box::changed, this, [this] { m_refresh.start(); });
    // Must be set before filterBaskets, which returns at once while it is false.
    m_built = true;
    filterBaskets();
    // With a large store the rows may still be missing here: filterBaskets then only starts the
    // indexing and lists them when the index is built.
    Q_EMIT built();
}

SalesHistoryScreen::~SalesHistoryScreen()
{
    m_debounce.stop();
}

// Cuts the current page out of m_filtered. The end is exclusive: with first 20 and end 25 it
// returns the five baskets at 20 to 24.
BasketList SalesHistoryScreen::pagedBaskets() const
{
    const ListPage page = ListPage::of(int(m_filtered.size()), m_currentPage, SalesHistoryLimits::pageSize);
    return {m_filtered.begin() + page.first, m_filtered.begin() + page.end};
}

QString SalesHistoryScreen::countText() const
{
    return m_count->text();
}

// The label exists only once buildResults has run; until then the text is empty. The getters for
// the empty panel work the same way.
QString SalesHistoryScreen::pageText() const
{
    return m_pageLabel ? m_pageLabel->text() : QString();
}

QString SalesHistoryScreen::emptyTitle() const
{
    return m_emptyTitle ? m_emptyTitle->text() : QString();
}

QString SalesHistoryScreen::emptyText() const
{
    return m_emptyText ? m_emptyText->text() : QString();
}

bool SalesHistoryScreen::showsEmptyPanel() const
{
    return m_results && m_results->currentIndex() == 1;
}

// The row is rebuilt because a button gets its fill and text colour when it is made, so the
// selection can't move on existing buttons.
void SalesHistoryScreen::setStatus(qint64 status)
{
    m_filter.status = status;
    buildStatusArea();
    filterBaskets();
}

void SalesHistoryScreen::setCashier(const QString& guid)
{
    m_filter.cashierGuid = guid;
    filterBaskets();
}

void SalesHistoryScreen::setCustomer(const QString& guid)
{
    m_filter.customerGuid = guid;
    filterBaskets();
}

void SalesHistoryScreen::setDateRange(const QDateTime& start, const QDateTime& end)
{
    m_filter.start = start;
    m_filter.end = end;
    filterBaskets();
}

void SalesHistoryScreen::setShowFilters(bool show)
{
    if (m_showFilters == show)
        return;
    m_showFilters = show;
    // Saved before buildFilterPanel deletes the old field together with its row.
    if (m_dateField)
        m_dateText = m_dateField->text();
    if (!m_filterPanel)
        return;
    if (show)
        buildFilterPanel();
    // Hiding the panel leaves m_filter alone, so the criteria chosen in it stay in force.
    m_filterPanel->setVisible(show);
    // The toggle's label is fixed when the button is made, so the row is rebuilt to change between
    // "Filter" and "Hide Filters".
    buildStatusArea();
}

void SalesHistoryScreen::setPage(int page)
{
    const ListPage clamped = ListPage::of(int(m_filtered.size()), page, SalesHistoryLimits::pageSize);
    // An arrow press that leads to the page already shown ends here, without filling the table
    // again.
    if (clamped.page == m_currentPage)
        return;
    m_currentPage = clamped.page;
    showList();
}

// Tells whether the index can be queried now. On false a build in slices is under way, and
// filterBaskets runs by itself when it ends, so callers simply return.
bool SalesHistoryScreen::salesAreIndexed()
{
    SalesHistoryIndex& index = SalesHistoryIndex::of(service<BasketBloc>());
    if (index.isBuilt())
        return true;
    // A small store is read at once; a year of sales over several turns, so that History opened
    // straight after the PIN never holds the till.
    constexpr int readAtOnce = 2000;
    // 1999 stored baskets are still read at once; 2000 are read in slices.
    if (storedBasketCount() < readAtOnce) {
        index.ensureBuilt();
        return true;
    }
    // Several calls can come while the index is being built, for example from typing and from box
    // changes. The check keeps them to one connection, and so to one filtering at the end.
    if (!m_indexWait)
        m_indexWait = connect(&index, &SalesHistoryIndex::built, this, [this] {
            // Serves one wait only. Clearing the handle as well lets a later wait connect again.
            disconnect(m_indexWait);
            m_indexWait = {};
            filterBaskets();
        });
    index.buildInSlices();
    m_loadingSpinner->setVisible(true);
    m_count->setText(QStringLiteral("Loading Transactions..."));
    return false;
}

void SalesHistoryScreen::filterBaskets()
{
    // This run already covers the text typed so far, so a search still waiting would only repeat
    // it.
    m_debounce.stop();
    // Read when the screen's last part is made.
    if (!m_built || !salesAreIndexed())
        return;
    m_filtered = historyBaskets(m_filter);
    // The old page number says nothing about a new set of matches, so the list starts at the first
    // page.
    m_currentPage = 0;
    showList();
}

void SalesHistoryScreen::refreshKeepingPage()
{
    if (!m_built || !salesAreIndexed())
        return;
    m_filtered = historyBaskets(m_filter);
    // The list may have become shorter than the page shown, so the number goes through
    // ListPage::of against the new size before it is used.
    m_currentPage = ListPage::of(int(m_filtered.size()), m_currentPage, SalesHistoryLimits::pageSize).page;
    showList();
}

// Draws the header count and either the table page or the empty panel from m_filtered,
// m_currentPage and m_isLoading. It reads no baskets anew, so callers update those first.
void SalesHistoryScreen::showList()
{
    if (!m_built)
        return;
    m_loadingSpinner->setVisible(m_isLoading);
    // During the download the message stands in place of the number, while the rows below are
    // still shown and refreshed.
    m_count->setText(m_isLoading ? QStringLiteral("Loading New Transactions...")
                                 : QStringLiteral("Count: %1").arg(m_filtered.size()));
    if (m_filtered.empty()) {
        const int stored = storedBasketCount();
        // The title and the text change at different counts. With nothing stored: "Yet" and the
        // hint to process a first transaction; with one stored: "Yet" and the hint to change the
        // filter; from two on: "Found" and the same filter hint.
        m_emptyTitle->setText(
            stored >= 2 ? QStringLiteral("No Transactions Found") : QStringLiteral("No Transactions Yet"));
        m_emptyText->setText(stored == 0
                ? QStringLiteral("Process your first Transaction, or reload the Till to get the latest data.")
                : QStringLiteral("Try changing your search or filter."));
        m_results->setCurrentIndex(1);
        return;
    }
    const ListPage page = ListPage::of(int(m_filtered.size()), m_currentPage, SalesHistoryLimits::pageSize);
    m_table->setBaskets(pagedBaskets());
    // Pages are counted from 0 inside and from 1 on screen: page 0 of 3 reads "Page 1 of 3".
    m_pageLabel->setText(QStringLiteral("Page %1 of %2").arg(page.page + 1).arg(page.pageCount));
    m_back->setEnabled(page.canGoBack);
    m_forward->setEnabled(page.canGoForward);
    m_results->setCurrentIndex(0);
}

void SalesHistoryScreen::buildStatusArea()
{
    // Made with the search, after the frame.
    if (!m_search)
        return;
    // takeAt returns null once the row is empty, which ends the loop. It hands over the layout
    // item but not the widget in it, so both are disposed of separately. deleteLater keeps the
    // widget alive until control returns to the event loop.
    while (QLayoutItem* item = m_statusRow->takeAt(0)) {
        if (QWidget* widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The old controls are about to be deleted, so no pointer to them may stay behind.
    m_statusButtons.clear();
    m_statusDropdown = nullptr;
    const VColorRoles& roles = VPalette::roles();
    const int width = window() ? window()->width() : this->width();
    // Remembered so that resizeEvent rebuilds the row only when the width crosses the limit. Both
    // measure the window rather than this widget, so they agree.
    m_wideStatus = width >= SalesHistoryLayout::statusButtonsFrom;
    if (m_wideStatus) {
        for (const SalesStatusChoice& choice : salesStatusChoices()) {
            const bool selected = choice.status == m_filter.status;
            const QColor fill = selected ? statusButtonColour(choice.status) : roles.neutralContainer;
            const QColor text = selected ? QColor(Qt::white) : VKit::withAlpha(roles.onSurface, 0.5);
            const qint64 status = choice.status;
            auto* button = new VPrimaryButton(
                [this, status] {
                    // setStatus rebuilds this row and so disposes of the button whose callback is
                    // running. Queuing lets the callback finish first, and with this screen as
                    // context the call is dropped if the screen is destroyed before.
                    QMetaObject::invokeMethod(
                        this, [this, status] { setStatus(status); }, Qt::QueuedConnection);
                },
                fill, text, choice.label, {}, this);
            button->setObjectName(QStringLiteral("statusButton"));
            m_statusRow->addWidget(button);
            m_statusButtons << button;
        }
    } else {
        QList<VDropdownPlainItem> items;
        for (const SalesStatusChoice& choice : salesStatusChoices())
            items << VDropdownPlainItem {choice.label, choice.label};
        // The label is also the item's value, so the choice is turned back into a status by its
        // text. The labels must therefore differ from each other.
        m_statusDropdown = new VDropdownPlain(salesStatusLabel(m_filter.status), items, [this](const QString& label) {
            const qint64 status = salesStatusFromLabel(label);
            QMetaObject::invokeMethod(
                this, [this, status] { setStatus(status); }, Qt::QueuedConnection);
        });
        m_statusDropdown->setParent(this);
        m_statusDropdown->setFixedWidth(200);
        m_statusRow->addWidget(m_statusDropdown);
    }
    m_filterButton = new VSecondaryButton(
        [this] {
            // Queued for the same reason as the status buttons. The flag is read when the call
            // runs, not at the click, so two quick clicks open and close the panel.
            QMetaObject::invokeMethod(
                this, [this] { setShowFilters(!m_showFilters); }, Qt::QueuedConnection);
        },
        m_showFilters ? QStringLiteral("Hide Filters") : QStringLiteral("Filter"), {}, this);
    m_filterButton->setObjectName(QStringLiteral("filterToggle"));
    m_statusRow->addWidget(m_filterButton);
}

void SalesHistoryScreen::buildFilterPanel()
{
    // takeWidget gives up ownership of the old row, so it is deleted here with its fields. On the
    // first showing there is none, and deleting null does nothing.
    delete m_filterPanel->takeWidget();
    auto* row = new QWidget(m_filterPanel);
    row->setAutoFillBackground(false);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(15);

    VDatePickerField::Options dateOptions;
    dateOptions.hintText = QStringLiteral("Select...");
    dateOptions.isRange = true;
    dateOptions.onRangeSelected = [this](const QDateTime& start, const QDateTime& end) { setDateRange(start, end); };
    // Clearing passes two null dates, which replace both ends of the range.
    dateOptions.onClear = [this] { setDateRange({}, {}); };
    m_dateField = new VDatePickerField(dateOptions);
    // The date field keeps its text when the panel is shown again; the pickers start afresh.
    m_dateField->setText(m_dateText);
    layout->addWidget(labelled(QStringLiteral("Choose a Date"), m_dateField, row));

    m_userPicker = new VDropdownUsers(
        QStringLiteral("Select..."),
        []() -> QCoro::Task<QList<VUserItem>> {
            QList<VUserItem> users;
            if (Box* box = localStore().box(QStringLiteral("userBox"))) {
                for (const auto& user : box->valuesAs<User>()) {
                    // Only users marked live and without a valid deletion time are offered.
                    if (user->live == true && !user->deletedAt.isValid())
                        users << vUserItem(*user);
                }
            }
            co_return users;
        },
        [this](const std::optional<QString>& guid) { setCashier(guid.value_or(QString())); }, true, nullptr);
    layout->addWidget(labelled(QStringLiteral("Choose a User"), m_userPicker, row));

    m_customerPicker = new VDropdownCommunities(
        QStringLiteral("Select..."),
        []() -> QCoro::Task<std::vector<std::shared_ptr<Community>>> {
            std::vector<std::shared_ptr<Community>> customers;
            if (Box* box = localStore().box(QStringLiteral("communityBox"))) {
                for (auto& community : box->valuesAs<Community>()) {
                    // A community without a type gets an empty one here, matches neither "0" nor
                    // "2" and is left out.
                    const QString type = community->type.value_or(QString());
                    if ((type == QStringLiteral("0") || type == QStringLiteral("2"))
                        && community->live == QStringLiteral("1"))
                        customers.push_back(std::move(community));
                }
            }
            co_return customers;
        },
        [this](const std::optional<QString>& guid) { setCustomer(guid.value_or(QString())); }, true, nullptr);
    layout->addWidget(labelled(QStringLiteral("Choose a Customer"), m_customerPicker, row));
    layout->addStretch(1);
    m_filterPanel->setWidget(row);
}

void SalesHistoryScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int width = window() ? window()->width() : this->width();
    const int margin = width >= SalesHistoryLayout::wideMarginsFrom ? 25 : 15;
    m_column->setContentsMargins(margin, 20, margin, 20);
    // Rebuilds only when the limit is crossed, in either direction, rather than at every step of a
    // drag.
    if ((width >= SalesHistoryLayout::statusButtonsFrom) != m_wideStatus)
        buildStatusArea();
    // A resize can come between the build steps, before the table exists.
    if (m_table)
        m_table->relayout();
}

// Goes back by the first way there is: the callback given at construction, else the nearest
// TabNavigator among the ancestors, else the current root route.
void SalesHistoryScreen::leave()
{
    if (m_onBack) {
        m_onBack();
        return;
    }
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* navigator = qobject_cast<TabNavigator*>(up)) {
            navigator->maybePop();
            return;
        }
    }
    if (RootRoutes* routes = RootRoutes::current())
        routes->pop();
}

void SalesHistoryScreen::openDetail(std::shared_ptr<Basket> basket)
{
    SaleDetailScreen::open(this, std::move(basket));
}

// Checks the connection, then downloads baskets and tenders one after the other. Rows that arrive
// meanwhile appear through the box's changed signal; the call at the end brings the count back.
QCoro::Task<void> SalesHistoryScreen::fetchData()
{
    // The screen can be closed during any of the waits. The coroutine goes on regardless, so after
    // each co_await the pointer is checked before a member is touched or the next download starts.
    QPointer<SalesHistoryScreen> self(this);
    m_isLoading = true;
    // If the parts aren't built yet this shows nothing, but the flag stays set and the first
    // showList picks it up.
    showList();
    auto screen = VScreenContext::of(this);
    co_await HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(screen));
    if (!self)
        co_return;
    RetrievalUtility utility;
    co_await utility.fetchData(QStringLiteral("basket"), *screen);
    if (!self)
        co_return;
    co_await utility.fetchData(QStringLiteral("tender"), *screen);
    if (!self)
        co_return;
    // Cleared before the refresh, because showList chooses between the loading text and the count
    // by this flag.
    m_isLoading = false;
    refreshKeepingPage();
}
