#include "screens/inventory/stock_take/stock_take_count_screen.h"

#include "app/app_connection_context.h"
#include "blocs/local_config_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/stock_take_bloc.h"
#include "components/manager_pin_dialog.h"
#include "components/v_back_icon.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_list_body.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_textfield.h"
#include "components/v_toast_error.h"
#include "models/supplier_order.h"
#include "models/tender.h"
#include "resources/helper_methods_permissions.h"
#include "resources/utils/detached_task.h"
#include "resources/utils/http_utility.h"
#include "resources/utils/retrieval_utility.h"
#include "screens/customers/customer_confirm_dialog.h"
#include "screens/inventory/stock_take/stock_take_count_overview.h"
#include "screens/inventory/stock_take/stock_take_documents.h"
#include "screens/inventory/stock_take/stock_take_style.h"
#include "screens/inventory/stock_take/v_table_stock_take_lines.h"
#include "store/store.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <qcoro/qcorosignal.h>

namespace ST = StockTakeScreens;

namespace {

const QString kOfflineTitle = QStringLiteral("Offline");
const QString kOfflineText = QStringLiteral("Please connect to the internet to create a stock take.");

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

template<class T> bool anyUpdatedAfter(const QString& boxName, const QDateTime& since)
{
    Box* box = localStore().box(boxName);
    if (!box || !since.isValid())
        return false;
    bool moved = false;
    box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
        if (moved)
            return;
        if (const auto* typed = dynamic_cast<const T*>(record.get()); typed && typed->updatedAt.isValid())
            moved = typed->updatedAt > since;
    });
    return moved;
}

} // namespace

StockTakeCountScreen::StockTakeCountScreen(std::function<void()> onMenu, std::function<void()> onClose,
    std::function<void(std::shared_ptr<StockTake>)> onFinished, QWidget* parent)
    : QWidget(parent)
    , m_onMenu(std::move(onMenu))
    , m_onClose(std::move(onClose))
    , m_onFinished(std::move(onFinished))
{
    setObjectName(QStringLiteral("stockTakeCountScreen"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(24, 20, 24, 16);
    m_layout->setSpacing(14);
    m_take = service<StockTakeBloc>().takeInProgress();
    if (!m_take) {
        QPointer<StockTakeCountScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            VToastError::showToast(self, QStringLiteral("Cannot find current stocktake. Please try again."),
                QStringLiteral("An error occurred"));
            if (self->m_onClose)
                self->m_onClose();
        });
    }
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(ST::searchDebounceMs);
    connect(&m_searchTimer, &QTimer::timeout, this, &StockTakeCountScreen::runSearch);
    rebuild();
    QTimer::singleShot(ST::initialLoadMs, this, [this] {
        loadInitialData();
        runSearch();
    });
}

StockTakeCountScreen::~StockTakeCountScreen() = default;

void StockTakeCountScreen::loadInitialData()
{
    m_all = m_take ? service<StockTakeBloc>().linesOf(*m_take) : std::vector<std::shared_ptr<StockTakeLine>> {};
    // Prepared once per load: each search is then a pass over memory.
    m_lineSearch = std::make_unique<StockTakeLineSearch>(m_all);
    m_loaded = true;
}

void StockTakeCountScreen::runSearch()
{
    m_searchTimer.stop();
    if (!m_lineSearch)
        m_lineSearch = std::make_unique<StockTakeLineSearch>(m_all);
    m_shown = m_lineSearch->find(m_search ? m_search->text() : QString());
    m_page = 0;
    showPage();
}

int StockTakeCountScreen::pageCount() const
{
    return int((m_shown.size() + ST::linesPerPage - 1) / ST::linesPerPage);
}

QString StockTakeCountScreen::pageText() const
{
    return QStringLiteral("Page %1 of %2").arg(m_page + 1).arg(pageCount());
}

bool StockTakeCountScreen::isBannerShown() const
{
    return m_banner && !m_banner->isHidden();
}

VButtonBase* StockTakeCountScreen::action(const QString& name) const
{
    for (const auto& button : m_actions) {
        if (button && button->objectName() == name)
            return button;
    }
    return nullptr;
}

void StockTakeCountScreen::goToPage(int page)
{
    if (page < 0 || page >= std::max(1, pageCount()) || page == m_page)
        return;
    m_page = page;
    showPage();
}

void StockTakeCountScreen::_goToPageForLine(const QString& lineGuid)
{
    for (std::size_t i = 0; i < m_shown.size(); ++i) {
        if (m_shown[i]->guid == lineGuid) {
            goToPage(int(i) / ST::linesPerPage);
            return;
        }
    }
}

