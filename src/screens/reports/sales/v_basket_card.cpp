/*
 * Builds the widgets for sales: a lines table, a one-row totals table, a card that frames one
 * sale, and a list that stacks such cards. The table cells come from closures that read raw
 * pointers into a parsed JSON reply, so each closure also carries the shared `owner` that keeps
 * the reply alive. The list raises a target count page by page and builds cards up to it, the
 * first part inside the call and the rest from a zero-interval timer. Its counters keep the order
 * m_next <= m_target <= m_count.
 */
#include "screens/reports/sales/v_basket_card.h"

#include "components/v_palette.h"
#include "flows/reports/report_values.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/report_table.h"
#include "screens/reports/v_report_panels.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace json = boost::json;
namespace rv = report_values;
namespace RS = ReportScreens;

namespace {

// Gives a reference that stays valid for the rest of the program, so an element of the reply that
// is not an object can be shown as one without members.
const json::object& basketEmptyObject()
{
    static const json::object none;
    return none;
}

// The fallback covers a missing member and an explicit JSON null. An empty string is a present
// value and does not trigger it.
QString basketOrDefault(const json::value* value, const QString& fallback)
{
    return value && !value->is_null() ? rv::plain(value) : fallback;
}

// Stricter than basketOrDefault(): text that is empty or reads "null" counts as absent too.
// rv::plain() runs before the pointer is tested, so it has to accept a null pointer.
bool basketIsShown(const json::value* value)
{
    const QString text = rv::plain(value);
    return value && !text.isEmpty() && text != QLatin1String("null");
}

// Vertical centring is added to the caller's alignment, so callers pass the horizontal part alone.
QLabel* basketLabel(const QString& text, QWidget* parent, int weight = 400, Qt::Alignment alignment = Qt::AlignLeft)
{
    auto* shown = new QLabel(text, parent);
    shown->setFont(VKit::font(13, weight));
    shown->setAlignment(alignment | Qt::AlignVCenter);
    return shown;
}

} // namespace

// Both pointers may be null: no `lines` gives no line rows, and null or empty `lineTotals` gives
// no Total row. With 3 lines and filled totals the model gets 4 rows, 0 to 2 reading the lines and
// 3 reading the totals.
VReportTable* makeSalesAuditTable(std::shared_ptr<const void> owner, const json::array* lines,
    const json::object* lineTotals, int rowHeight, QWidget* parent, int rowCap)
{
    // The position of a heading is the column number the cell function switches on, so a column
    // moved or inserted here has to move there as well.
    const QList<ReportColumn> columns {{QStringLiteral("SKU"), 110, false}, {QStringLiteral("Product"), 0, false},
        {QStringLiteral("Qty"), 80}, {QStringLiteral("Cost"), 90}, {QStringLiteral("Sell Excl"), 90},
        {QStringLiteral("VAT"), 80}, {QStringLiteral("Sell"), 90}, {QStringLiteral("GP Amount"), 90},
        {QStringLiteral("GP %"), 80}};
    const int lineRows = lines ? int(lines->size()) : 0;
    const bool withTotal = lineTotals && !lineTotals->empty();
    // `owner` is captured though the body does not read it: that copy keeps the JSON behind the
    // two raw pointers alive as long as the closure exists.
    auto cells = [owner, lines, lineTotals, lineRows](int row, int column) -> ReportCell {
        const bool isTotal = row >= lineRows;
        const json::value* rowValue = isTotal ? nullptr : &(*lines)[std::size_t(row)];
        // `*lineTotals` needs no null check, because a row past the lines exists only when
        // `withTotal` was true. Each branch yields a reference, so no object is copied per cell.
        const json::object& figures
            = isTotal ? *lineTotals : (rowValue->is_object() ? rowValue->get_object() : basketEmptyObject());
        switch (column) {
        case 0:
            return {isTotal ? QStringLiteral("Total") : rv::text(figures, "sku"), isTotal};
        case 1: {
            if (isTotal)
                return {QString(), true};
            QString text = rv::text(figures, "product_name", QStringLiteral("Unknown Product"));
            const json::value* discount = rv::member(figures, "discount");
            // The discount and the note each add a line of text to the product's cell, so a row
            // with both needs more height than a plain one.
            if (!rv::isZero(discount))
                text += QStringLiteral("\nDisc. %1%").arg(basketOrDefault(discount, QStringLiteral("0.00")));
            if (const json::value* note = rv::member(figures, "line_note"); basketIsShown(note))
                text += QStringLiteral("\nNote: ") + rv::plain(note);
            return {text, false};
        }
        case 2:
            return {basketOrDefault(rv::member(figures, "qty"), QStringLiteral("0.0")), isTotal};
        case 8:
            return {
                basketOrDefault(rv::member(figures, "gp_percent"), QStringLiteral("0.0")) + QLatin1Char('%'), isTotal};
        default: {
            // Columns 3 to 7 land here, so the index runs from 0 (`cost`) to 4 (`gp_amount`). The
            // cases above take the other columns and keep it in range.
            static const char* const keys[] = {"cost", "sell_excl", "vat", "sell", "gp_amount"};
            return {rv::money(rv::member(figures, keys[column - 3])), isTotal};
        }
        }
    };
    // Rows are at least 55 high: a `rowHeight` of 44 becomes 55, while 60 stays 60. The estimate
    // in buildPlanned() uses the same floor, so the two have to change together.
    auto* table = new VReportTable(
        new ReportTableModel(columns, lineRows + (withTotal ? 1 : 0), cells), std::max(rowHeight, 55), parent, rowCap);
    table->setObjectName(QStringLiteral("salesAuditTable"));
    return table;
}

