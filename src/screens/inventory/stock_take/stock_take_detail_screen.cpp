#include "screens/inventory/stock_take/stock_take_detail_screen.h"

#include "app/app_connection_context.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/stock_take_bloc.h"
#include "components/v_back_icon.h"
#include "components/v_button_secondary.h"
#include "components/v_list_body.h"
#include "components/v_screen_context.h"
#include "components/v_spinner.h"
#include "components/v_table.h"
#include "models/product.h"
#include "resources/helper_methods_permissions.h"
#include "resources/utils/detached_task.h"
#include "resources/utils/http_utility.h"
#include "resources/utils/retrieval_utility.h"
#include "screens/inventory/stock_take/stock_take_count_overview.h"
#include "screens/inventory/stock_take/stock_take_documents.h"
#include "screens/inventory/stock_take/stock_take_style.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace ST = StockTakeScreens;

namespace {

class EmptyCard : public QWidget
{
public:
    explicit EmptyCard(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("noProductsCounted"));
        auto* layout = new QVBoxLayout(this);
        layout->addStretch();
        auto* title = ST::label(QStringLiteral("No Products Counted"), 18, 600, this);
        title->setAlignment(Qt::AlignCenter);
        layout->addWidget(title);
        auto* text = ST::label(QStringLiteral("After you count your first product, it'll appear here."), 14, 400, this, 0.6);
        text->setAlignment(Qt::AlignCenter);
        layout->addWidget(text);
        layout->addStretch();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        VKit::paintCard(painter, rect(), 14, VPalette::roles().primaryContainer, VPalette::roles().tertiary);
    }
};

} // namespace

VTableStockTakeLinesDetail::VTableStockTakeLinesDetail(
    std::shared_ptr<StockTake> take, std::vector<std::shared_ptr<StockTakeLine>> lines, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("stockTakeLinesDetail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (!take || service<StockTakeBloc>().linesOf(*take).empty()) {
        layout->addWidget(new EmptyCard(this));
        return;
    }
    const bool narrow = window()->width() < ST::compactBelow;
    QList<VTable::Column> columns {{QStringLiteral("Product"), 5}};
    if (!narrow)
        columns += {{QStringLiteral("Expected"), 2}, {QStringLiteral("Actual"), 2}, {QStringLiteral("Difference"), 2}};
    auto rows = std::make_shared<std::vector<std::shared_ptr<StockTakeLine>>>(std::move(lines));
    auto* table = new VTable(
        columns, int(rows->size()),
        [rows, narrow](int row, int column, QWidget* cellParent) -> QWidget* {
            const auto& line = (*rows)[std::size_t(row)];
            const double difference = line->actual.value_or(0.0) - line->expected.value_or(0.0);
            if (column == 0) {
                QStringList extra;
                if (narrow)
                    extra << QStringLiteral("Expected: %1").arg(ST::quantityText(line->expected))
                          << QStringLiteral("Actual: %1").arg(ST::quantityText(line->actual))
                          << QStringLiteral("Difference: %1").arg(ST::quantityText(difference));
                if (!line->note.value_or(QString()).isEmpty())
                    extra << QStringLiteral("Note: ") + *line->note;
                return ST::productCell(line->productGuid.value_or(QString()), extra.join(QLatin1Char('\n')), cellParent);
            }
            const double value = column == 1 ? line->expected.value_or(0.0) : column == 2 ? line->actual.value_or(0.0) : difference;
            auto* label = ST::label(ST::quantityText(value), 14, column == 3 ? 600 : 400, cellParent);
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            return label;
        },
        [](int) {}, this);
    table->setObjectName(QStringLiteral("detailTable"));
    layout->addWidget(table);
}