void StockTakeCountScreen::showPage()
{
    if (!m_list || !m_table)
        return;
    const std::size_t first = std::size_t(m_page) * ST::linesPerPage;
    const std::size_t end = std::min(first + ST::linesPerPage, m_shown.size());
    std::vector<std::shared_ptr<StockTakeLine>> lines;
    if (first < end)
        lines.assign(m_shown.begin() + qsizetype(first), m_shown.begin() + qsizetype(end));
    m_table->setLines(std::move(lines));
    // Before the lines are loaded the table stands in; an empty search shows its panel.
    m_list->showEmptyPanel(m_loaded && m_shown.empty());
    m_list->setPager(pageText(), m_page >= 1, (m_page + 1) * ST::linesPerPage < int(m_shown.size()));
}

bool StockTakeCountScreen::stockMoved() const
{
    if (!m_take)
        return false;
    return anyUpdatedAfter<Tender>(QStringLiteral("tenderBox"), m_take->createdAt)
        || anyUpdatedAfter<SupplierOrder>(QStringLiteral("supplierOrderBox"), m_take->createdAt);
}

void StockTakeCountScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int wide = window()->width() >= ST::wideActionsFrom ? 1 : 0;
    if (wide != m_builtWide)
        rebuildHeader();
}

void StockTakeCountScreen::rebuildHeader()
{
    const int windowWidth = window()->width();
    m_builtWide = windowWidth >= ST::wideActionsFrom ? 1 : 0;
    QWidget* header = new QWidget(this);
    header->setObjectName(QStringLiteral("countHeader"));
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_actions.clear();
    if (windowWidth <= ST::sideMenuMaxWidth) {
        auto* menu = new VBackIcon([this] { if (m_onMenu) m_onMenu(); }, {.iconData = VIcon::menu, .iconSize = 24}, header);
        menu->setObjectName(QStringLiteral("menuIcon"));
        row->addWidget(menu);
        auto* divider = new QFrame(header);
        divider->setFrameShape(QFrame::VLine);
        divider->setFixedHeight(32);
        divider->setStyleSheet(QStringLiteral("color: %1;").arg(VPalette::roles().tertiary.name()));
        row->addWidget(divider);
    }
    auto* back = new VBackIcon([this] { askToDiscard(); }, {}, header);
    back->setObjectName(QStringLiteral("backChevron"));
    m_actions.append(back);
    row->addWidget(back);
    row->addWidget(ST::label(QStringLiteral("Stock Take"), 22, 700, header));
    row->addStretch();
    const QColor completeColor = m_online ? VKit::accent() : VKit::grey();
    if (m_builtWide) {
        VSecondaryButtonOptions plain;
        plain.icon = VIcon::fileText;
        auto* sheet = new VSecondaryButton([this] { printCountSheet(); }, QStringLiteral("Count Sheet"), plain, header);
        sheet->setObjectName(QStringLiteral("countSheet"));
        m_actions.append(sheet);
        row->addWidget(sheet);
        VSecondaryButtonOptions refreshOptions;
        refreshOptions.icon = VIcon::refresh;
        auto* refreshButton
            = new VSecondaryButton([this] { refresh(RefreshKind::online); }, QStringLiteral("Refresh"), refreshOptions, header);
        refreshButton->setObjectName(QStringLiteral("refresh"));
        m_actions.append(refreshButton);
        row->addWidget(refreshButton);
        VSecondaryButtonOptions cancelOptions;
        cancelOptions.foregroundColor = QColor(0xE5, 0x39, 0x35);
        cancelOptions.backgroundColor = QColor(0xE5, 0x39, 0x35, 0x1A);
        auto* cancel = new VSecondaryButton([this] { askToDiscard(); }, QStringLiteral("Cancel"), cancelOptions, header);
        cancel->setObjectName(QStringLiteral("cancel"));
        m_actions.append(cancel);
        row->addWidget(cancel);
        VPrimaryButtonOptions completeOptions;
        completeOptions.icon = VIcon::check;
        auto* complete = new VPrimaryButton(
            [this] { this->complete(true); }, completeColor, Qt::white, QStringLiteral("Complete"), completeOptions, header);
        complete->setObjectName(QStringLiteral("complete"));
        m_actions.append(complete);
        row->addWidget(complete);
    } else {
        auto* refreshIcon = new VButtonIcon(VIcon::refresh, [this] { refresh(RefreshKind::quick); },
            VButtonIconOptions::plain(VKit::accent(), 20), header);
        refreshIcon->setObjectName(QStringLiteral("refreshIcon"));
        m_actions.append(refreshIcon);
        row->addWidget(refreshIcon);
        auto* close = new VButtonIcon(VIcon::close, [this] { askToDiscard(); },
            VButtonIconOptions::plain(QColor(0xE5, 0x39, 0x35), 20), header);
        close->setObjectName(QStringLiteral("closeIcon"));
        m_actions.append(close);
        row->addWidget(close);
        VButtonIconOptions filled;
        filled.backgroundColor = completeColor;
        filled.iconColor = Qt::white;
        auto* tick = new VButtonIcon(VIcon::check, [this] { complete(false); }, filled, header);
        tick->setObjectName(QStringLiteral("completeIcon"));
        m_actions.append(tick);
        row->addWidget(tick);
    }
    if (m_header) {
        m_layout->replaceWidget(m_header, header);
        m_header->deleteLater();
    } else {
        m_layout->insertWidget(0, header);
    }
    m_header = header;

    // The banner: stock moved after the expected quantities were taken.
    auto* banner = new TintedPanel(VKit::withAlpha(ST::deepOrange(), 0.1), VKit::withAlpha(ST::deepOrange(), 0.4), this);
    banner->setObjectName(QStringLiteral("movedStockBanner"));
    QBoxLayout* bannerRow = m_builtWide ? static_cast<QBoxLayout*>(new QHBoxLayout(banner)) : new QVBoxLayout(banner);
    bannerRow->setContentsMargins(16, 12, 16, 12);
    bannerRow->setSpacing(12);
    auto* icon = new QLabel(banner);
    icon->setPixmap(VIcons::pixmap(VIcon::warning, ST::orange(), 24, 2.0, devicePixelRatioF()));
    bannerRow->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->addWidget(ST::label(QStringLiteral("Product quantities have changed since this Stock Take started"), 14, 600, banner));
    texts->addWidget(ST::label(QStringLiteral("Refresh the Stock Take to adjust expected quantities."), 13, 400, banner, 0.7));
    bannerRow->addLayout(texts, 1);
    auto* bannerRefresh
        = new VPrimaryButton([this] { refresh(RefreshKind::local); }, ST::deepOrange(), Qt::white, QStringLiteral("Refresh"), {}, banner);
    bannerRefresh->setObjectName(QStringLiteral("bannerRefresh"));
    m_actions.append(bannerRefresh);
    bannerRow->addWidget(bannerRefresh, 0, m_builtWide ? Qt::AlignVCenter : Qt::AlignLeft);
    banner->setVisible(stockMoved());
    if (m_banner) {
        m_layout->replaceWidget(m_banner, banner);
        m_banner->deleteLater();
    } else {
        m_layout->insertWidget(1, banner);
    }
    m_banner = banner;
    setBusy(m_busy);
}