VReportSplitTable* makeSalesAuditTotalsTable(std::shared_ptr<const void> owner, const QString& siteName,
    const json::object* totals, int rowHeight, QWidget* parent, int rowCap)
{
    QList<ReportColumn> columns {{QStringLiteral("Grand Total"), 200, false}, {QString(), 80, false}};
    for (const char* heading : {"Qty", "Discount", "Cost", "Sell Excl", "VAT", "Sell", "GP Amount", "GP %"})
        columns << ReportColumn {QString::fromLatin1(heading), 80, true};
    auto cells = [owner, siteName, totals](int, int column) -> ReportCell {
        if (column == 0)
            return {siteName, true};
        if (column == 1)
            return {QString(), true};
        static const char* const keys[]
            = {"qty", "discount", "cost", "sell_excl", "vat", "sell", "gp_amount", "gp_percent"};
        // Columns 2 to 9 map to the keys by an offset of 2, from `qty` to `gp_percent`; columns 0
        // and 1 have returned by now. Null totals still give a row, with its figures formatted
        // from a null value.
        const json::value* value = totals ? rv::member(*totals, keys[column - 2]) : nullptr;
        // Money with its two decimals, as every amount of the report shows; the quantity and the
        // percentage as delivered.
        if (column == 2)
            return {rv::plain(value), true};
        if (column == 9)
            return {rv::plain(value) + QLatin1Char('%'), true};
        return {rv::money(value), true};
    };
    auto* table = new VReportSplitTable(new ReportTableModel(columns, 1, cells), 2, rowHeight, false, parent, rowCap);
    table->setObjectName(QStringLiteral("salesAuditTotalsTable"));
    return table;
}

