/*
 * Lists past takes with a search and a date range, and starts a new one. The constructor completes
 * stockTakeListSpec() with the callbacks that need the screen, then calls open(). Rows flow from
 * StockTakeBloc through filtered() to the list, which passes each page to the table callback; a
 * tap travels back as a take, then as a row number, then as a record to onOpen. Starting a take
 * first checks the connection, and the result is kept in m_online, which also decides how the
 * button looks.
 */
#include "screens/inventory/stock_take/stock_take_manage_screen.h"

#include "app/app_connection_context.h"
#include "backend/detached_task.h"
#include "backend/http_utility.h"
#include "blocs/local_config_bloc.h"
#include "blocs/permission_checks.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/stock_take_bloc.h"
#include "components/slide_up_modal.h"
#include "components/v_back_icon.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_date_selection.h"
#include "components/v_list_body.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_status_pill.h"
#include "components/v_table.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "models/site.h"
#include "screens/inventory/stock_take/stock_take_style.h"
#include "screens/inventory/stock_take/stocktake_type_screen.h"
#include "store/store.h"
#include "sync/retrieval_utility.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

namespace ST = StockTakeScreens;

namespace {

class Card : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        VKit::paintCard(painter, rect(), 14, VPalette::roles().primaryContainer, VPalette::roles().tertiary);
    }
};