void StockTakeCountScreen::rebuild()
{
    rebuildHeader();
    QWidget* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    const QString searchText = m_search ? m_search->text() : QString();
    m_overview = nullptr;
    m_search = nullptr;
    m_table = nullptr;
    m_list = nullptr;
    if (m_loading) {
        column->addWidget(messagePanel(QStringLiteral("Loading Stock Take..."), QStringLiteral("This may take a few minutes."), body, true), 1);
    } else if (m_take) {
        m_overview = new StockTakeCountOverview(m_take, false, body);
        column->addWidget(m_overview);
        m_search = new VTextField({.hintText = QStringLiteral("Search by Name, SKU, Category, Brand, Tag, or Barcode..."),
                                      .prefixIcon = VIcon::search},
            body);
        m_search->setObjectName(QStringLiteral("lineSearch"));
        m_search->setFixedHeight(40);
        m_search->setText(searchText);
        connect(m_search, &QLineEdit::textChanged, this, [this] { m_searchTimer.start(); });
        column->addWidget(m_search);
        m_list = new VListBody([this] { goToPage(m_page - 1); }, [this] { goToPage(m_page + 1); }, body);
        m_list->setEmptyPanel(messagePanel(QStringLiteral("Product not in Stock Take"),
            QStringLiteral("Try refine your search and try again."), m_list, false));
        m_table = new VTableStockTakeLines(m_take, {}, [this](const QString& guid) { _goToPageForLine(guid); }, m_list);
        m_list->setTable(m_table);
        column->addWidget(m_list, 1);
    }
    if (m_body) {
        m_layout->replaceWidget(m_body, body);
        m_body->deleteLater();
    } else {
        m_layout->addWidget(body, 1);
    }
    m_body = body;
    showPage();
    if (m_table)
        QTimer::singleShot(0, m_table, [table = QPointer<VTableStockTakeLines>(m_table)] {
            if (table)
                table->takeScanFocus();
        });
}

void StockTakeCountScreen::setBusy(bool busy)
{
    m_busy = busy;
    for (const auto& button : m_actions) {
        if (button)
            button->setEnabled(!busy);
    }
    if (m_search)
        m_search->setEnabled(!busy);
}

void StockTakeCountScreen::refresh(RefreshKind kind)
{
    if (m_busy || !m_take)
        return;
    runDetached(runRefresh(kind), QStringLiteral("stock take refresh"));
}