StockTakeDetailScreen::StockTakeDetailScreen(
    std::shared_ptr<StockTake> take, std::function<void()> onMenu, std::function<void()> onClose, QWidget* parent)
    : QWidget(parent)
    , m_take(std::move(take))
    , m_onMenu(std::move(onMenu))
    , m_onClose(std::move(onClose))
{
    setObjectName(QStringLiteral("stockTakeDetailScreen"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(24, 20, 24, 16);
    m_layout->setSpacing(16);
    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    if (window()->width() <= ST::sideMenuMaxWidth) {
        auto* menu = new VBackIcon([this] { if (m_onMenu) m_onMenu(); }, {.iconData = VIcon::menu, .iconSize = 24}, this);
        menu->setObjectName(QStringLiteral("menuIcon"));
        header->addWidget(menu);
        auto* divider = new QFrame(this);
        divider->setFrameShape(QFrame::VLine);
        divider->setFixedHeight(32);
        header->addWidget(divider);
    }
    auto* back = new VBackIcon([this] { if (m_onClose) m_onClose(); }, {}, this);
    back->setObjectName(QStringLiteral("backChevron"));
    header->addWidget(back);
    header->addWidget(ST::label(QStringLiteral("Stock Take"), 22, 700, this));
    m_spinner = new VSpinner(16, 2, this);
    m_spinner->hide();
    header->addWidget(m_spinner);
    header->addStretch();
    if (checkPermissionUpdateLive(this, QStringLiteral("Allow Reprint"), [] {})) {
        VSecondaryButtonOptions options;
        options.icon = VIcon::print;
        auto* print = new VSecondaryButton([this] { printSheet(); }, QStringLiteral("Print"), options, this);
        print->setObjectName(QStringLiteral("print"));
        print->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        header->addWidget(print);
    }
    m_layout->addLayout(header);
    // Figures computed from the lines: a completed take is never rewritten by showing it.
    m_overview = new StockTakeCountOverview(m_take, true, this);
    m_layout->addWidget(m_overview);
    m_list = new VListBody([this] { goToPage(m_page - 1); }, [this] { goToPage(m_page + 1); }, this);
    m_layout->addWidget(m_list, 1);
    rebuildBody();
    runDetached(load(), QStringLiteral("stock take detail"));
}

void StockTakeDetailScreen::printSheet()
{
    if (!m_take)
        return;
    runDetached([](std::shared_ptr<StockTake> take, std::shared_ptr<ScreenContext> screen) -> QCoro::Task<void> {
        co_await StockTakeDocuments::viewResultSheet(std::move(take), std::move(screen));
    }(m_take, VScreenContext::of(this)),
        QStringLiteral("stock take sheet"));
}

QString StockTakeDetailScreen::pageText() const
{
    return QStringLiteral("Page %1 of %2").arg(m_page + 1).arg((m_lines.size() + ST::linesPerPage - 1) / ST::linesPerPage);
}

void StockTakeDetailScreen::goToPage(int page)
{
    if (page < 0 || page * ST::linesPerPage >= int(m_lines.size()))
        return;
    m_page = page;
    rebuildBody();
}

QCoro::Task<void> StockTakeDetailScreen::load()
{
    QPointer<StockTakeDetailScreen> self(this);
    co_await HttpUtility::checkConnection(std::make_shared<AppConnectionContext>(VScreenContext::of(this)));
    if (!self)
        co_return;
    m_loading = true;
    m_spinner->show();
    if (m_take && m_take->guid) {
        RetrievalUtility retrieval;
        auto context = VScreenContext::of(this);
        const QStringList parameters {*m_take->guid};
        co_await retrieval.fetchUpsert(QStringLiteral("fetchUpsertStocktakeLines"), *context, parameters);
        if (!self)
            co_return;
    }
    auto lines = m_take ? service<StockTakeBloc>().linesOf(*m_take) : std::vector<std::shared_ptr<StockTakeLine>> {};
    ProductBloc& products = service<ProductBloc>();
    std::vector<std::pair<QString, std::shared_ptr<StockTakeLine>>> named;
    for (auto& line : lines) {
        const auto product = products.productByGuid(line->productGuid);
        named.emplace_back(product ? product->name.value_or(QString()).toLower() : QString(), std::move(line));
    }
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_lines.clear();
    for (auto& entry : named)
        m_lines.push_back(std::move(entry.second));
    m_loading = false;
    m_spinner->hide();
    m_overview->refresh();
    rebuildBody();
}

void StockTakeDetailScreen::rebuildBody()
{
    const std::size_t first = std::size_t(m_page) * ST::linesPerPage;
    const std::size_t end = std::min(first + ST::linesPerPage, m_lines.size());
    std::vector<std::shared_ptr<StockTakeLine>> rows;
    if (first < end)
        rows.assign(m_lines.begin() + qsizetype(first), m_lines.begin() + qsizetype(end));
    m_list->setTable(new VTableStockTakeLinesDetail(m_take, rows, m_list));
    m_list->setPager(pageText(), m_page >= 1, (m_page + 1) * ST::linesPerPage < int(m_lines.size()));
}
