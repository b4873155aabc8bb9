/*
 * Shows one take read-only: an overview above a paged table of its lines, with a print action. The
 * constructor gives VListScreen a spec of callbacks and then calls open(). The refresh step
 * fetches the take's lines by its guid, loadLines() sorts them into m_lines, and the records
 * callback hands them to the list, whose table callback wraps each page in a
 * VTableStockTakeLinesDetail. Download and display meet only in m_lines, which stays empty until
 * loadLines() has run.
 */
#include "screens/inventory/stock_take/stock_take_detail_screen.h"

#include "backend/detached_task.h"
#include "blocs/permission_checks.h"
#include "blocs/product_bloc.h"
#include "blocs/service_registry.h"
#include "blocs/stock_take_bloc.h"
#include "components/v_screen_context.h"
#include "components/v_table.h"
#include "models/product.h"
#include "screens/inventory/stock_take/stock_take_count_overview.h"
#include "screens/inventory/stock_take/stock_take_documents.h"
#include "screens/inventory/stock_take/stock_take_style.h"
#include "sync/retrieval_utility.h"

#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace ST = StockTakeScreens;

namespace {

// Takes the table's place when a take has no lines. It paints its own card in paintEvent(), and
// the stretches above and below keep the two labels vertically centred.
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
        auto* text
            = ST::label(QStringLiteral("After you count your first product, it'll appear here."), 14, 400, this, 0.6);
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
    // Asks for all lines of the take, not for the rows passed in: the rows can be empty before
    // loadLines() has run although the take has lines, and then an empty table is right, not this
    // card.
    if (!take || service<StockTakeBloc>().linesOf(*take).empty()) {
        layout->addWidget(new EmptyCard(this));
        return;
    }
    // Below this width Product is the only column, and its cell carries the three figures as extra
    // lines of text.
    const bool narrow = window()->width() < ST::compactBelow;
    QList<VTable::Column> columns {{QStringLiteral("Product"), 5}};
    if (!narrow)
        columns += {{QStringLiteral("Expected"), 2}, {QStringLiteral("Actual"), 2}, {QStringLiteral("Difference"), 2}};
    // The cell callback can run after this constructor has returned, so it shares ownership of the
    // rows instead of referring to the parameter.
    auto rows = std::make_shared<std::vector<std::shared_ptr<StockTakeLine>>>(std::move(lines));
    auto* table = new VTable(
        columns, int(rows->size()),
        [rows, narrow](int row, int column, QWidget* cellParent) -> QWidget* {
            const auto& line = (*rows)[std::size_t(row)];
            // A missing quantity counts as 0: expected 5 without an actual gives -5, expected 5
            // with actual 7 gives 2.
            const double difference = line->actual.value_or(0.0) - line->expected.value_or(0.0);
            if (column == 0) {
                QStringList extra;
                if (narrow)
                    extra << QStringLiteral("Expected: %1").arg(ST::quantityText(line->expected))
                          << QStringLiteral("Actual: %1").arg(ST::quantityText(line->actual))
                          << QStringLiteral("Difference: %1").arg(ST::quantityText(difference));
                if (!line->note.value_or(QString()).isEmpty())
                    extra << QStringLiteral("Note: ") + *line->note;
                return ST::productCell(
                    line->productGuid.value_or(QString()), extra.join(QLatin1Char('\n')), cellParent);
            }
            // Column 0 has already returned, so what is left after 1 and 2 is column 3, the
            // difference, which is also set in the heavier weight.
            const double value = column == 1 ? line->expected.value_or(0.0)
                : column == 2                ? line->actual.value_or(0.0)
                                             : difference;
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
    : VListScreen(spec(this, take, std::move(onClose)), std::move(onMenu), parent)
    , m_take(std::move(take))
{
    setObjectName(QStringLiteral("stockTakeDetailScreen"));
    // Figures computed from the lines: a completed take is never rewritten by showing it.
    m_overview = new StockTakeCountOverview(m_take, true, this);
    setAboveSearch(m_overview);
    // Comes last because the spec's callbacks read m_lines and m_overview, which do not exist yet
    // while the base class is being constructed with that spec.
    open();
}

VListSpec StockTakeDetailScreen::spec(
    StockTakeDetailScreen* self, std::shared_ptr<StockTake> take, std::function<void()> onClose)
{
    VListSpec spec;
    spec.title = QStringLiteral("Stock Take");
    spec.header.menuUpTo = ST::sideMenuMaxWidth;
    spec.header.compactBelow = ST::compactBelow;
    spec.back = [onClose = std::move(onClose)] {
        if (onClose)
            onClose();
    };
    spec.showsCount = false;
    spec.pageSize = ST::linesPerPage;
    spec.actions = [self](bool) {
        QList<VHeaderAction> actions;
        // The permission callback and the button's action can both be called later, so they hold a
        // guarded pointer and do nothing once the screen is gone.
        const QPointer<StockTakeDetailScreen> guard(self);
        if (checkPermissionUpdateLive(self, QStringLiteral("Allow Reprint"), [guard] {
                if (guard)
                    guard->refreshActions();
            }))
            actions.append({.label = QStringLiteral("Print"),
                .icon = VIcon::print,
                .style = VHeaderAction::Style::secondary,
                .run =
                    [guard] {
                        if (guard)
                            guard->printSheet();
                    },
                .name = QStringLiteral("print"),
                .compactName = QStringLiteral("print")});
        return actions;
    };
    // No rows until the take's lines are downloaded and read.
    spec.records = [self](const QString&) {
        // Builds a vector of base pointers that share ownership with m_lines; the lines themselves
        // are not copied.
        return std::vector<std::shared_ptr<Record>>(self->m_lines.begin(), self->m_lines.end());
    };
    spec.table = [take](const std::vector<std::shared_ptr<Record>>& page, std::function<void(int)>,
                     QWidget* parent) -> QWidget* {
        std::vector<std::shared_ptr<StockTakeLine>> rows;
        rows.reserve(page.size());
        // The downcast is unchecked and holds because the records callback above supplies nothing
        // but StockTakeLine objects.
        for (const auto& record : page)
            rows.push_back(std::static_pointer_cast<StockTakeLine>(record));
        return new VTableStockTakeLinesDetail(take, std::move(rows), parent);
    };
    // The pager stays under a take without lines; the table shows its own empty box.
    spec.showsEmpty = [] { return false; };
    spec.refresh.start = VListRefresh::Start::afterFirstRead;
    spec.refresh.waitMs = 0;
    spec.refresh.download = {[](QWidget* screen) -> QCoro::Task<void> {
        // The screen can be deleted while the fetch is suspended, so the pointer is tested again
        // before loadLines() is called. A take without a guid skips the fetch and still shows the
        // lines held locally.
        QPointer<StockTakeDetailScreen> detail(static_cast<StockTakeDetailScreen*>(screen));
        if (detail->m_take && detail->m_take->guid) {
            RetrievalUtility retrieval;
            auto context = VScreenContext::of(screen);
            const QStringList parameters {*detail->m_take->guid};
            co_await retrieval.fetchUpsert(QStringLiteral("fetchUpsertStocktakeLines"), *context, parameters);
        }
        if (detail)
            detail->loadLines();
    }};
    // The rows come from m_lines, so the list has to be read again after the download step has
    // filled it.
    spec.refresh.afterDownload = VListRefresh::After::reread;
    return spec;
}

void StockTakeDetailScreen::printSheet()
{
    if (!m_take)
        return;
    // The take and the screen context are passed as parameters, not captured: parameters are kept
    // in the coroutine's frame, while captures would die with the temporary lambda at the end of
    // this statement.
    runDetached(
        [](std::shared_ptr<StockTake> take, std::shared_ptr<ScreenContext> screen) -> QCoro::Task<void> {
            co_await StockTakeDocuments::viewResultSheet(std::move(take), std::move(screen));
        }(m_take, VScreenContext::of(this)),
        QStringLiteral("stock take sheet"));
}

void StockTakeDetailScreen::goToPage(int page)
{
    // Moves one page at a time and stops where the list can go no further, so a page number past
    // either end lands on the last or first page. At most one of the two loops does any work.
    while (pageIndex() < page && canGoForward())
        goForward();
    while (pageIndex() > page && canGoBack())
        goBack();
}

// The take's lines ordered by their product's name in lower case; a line without a named product
// sorts first.
void StockTakeDetailScreen::loadLines()
{
    auto lines = m_take ? service<StockTakeBloc>().linesOf(*m_take) : std::vector<std::shared_ptr<StockTakeLine>> {};
    ProductBloc& products = service<ProductBloc>();
    std::vector<std::pair<QString, std::shared_ptr<StockTakeLine>>> named;
    for (auto& line : lines) {
        const auto product = products.productByGuid(line->productGuid);
        // The line is moved from here, so the product lookup by its guid has to stay in the
        // statement before.
        named.emplace_back(product ? product->name.value_or(QString()).toLower() : QString(), std::move(line));
    }
    // Sorting on the prepared lower-case names puts "apple" before "Zebra". Being stable, it keeps
    // lines with equal names, and all those without a name, in the order linesOf() gave them.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    m_lines.clear();
    for (auto& entry : named)
        m_lines.push_back(std::move(entry.second));
    // Set for a take without lines too, so isLoading() ends in that case as well.
    m_loaded = true;
    m_overview->refresh();
}