// Returns a card that fills the table's place with an icon, a heading and a wrapped line of text,
// centred by the stretches at both ends. The parent owns it, and the name is what it can be found
// by.
QWidget* centredMessage(const QString& title, const QString& text, QWidget* parent, const QString& name)
{
    auto* panel = new Card(parent);
    panel->setObjectName(name);
    auto* layout = new QVBoxLayout(panel);
    layout->addStretch();
    auto* icon = new QLabel(panel);
    icon->setPixmap(VIcons::pixmap(VIcon::fileText, VKit::accent(), 48, 1.6, panel->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);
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

// Newest first; a take without a date (only a downloaded one can lack it) goes last.
bool newerFirst(const std::shared_ptr<StockTake>& a, const std::shared_ptr<StockTake>& b)
{
    // If just one of the two has a date, that one goes first whatever the date is. Only when both
    // or neither have one does the comparison below decide.
    if (a->updatedAt.isValid() != b->updatedAt.isValid())
        return a->updatedAt.isValid();
    return a->updatedAt > b->updatedAt;
}

} // namespace

VTableStockTakeHistory::VTableStockTakeHistory(std::function<void(std::shared_ptr<StockTake>)> onOpen,
    std::vector<std::shared_ptr<StockTake>> takes, QWidget* parent)
    : QWidget(parent)
    , m_onOpen(std::move(onOpen))
    , m_takes(std::move(takes))
{
    setObjectName(QStringLiteral("stockTakeHistory"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const int width = window()->width();
    // The column numbers used in the cells rely on the figures never being shown without the
    // badges: Expected is column 3 and Actual column 4 only because Status and Type take 1 and 2.
    const bool badges = width >= ST::historyTypeColumnsFrom;
    const bool figures = width >= ST::historyFiguresFrom;
    QList<VTable::Column> columns {{QStringLiteral("Stock Take"), 4}};
    if (badges)
        columns += {{QStringLiteral("Status"), 2}, {QStringLiteral("Type"), 2}};
    if (figures)
        columns += {{QStringLiteral("Expected"), 2}, {QStringLiteral("Actual"), 2}};
    auto* table = new VTable(
        columns, int(m_takes.size()),
        [this, badges, figures](int row, int column, QWidget* cellParent) -> QWidget* {
            const auto& take = m_takes[std::size_t(row)];
            if (column == 0) {
                auto* cell = new QWidget(cellParent);
                auto* lines = new QVBoxLayout(cell);
                lines->setContentsMargins(0, 6, 0, 6);
                lines->setSpacing(4);
                const QString date
                    = take->updatedAt.isValid() ? ST::dateText(take->updatedAt) : QStringLiteral("(no date)");
                auto* title = ST::label(QStringLiteral("Stock Take - ") + date, 14, 700, cell);
                title->setObjectName(QStringLiteral("takeTitle"));
                lines->addWidget(title);
                // What has no column of its own moves into the first cell: type and status as
                // pills here, the two quantities as a line of small text below.
                if (!badges) {
                    auto* pills = new QHBoxLayout;
                    pills->addWidget(new VStatusPill(ST::typeLabel(take->type), VKit::grey(), cell));
                    pills->addWidget(
                        new VStatusPill(ST::statusLabel(take->status), ST::statusColor(take->status), cell));
                    pills->addStretch();
                    lines->addLayout(pills);
                }
                if (!figures)
                    lines->addWidget(ST::label(QStringLiteral("Expected: %1   Actual: %2")
                                                   .arg(ST::twoDecimals(take->expected), ST::twoDecimals(take->actual)),
                        12, 400, cell, 0.65));
                return cell;
            }
            if (badges && column == 1)
                return new VStatusPill(ST::statusLabel(take->status), ST::statusColor(take->status), cellParent);
            if (badges && column == 2)
                return new VStatusPill(ST::typeLabel(take->type), VKit::grey(), cellParent);
            // Only the figure columns get this far, so anything other than column 3 is Actual.
            auto* value = ST::label(ST::twoDecimals(column == 3 ? take->expected : take->actual), 14, 500, cellParent);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return value;
        },
        [this](int row) { tapRow(row); }, this);
    table->setObjectName(QStringLiteral("historyTable"));
    layout->addWidget(table);
}

void VTableStockTakeHistory::tapRow(int row)
{
    // A row outside the list or a missing handler makes the tap do nothing.
    if (row >= 0 && row < int(m_takes.size()) && m_onOpen)
        m_onOpen(m_takes[std::size_t(row)]);
}

namespace {

// Holds the settings that do not depend on the screen object; the records and actions callbacks
// are added by the StockTakeManageScreen constructor.
VListSpec stockTakeListSpec(std::function<void(std::shared_ptr<StockTake>)> onOpen)
{
    VListSpec spec;
    spec.title = QStringLiteral("Stock Takes");
    spec.loadingText = QStringLiteral("Loading New Stock Takes...");
    spec.searchHint = QStringLiteral("Search Stock Takes by Date or Location...");
    spec.searchName = QStringLiteral("takeSearch");
    spec.searchDebounceMs = ST::searchDebounceMs;
    spec.emptyTitle = QStringLiteral("No Stock Takes Yet");
    spec.emptyText = QStringLiteral("Create your first Stock Take, or reload the Till to get the latest data.");
    spec.emptyIcon = VIcon::fileText;
    spec.header.menuUpTo = ST::sideMenuMaxWidth;
    spec.header.compactBelow = ST::compactBelow;
    spec.pageSize = ST::takesPerPage;
    // The list deals in plain Records. The unchecked cast back holds because the screen's records
    // callback supplies only StockTake objects.
    spec.onOpen = [onOpen = std::move(onOpen)](std::shared_ptr<Record> record) {
        if (onOpen)
            onOpen(std::static_pointer_cast<StockTake>(record));
    };
    spec.table = [](const std::vector<std::shared_ptr<Record>>& page, std::function<void(int)> onTap,
                     QWidget* parent) -> QWidget* {
        // The permission is checked each time a table is built. Without it the message card is
        // returned in the table's place, so no past take is shown and historyTable() gives null.
        if (!checkPermission(parent, QStringLiteral("Allow Viewing Past Stock Takes")))
            return centredMessage(QStringLiteral("Start A New Stock Take"),
                QStringLiteral("Not authorised to view past stock takes."), parent, QStringLiteral("notAuthorised"));
        std::vector<std::shared_ptr<StockTake>> takes;
        takes.reserve(page.size());
        for (const auto& record : page)
            takes.push_back(std::static_pointer_cast<StockTake>(record));
        // The table reports the take that was tapped while the list expects a row number of the
        // page, so the take is looked up again by pointer. A tap on the third row gives takes[2],
        // is found at index 2 and calls onTap(2).
        return new VTableStockTakeHistory(
            [takes, onTap](std::shared_ptr<StockTake> take) {
                const auto found = std::find(takes.begin(), takes.end(), take);
                if (found != takes.end())
                    onTap(int(found - takes.begin()));
            },
            takes, parent);
    };
    spec.filters.dateRangeHint = QStringLiteral("Select...");
    spec.filters.dateRangeLabel = QStringLiteral("Choose a Date");
    spec.filters.dateRangeWidth = ST::dateRangeWidth;
    spec.refresh.start = VListRefresh::Start::whenShown;
    spec.refresh.waitMs = ST::refreshDelayMs;
    spec.refresh.download = {[](QWidget* screen) -> QCoro::Task<void> {
        RetrievalUtility retrieval;
        // Kept in a local variable because the fetch is given a reference to the context, which
        // has to last until the await is over. The screen itself is not used after that point.
        auto context = VScreenContext::of(screen);
        co_await retrieval.fetchData(QStringLiteral("stocktake"), *context);
    }};
    spec.refresh.afterDownload = VListRefresh::After::reread;
    spec.refresh.refillMs = ST::refillDelayMs;
    return spec;
}

} // namespace

StockTakeManageScreen::StockTakeManageScreen(std::function<void()> onMenu, std::function<void()> onCounting,
    std::function<void(std::shared_ptr<StockTake>)> onOpen, QWidget* parent)
    : VListScreen(
        [&] {
            // This lambda runs before the base class and the members are constructed. It may store
            // this in callbacks, but must not read any member or call the screen itself.
            VListSpec spec = stockTakeListSpec(std::move(onOpen));
            // The query comes from the list, and the date range is read at the moment of the call,
            // so each reading uses the range chosen then.
            spec.records = [this](const QString& query) {
                std::vector<std::shared_ptr<Record>> records;
                for (auto& take : filtered(query, rangeStart(), rangeEnd()))
                    records.push_back(std::move(take));
                return records;
            };
            // "New Stock Take" is always tappable; grey while the till was last found offline.
            spec.actions = [this](bool) {
                // Built anew on each call, so the style follows m_online as it is at that time;
                // refreshActions() is what brings a change to the header.
                VHeaderAction create {.label = QStringLiteral("New Stock Take"),
                    .icon = VIcon::plus,
                    .style = m_online ? VHeaderAction::Style::primary : VHeaderAction::Style::secondary,
                    .run =
                        [self = QPointer(this)] {
                            if (self)
                                self->newStockTake();
                        },
                    .name = QStringLiteral("newStockTake"),
                    .compactName = QStringLiteral("newStockTake")};
                return QList<VHeaderAction> {create};
            };
            return spec;
        }(),
        std::move(onMenu), parent)
    , m_onCounting(std::move(onCounting))
{
    setObjectName(QStringLiteral("stockTakeManageScreen"));
    // Has to follow the construction of the members, since the callbacks in the spec use them.
    open();
}

std::vector<std::shared_ptr<StockTake>> StockTakeManageScreen::takesShown() const
{
    std::vector<std::shared_ptr<StockTake>> takes;
    for (const auto& record : shown())
        takes.push_back(std::static_pointer_cast<StockTake>(record));
    return takes;
}

// Null whenever the list's current widget is something other than the history table, such as the
// card shown without permission, so callers have to test it.
VTableStockTakeHistory* StockTakeManageScreen::historyTable() const
{
    return qobject_cast<VTableStockTakeHistory*>(tableWidget());
}

std::vector<std::shared_ptr<StockTake>> StockTakeManageScreen::filtered(
    const QString& search, const QDateTime& rangeStart, const QDateTime& rangeEnd)
{
    const QString text = search.toLower();
    // Site names by guid, already in lower case, collected once per call so that each take needs
    // only a lookup instead of a walk through all sites.
    QHash<QString, QString> siteNames;
    for (const auto& site : localStore().box(QStringLiteral("siteBox"))->valuesAs<Site>())
        siteNames.insert(site->guid.value_or(QString()), site->name.value_or(QString()).toLower());
    std::vector<std::shared_ptr<StockTake>> kept;
    for (auto& take : service<StockTakeBloc>().takes()) {
        // A take stays if the text occurs in its displayed date or in its site's name; either is
        // enough. An empty search skips the test, and a take whose site is unknown can match by
        // date only.
        if (!text.isEmpty()) {
            const bool byDate = ST::dateText(take->updatedAt).toLower().contains(text);
            const auto site = siteNames.find(take->sguid.value_or(QString()));
            const bool bySite = site != siteNames.end() && site.value().contains(text);
            if (!byDate && !bySite)
                continue;
        }
        // The range applies only when both ends are set, and both ends are included. A take
        // without a date cannot be placed in it and is kept, whatever range is chosen.
        if (rangeStart.isValid() && rangeEnd.isValid() && take->updatedAt.isValid()
            && (take->updatedAt < rangeStart || take->updatedAt > rangeEnd))
            continue;
        kept.push_back(std::move(take));
    }
    // Stable, so takes with the same time keep the order in which takes() returned them.
    std::stable_sort(kept.begin(), kept.end(), newerFirst);
    return kept;
}

void StockTakeManageScreen::newStockTake()
{
    runDetached(runNewStockTake(), QStringLiteral("new stock take"));
}

QCoro::Task<void> StockTakeManageScreen::runNewStockTake()
{
    QPointer<StockTakeManageScreen> self(this);
    // The check can outlast the screen, hence the guarded pointer taken before it and tested after
    // it. Its outcome is not returned here but read from LocalConfigBloc below.
    co_await HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(VScreenContext::of(this)));
    if (!self)
        co_return;
    m_online = service<LocalConfigBloc>().isOnline();
    // Done before the offline exit, so that the button changes its style in both cases: to
    // secondary when offline and back to primary once a later attempt finds a connection.
    refreshActions();
    if (!m_online) {
        VToastError::showToast(
            this, QStringLiteral("Please connect to the internet to create a stock take."), QStringLiteral("Offline"));
        co_return;
    }
    // The modal's callback owns a copy of the handler instead of reaching for the member, and
    // still calls it only while this screen exists.
    std::function<void()> counting = m_onCounting;
    auto* modal = new StocktakeTypeScreen([counting, self] {
        if (self && counting)
            counting();
    });
    SlideUpModal::open(this, modal, SlideUpModal::Dismiss::byTapOutside);
}
