#include "screens/inventory/stock_take/stock_take_manage_screen.h"

#include "app/app_connection_context.h"
#include "blocs/local_config_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/site_bloc.h"
#include "blocs/stock_take_bloc.h"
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
#include "resources/helper_methods_permissions.h"
#include "resources/utils/detached_task.h"
#include "resources/utils/http_utility.h"
#include "resources/utils/retrieval_utility.h"
#include "screens/auth/slide_up_modal.h"
#include "screens/inventory/stock_take/stock_take_style.h"
#include "screens/inventory/stock_take/stocktake_type_screen.h"
#include "store/store.h"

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
    if (a->updatedAt.isValid() != b->updatedAt.isValid())
        return a->updatedAt.isValid();
    return a->updatedAt > b->updatedAt;
}

} // namespace

VTableStockTakeHistory::VTableStockTakeHistory(
    std::function<void(std::shared_ptr<StockTake>)> onOpen, std::vector<std::shared_ptr<StockTake>> takes, QWidget* parent)
    : QWidget(parent)
    , m_onOpen(std::move(onOpen))
    , m_takes(std::move(takes))
{
    setObjectName(QStringLiteral("stockTakeHistory"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    const int width = window()->width();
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
                const QString date = take->updatedAt.isValid() ? ST::dateText(take->updatedAt) : QStringLiteral("(no date)");
                auto* title = ST::label(QStringLiteral("Stock Take - ") + date, 14, 700, cell);
                title->setObjectName(QStringLiteral("takeTitle"));
                lines->addWidget(title);
                if (!badges) {
                    auto* pills = new QHBoxLayout;
                    pills->addWidget(new VStatusPill(ST::typeLabel(take->type), VKit::grey(), cell));
                    pills->addWidget(new VStatusPill(ST::statusLabel(take->status), ST::statusColor(take->status), cell));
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
    if (row >= 0 && row < int(m_takes.size()) && m_onOpen)
        m_onOpen(m_takes[std::size_t(row)]);
}

StockTakeManageScreen::StockTakeManageScreen(std::function<void()> onMenu, std::function<void()> onCounting,
    std::function<void(std::shared_ptr<StockTake>)> onOpen, QWidget* parent)
    : QWidget(parent)
    , m_onMenu(std::move(onMenu))
    , m_onCounting(std::move(onCounting))
    , m_onOpen(std::move(onOpen))
{
    setObjectName(QStringLiteral("stockTakeManageScreen"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(24, 20, 24, 16);
    m_layout->setSpacing(16);
    m_filterTimer.setSingleShot(true);
    m_filterTimer.setInterval(ST::searchDebounceMs);
    connect(&m_filterTimer, &QTimer::timeout, this, &StockTakeManageScreen::filter);
    rebuildHeader();

    auto* searchRow = new QHBoxLayout;
    m_search = new VTextField({.hintText = QStringLiteral("Search Stock Takes by Date or Location..."), .prefixIcon = VIcon::search}, this);
    m_search->setObjectName(QStringLiteral("takeSearch"));
    m_search->setFixedHeight(40);
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_filterTimer.start(); });
    searchRow->addWidget(m_search, 1);
    auto* toggle = new VSecondaryButton(
        [this] {
            m_filtersShown = !m_filtersShown;
            m_filters->setVisible(m_filtersShown);
            if (auto* button = findChild<VButtonBase*>(QStringLiteral("filterToggle")))
                button->setLabelText(m_filtersShown ? QStringLiteral("Hide Filters") : QStringLiteral("Filter"), VKit::font(14, 600));
        },
        QStringLiteral("Filter"), {}, this);
    toggle->setObjectName(QStringLiteral("filterToggle"));
    searchRow->addWidget(toggle);
    m_layout->addLayout(searchRow);

    m_filters = new QWidget(this);
    auto* filterColumn = new QVBoxLayout(m_filters);
    filterColumn->setContentsMargins(0, 0, 0, 0);
    filterColumn->addWidget(ST::label(QStringLiteral("Choose a Date"), 13, 600, m_filters));
    auto* picker = new VDatePickerField({.hintText = QStringLiteral("Select..."),
                                            .isRange = true,
                                            .onRangeSelected = [this](const QDateTime& start, const QDateTime& end) { setRange(start, end); },
                                            .onClear =
                                                [this] {
                                                    qDebug("Pressed clear");
                                                    setRange({}, {});
                                                }},
        m_filters);
    picker->setFixedWidth(250);
    filterColumn->addWidget(picker);
    m_filters->hide();
    m_layout->addWidget(m_filters);

    m_list = new VListBody([this] { goToPage(m_page - 1); }, [this] { goToPage(m_page + 1); }, this);
    m_layout->addWidget(m_list, 1);
    fill();
}

std::vector<std::shared_ptr<StockTake>> StockTakeManageScreen::filtered(
    const QString& search, const QDateTime& rangeStart, const QDateTime& rangeEnd)
{
    const QString text = search.toLower();
    QHash<QString, QString> siteNames;
    for (const auto& site : localStore().box(QStringLiteral("siteBox"))->valuesAs<Site>())
        siteNames.insert(site->guid.value_or(QString()), site->name.value_or(QString()).toLower());
    std::vector<std::shared_ptr<StockTake>> kept;
    for (auto& take : service<StockTakeBloc>().takes()) {
        if (!text.isEmpty()) {
            const bool byDate = ST::dateText(take->updatedAt).toLower().contains(text);
            const auto site = siteNames.find(take->sguid.value_or(QString()));
            const bool bySite = site != siteNames.end() && site.value().contains(text);
            if (!byDate && !bySite)
                continue;
        }
        if (rangeStart.isValid() && rangeEnd.isValid() && take->updatedAt.isValid()
            && (take->updatedAt < rangeStart || take->updatedAt > rangeEnd))
            continue;
        kept.push_back(std::move(take));
    }
    std::stable_sort(kept.begin(), kept.end(), newerFirst);
    return kept;
}

void StockTakeManageScreen::fill()
{
    m_shown = filtered({}, {}, {});
    rebuildBody();
}

void StockTakeManageScreen::filter()
{
    m_page = 0;
    m_shown = filtered(m_search->text(), m_rangeStart, m_rangeEnd);
    rebuildBody();
}

void StockTakeManageScreen::setRange(const QDateTime& start, const QDateTime& end)
{
    m_rangeStart = start;
    m_rangeEnd = end;
    m_filterTimer.start();
}

QString StockTakeManageScreen::pageText() const
{
    const int pages = int((m_shown.size() + ST::takesPerPage - 1) / ST::takesPerPage);
    return QStringLiteral("Page %1 of %2").arg(m_page + 1).arg(pages);
}

QString StockTakeManageScreen::countText() const
{
    return m_count ? m_count->text() : QString();
}

void StockTakeManageScreen::goToPage(int page)
{
    const int pages = int((m_shown.size() + ST::takesPerPage - 1) / ST::takesPerPage);
    if (page < 0 || page >= pages)
        return;
    m_page = page;
    rebuildBody();
}

void StockTakeManageScreen::rebuildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    const int width = window()->width();
    if (width <= ST::sideMenuMaxWidth) {
        auto* menu = new VBackIcon([this] { if (m_onMenu) m_onMenu(); }, {.iconData = VIcon::menu, .iconSize = 24}, header);
        menu->setObjectName(QStringLiteral("menuIcon"));
        row->addWidget(menu);
        auto* divider = new QFrame(header);
        divider->setFrameShape(QFrame::VLine);
        divider->setFixedHeight(32);
        row->addWidget(divider);
    }
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(ST::label(QStringLiteral("Stock Takes"), 22, 700, header));
    auto* countRow = new QHBoxLayout;
    if (m_loading)
        countRow->addWidget(new VSpinner(14, 2, header));
    m_count = ST::label(m_loading ? QStringLiteral("Loading New Stock Takes...") : QStringLiteral("Count: %1").arg(m_shown.size()),
        13, 400, header, 0.6);
    m_count->setObjectName(QStringLiteral("countText"));
    countRow->addWidget(m_count);
    countRow->addStretch();
    titles->addLayout(countRow);
    row->addLayout(titles, 1);
    const QColor color = m_online ? VKit::accent() : VKit::grey();
    if (width < ST::compactBelow) {
        VButtonIconOptions filled;
        filled.backgroundColor = color;
        filled.iconColor = Qt::white;
        auto* plus = new VButtonIcon(VIcon::plus, [this] { newStockTake(); }, filled, header);
        plus->setObjectName(QStringLiteral("newStockTake"));
        row->addWidget(plus);
    } else {
        VPrimaryButtonOptions options;
        options.icon = VIcon::plus;
        auto* button = new VPrimaryButton([this] { newStockTake(); }, color, Qt::white, QStringLiteral("New Stock Take"), options, header);
        button->setObjectName(QStringLiteral("newStockTake"));
        row->addWidget(button);
    }
    if (m_header) {
        m_layout->replaceWidget(m_header, header);
        m_header->deleteLater();
    } else {
        m_layout->insertWidget(0, header);
    }
    m_header = header;
}

void StockTakeManageScreen::rebuildBody()
{
    rebuildHeader();
    const std::size_t first = std::size_t(m_page) * ST::takesPerPage;
    const std::size_t end = std::min(first + ST::takesPerPage, m_shown.size());
    std::vector<std::shared_ptr<StockTake>> rows;
    if (first < end)
        rows.assign(m_shown.begin() + qsizetype(first), m_shown.begin() + qsizetype(end));
    if (checkPermission(this, QStringLiteral("Allow Viewing Past Stock Takes"))) {
        m_table = new VTableStockTakeHistory(m_onOpen, rows, m_list);
        m_list->setTable(m_table);
    } else {
        m_table = nullptr;
        m_list->setTable(centredMessage(QStringLiteral("Start A New Stock Take"),
            QStringLiteral("Not authorised to view past stock takes."), m_list, QStringLiteral("notAuthorised")));
    }
    m_list->setEmptyPanel(centredMessage(QStringLiteral("No Stock Takes Yet"),
        QStringLiteral("Create your first Stock Take, or reload the Till to get the latest data."), m_list,
        QStringLiteral("noStockTakes")));
    m_list->showEmptyPanel(m_shown.empty());
    m_list->setPager(pageText(), m_page >= 1, (m_page + 1) * ST::takesPerPage < int(m_shown.size()));
}

void StockTakeManageScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (m_refreshStarted)
        return;
    m_refreshStarted = true;
    runDetached(refresh(), QStringLiteral("stock take list refresh"));
}

QCoro::Task<void> StockTakeManageScreen::refresh()
{
    QPointer<StockTakeManageScreen> self(this);
    const bool open = co_await checkConnectionThenPause(this, ST::refreshDelayMs);
    if (!open || !self)
        co_return;
    m_loading = true;
    rebuildHeader();
    {
        RetrievalUtility retrieval;
        auto context = VScreenContext::of(this);
        co_await retrieval.fetchData(QStringLiteral("stocktake"), *context);
    }
    if (!self)
        co_return;
    m_loading = false;
    rebuildHeader();
    co_await QCoro::sleepFor(std::chrono::milliseconds(ST::refillDelayMs));
    if (self && isVisible()) {
        m_shown = filtered({}, {}, {});
        rebuildBody();
    }
}

void StockTakeManageScreen::newStockTake()
{
    runDetached(runNewStockTake(), QStringLiteral("new stock take"));
}

QCoro::Task<void> StockTakeManageScreen::runNewStockTake()
{
    QPointer<StockTakeManageScreen> self(this);
    co_await HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(VScreenContext::of(this)));
    if (!self)
        co_return;
    m_online = service<LocalConfigBloc>().isOnline();
    if (!m_online) {
        VToastError::showToast(this, QStringLiteral("Please connect to the internet to create a stock take."), QStringLiteral("Offline"));
        co_return;
    }
    std::function<void()> counting = m_onCounting;
    auto* modal = new StocktakeTypeScreen([counting] {
        if (counting)
            counting();
    });
    SlideUpModal::open(this, modal, SlideUpModal::Dismiss::byTapOutside);
}