void StockTakeCountScreen::complete(bool withDocument)
{
    if (m_busy || !m_take)
        return;
    runDetached(runCompletion(withDocument), QStringLiteral("stock take completion"));
}

QCoro::Task<void> StockTakeCountScreen::runRefresh(RefreshKind kind)
{
    QPointer<StockTakeCountScreen> self(this);
    setBusy(true);
    if (kind == RefreshKind::online) {
        co_await HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(VScreenContext::of(this)));
        if (!self)
            co_return;
        m_online = service<LocalConfigBloc>().isOnline();
        if (!m_online) {
            VToastError::showToast(this, kOfflineText, kOfflineTitle);
            setBusy(false);
            rebuildHeader();
            co_return;
        }
    }
    m_loading = true;
    rebuild();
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
    loadInitialData();
    m_loading = false;
    m_busy = false;
    rebuild();
    runSearch();
}

QCoro::Task<bool> StockTakeCountScreen::mayComplete()
{
    // Completing overwrites the stock on hand: the permission, or a manager there to authorise it.
    if (checkPermission(this, QStringLiteral("Allow Stock Takes")))
        co_return true;
    QPointer<StockTakeCountScreen> self(this);
    auto* dialog = new ManagerPinDialog(window());
    dialog->open();
    const bool authorised = co_await qCoro(dialog, &ManagerPinDialog::finished);
    co_return self && authorised;
}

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
        rebuildHeader();
        co_return;
    }
    if (!co_await mayComplete()) {
        if (self)
            setBusy(false);
        co_return;
    }
    if (!self)
        co_return;
    m_loading = true;
    rebuild();
    StockTakeBloc& takes = service<StockTakeBloc>();
    const std::shared_ptr<StockTake> take = m_take;
    const StockTakeCompletion outcome = co_await takes.completeStockTake(take);
    if (!outcome.completedLocally) {
        if (!self)
            co_return;
        m_loading = false;
        m_busy = false;
        rebuild();
        VToastError::showToast(this,
            QStringLiteral("The stock take could not be stored on this till: %1. Nothing was changed; please try again.")
                .arg(outcome.error),
            QStringLiteral("Stock Take Not Completed"), {.type = VToastType::error});
        co_return;
    }
    QWidget* toastOver = self ? static_cast<QWidget*>(self) : nullptr;
    if (toastOver) {
        if (outcome.sent)
            VToastError::showSuccessToast(toastOver, QStringLiteral("The counts are now the stock on hand."),
                QStringLiteral("Stock Take Complete"));
        else
            VToastError::showToast(toastOver,
                QStringLiteral("The stock take is complete on this till, but the backend has not received it yet. It "
                               "will be sent with the next upload (Pending Uploads)."),
                QStringLiteral("Stock Take Not Sent"), {.autoCloseDuration = std::chrono::milliseconds(10000), .type = VToastType::error});
    }
    if (!self)
        co_return;
    m_loading = false;
    const auto completed = takes.takeByGuid(take->guid);
    if (withDocument && completed) {
        const auto lines = takes.linesOf(*completed);
        const bool anyDifference = std::any_of(lines.begin(), lines.end(),
            [](const auto& line) { return line->difference && *line->difference != 0.0; });
        // The sheet outlives this screen, which the hub replaces by the take's detail at once.
        if (anyDifference)
            runDetached([](std::shared_ptr<StockTake> sheetOf, std::shared_ptr<ScreenContext> screen) -> QCoro::Task<void> {
                co_await StockTakeDocuments::viewResultSheet(std::move(sheetOf), std::move(screen));
            }(completed, VScreenContext::of(window())),
                QStringLiteral("stock take sheet"));
    }
    if (m_onFinished)
        m_onFinished(completed);
}

void StockTakeCountScreen::printCountSheet()
{
    if (m_busy || !m_take)
        return;
    runDetached([](std::shared_ptr<StockTake> take, std::shared_ptr<ScreenContext> screen) -> QCoro::Task<void> {
        co_await StockTakeDocuments::viewCountSheet(std::move(take), std::move(screen));
    }(m_take, VScreenContext::of(this)),
        QStringLiteral("stock take count sheet"));
}

void StockTakeCountScreen::askToDiscard()
{
    if (m_busy || !m_take)
        return;
    QPointer<StockTakeCountScreen> self(this);
    CustomerConfirmDialog::open(this, QStringLiteral("Discard Stock Take?"),
        QStringLiteral("Are you sure you want to discard this Stock Take? This action cannot be undone."),
        QStringLiteral("Delete"), [self] {
            if (self)
                self->discard();
        });
}

void StockTakeCountScreen::discard()
{
    if (!m_take || m_busy)
        return;
    service<StockTakeBloc>().discardStockTake(m_take);
    m_take.reset();
    if (m_onClose)
        m_onClose();
}