// The table keeps pointers into `sale`, so `owner` has to hold the reply that contains it. The
// labels take their text at once and do not need the reply afterwards.
QWidget* makeBasketCard(
    std::shared_ptr<const void> owner, const json::object& sale, const BasketCardOptions& options, QWidget* parent)
{
    auto* card = new QWidget(parent);
    card->setObjectName(QStringLiteral("basketCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(8);

    auto* header = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    left->addWidget(basketLabel(rv::text(sale, "document_number"), card, 700));
    left->addWidget(basketLabel(QStringLiteral("Sale Date: ") + rv::plain(rv::member(sale, "created_at")), card));
    left->addWidget(basketLabel(QStringLiteral("Cashier: ") + rv::plain(rv::member(sale, "cashier")), card));
    if (options.withNoteAndCustomer) {
        if (const json::value* note = rv::member(sale, "note"); basketIsShown(note))
            left->addWidget(basketLabel(QStringLiteral("Note: ") + rv::plain(note), card));
    }
    header->addLayout(left);
    header->addStretch();
    if (options.withNoteAndCustomer) {
        // Phone and email depend on the name: without a customer name the whole block is left out,
        // even if the sale has the other two.
        if (const json::value* customer = rv::member(sale, "customer_name");
            customer && !rv::plain(customer).isEmpty()) {
            auto* right = new QVBoxLayout;
            right->setSpacing(2);
            right->addWidget(
                basketLabel(QStringLiteral("Customer: ") + rv::plain(customer), card, 400, Qt::AlignRight));
            right->addWidget(basketLabel(
                QStringLiteral("Phone: ") + rv::plain(rv::member(sale, "customer_number")), card, 400, Qt::AlignRight));
            right->addWidget(basketLabel(
                QStringLiteral("Email: ") + rv::plain(rv::member(sale, "customer_email")), card, 400, Qt::AlignRight));
            header->addLayout(right);
        }
    }
    layout->addLayout(header);

    // Used twice, for the Total row of the table and for the discount and VAT of the footer, which
    // test it for null again.
    const json::object* lineTotals = rv::object(sale, "basket_line_totals");
    layout->addWidget(makeSalesAuditTable(
        owner, rv::array(sale, "basket_lines"), lineTotals, options.rowHeight, card, options.rowCap));

    auto* footer = new QHBoxLayout;
    auto* totals = new QVBoxLayout;
    totals->setSpacing(2);
    // The stretch on top pushes the labels down, so the totals and the payments end at the same
    // bottom edge when one column is longer.
    totals->addStretch();
    const json::value* discount = lineTotals ? rv::member(*lineTotals, "discount") : nullptr;
    const json::value* vat = lineTotals ? rv::member(*lineTotals, "vat") : nullptr;
    totals->addWidget(basketLabel(QStringLiteral("Discount: ") + rv::money(discount), card));
    totals->addWidget(basketLabel(QStringLiteral("VAT: ") + rv::money(vat), card));
    totals->addWidget(basketLabel(QStringLiteral("Total Incl.: ") + rv::money(rv::member(sale, "incl")), card, 600));
    footer->addLayout(totals);
    footer->addStretch();
    auto* payments = new QVBoxLayout;
    payments->setSpacing(2);
    payments->addStretch();
    // Without a `tenders` array no payment lines are added, but the tendered total and the change
    // still follow.
    if (const json::array* tenders = rv::array(sale, "tenders")) {
        for (const json::value& tender : *tenders) {
            const json::object& paid = tender.is_object() ? tender.get_object() : basketEmptyObject();
            payments->addWidget(basketLabel(
                rv::plain(rv::member(paid, "title")) + QStringLiteral(": ") + rv::money(rv::member(paid, "amount")),
                card, 400, Qt::AlignRight));
        }
    }
    payments->addWidget(basketLabel(
        QStringLiteral("Tendered Total: ") + rv::money(rv::member(sale, "tender_total")), card, 400, Qt::AlignRight));
    payments->addWidget(basketLabel(
        QStringLiteral("Change: ") + rv::money(rv::member(sale, "tender_change")), card, 400, Qt::AlignRight));
    footer->addLayout(payments);
    layout->addLayout(footer);
    return card;
}

// Null `baskets` counts as zero cards, which makes the list complete from the start. The layout
// and the timer are set up before addPage(), because that call adds cards to the one and may start
// the other.
VBasketCardList::VBasketCardList(
    std::shared_ptr<const void> owner, const json::array* baskets, BasketCardOptions options, QWidget* parent)
    : QWidget(parent)
    , m_owner(std::move(owner))
    , m_baskets(baskets)
    , m_options(options)
    , m_count(baskets ? baskets->size() : 0)
{
    setObjectName(QStringLiteral("basketCards"));
    m_slices.setSingleShot(true);
    m_slices.setInterval(0);
    // A height of 0 marks a later slice, which buildPlanned() limits by time.
    connect(&m_slices, &QTimer::timeout, this, [this] { buildPlanned(0); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 12);
    layout->setSpacing(8);
    addPage();
}

// The result tells whether sales remain beyond the target, not whether the planned cards exist
// yet. If a page were 10 cards, 25 sales would give targets of 10, 20 and 25, and the third call
// would return false.
bool VBasketCardList::addPage()
{
    m_target = std::min(m_count, m_target + std::size_t(RS::basketCardsPerPage));
    // The largest int means no height limit. A 0 cannot be passed on for that, since
    // buildPlanned() reads it as a timed slice.
    buildPlanned(m_options.firstHeight > 0 ? m_options.firstHeight : std::numeric_limits<int>::max());
    return !isComplete();
}

// Needs m_next below m_count. The divider goes in front of each card but the first, so pages join
// without a gap and no divider trails the last card.
void VBasketCardList::addCard()
{
    auto* layout = static_cast<QVBoxLayout*>(this->layout());
    if (m_next > 0)
        layout->addWidget(reportDivider(this));
    const json::value& sale = (*m_baskets)[m_next];
    layout->addWidget(
        makeBasketCard(m_owner, sale.is_object() ? sale.get_object() : basketEmptyObject(), m_options, this));
    ++m_next;
}

void VBasketCardList::buildPlanned(int height)
{
    QElapsedTimer clock;
    clock.start();
    int made = 0;
    // The limit is tested before a card, so the last one may overshoot it. With a height of 600
    // and cards estimated at 400, `made` goes 0, 400, 800 and two cards are built. With a height
    // of 0 the first test always holds and the clock alone decides.
    while (m_next < m_target) {
        // The first screenful at once; a later slice for as long as its time allows.
        if (made >= height && (height > 0 || clock.elapsed() >= RS::cardSliceMs))
            break;
        const json::value& sale = (*m_baskets)[m_next];
        const json::array* lines = sale.is_object() ? rv::array(sale.get_object(), "basket_lines") : nullptr;
        // One row is added to the lines: 3 lines at a row height of 44 count as 4 * 55 = 220 plus
        // the fixed part. This has to come before addCard(), which advances m_next.
        made += RS::basketCardChrome + int(lines ? lines->size() + 1 : 1) * std::max(m_options.rowHeight, 55);
        addCard();
    }
    // A timer, not a queued call: the window is painted before the next slice.
    if (m_next < m_target && !m_slices.isActive())
        m_slices.start();
}

void VBasketCardList::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    VKit::paintCard(painter, rect(), VKit::radius, VPalette::roles().primaryContainer, Qt::transparent);
}
