/*
 * Paints report tables by hand over a model that fetches each cell through a callback, so the view
 * holds widths and heights but no cell texts. The table measures the texts once, gives each shown
 * column a width, and fixes its own height to the heading plus the rows. A resize spreads the
 * columns again, and the height follows only when the scroll bar appears or goes. The split table
 * sets two such views on one model and mirrors the hovered row between them through signals. The
 * free functions near the end turn a window width into the row height and row cap that callers
 * pass in.
 */
#include "screens/reports/report_table.h"

#include "components/v_palette.h"
#include "screens/reports/report_screen_constants.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>

#include <cmath>

namespace RS = ReportScreens;

namespace {

// Painting and measuring both use this padding; if they differed, columns sized to their text
// would cut it.
constexpr int kReportCellPadding = ReportTableLook::cellPadding;
// Used for drawing the later lines and for growing a row, so the two must stay the same number.
constexpr int kReportSmallLineHeight = 15;
constexpr qreal kRowLineWidth = 1.5;
// A long table's widths are read from this many rows, spread over it, and its last rows (totals).
constexpr int kRowsMeasuredForWidth = 2000;
constexpr int kLastRowsMeasured = 20;

// Paints a cell: its lines, the line under the row, nothing else (no selection, no focus).
class ReportCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints from back to front: the hover tint, the line under the row, then the text lines as
    // one block centred in the cell.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The cast is unchecked: the delegate works only on a view set directly on a
        // ReportTableModel, not through a proxy model.
        const auto* model = static_cast<const ReportTableModel*>(index.model());
        // The callback runs again at every paint of the cell, so it must be quick and what it
        // reads must live as long as the table.
        const ReportCell cell = model->cell(index.row(), index.column());
        const ReportColumn& column = model->columns().at(index.column());
        const VColorRoles& roles = VPalette::roles();
        painter->save();
        const auto* table = qobject_cast<const VReportTable*>(option.widget);
        if (table && table->hoveredRow() == index.row())
            painter->fillRect(option.rect, VKit::withAlpha(VKit::grey(), 0.08));
        // The line between rows lies inside the row above it, so that no row paints over another's.
        const qreal lineY = option.rect.top() + option.rect.height() - kRowLineWidth / 2;
        // Flat caps end the line exactly at the cell's edges, so the pieces of neighbouring cells
        // meet without overlapping. In a cell with top 0 and height 44 the line is centred on
        // 43.25 and covers 42.5 to 44.
        painter->setPen(QPen(roles.tertiary, kRowLineWidth, Qt::SolidLine, Qt::FlatCap));
        painter->drawLine(QLineF(option.rect.left(), lineY, option.rect.left() + option.rect.width(), lineY));
        const QRect area = option.rect.adjusted(kReportCellPadding, 4, -kReportCellPadding, -4);
        // Splitting an empty text still gives one empty line, so the sums below never start from
        // zero lines.
        const QStringList lines = cell.text.split(QLatin1Char('\n'));
        const Qt::Alignment horizontal = column.numeric || cell.alignRight ? Qt::AlignRight : Qt::AlignLeft;
        const QFont main = ReportTableLook::cellFont(cell.bold);
        const QFont small = ReportTableLook::smallFont();
        const int mainHeight = QFontMetrics(main).height();
        const int total = mainHeight + int(lines.size() - 1) * kReportSmallLineHeight;
        // In a row of 50 the area is 42 high; a main line of 17 and one small line make 32, so
        // drawing starts 5 below its top. When a capped row is too low for its lines, the zero
        // keeps the first line at the top instead of pushing it above the cell.
        int y = area.top() + std::max(0, (area.height() - total) / 2);
        for (int i = 0; i < lines.size(); ++i) {
            const QFont& font = i == 0 ? main : small;
            painter->setFont(font);
            painter->setPen(i == 0 ? roles.onSurface : VKit::withAlpha(roles.onSurface, 0.6));
            const int height = i == 0 ? mainHeight : kReportSmallLineHeight;
            // Each line is cut in its own font, so a long note does not shorten the main text
            // above it.
            const QString shown = QFontMetrics(font).elidedText(lines[i], Qt::ElideRight, area.width());
            painter->drawText(QRect(area.left(), y, area.width(), height), horizontal | Qt::AlignVCenter, shown);
            y += height;
        }
        // The view paints its cells with one painter, so the font and pen set here must not carry
        // over to the next cell.
        painter->restore();
    }
};

// The heading row, painted by hand so that a page of many tables carries no style sheet per table:
// small dimmed type over a line, numbers' headings to the right.
class ReportHeaderView : public QHeaderView
{
public:
    // A transparent viewport lets the card behind the table show through the heading row.
    explicit ReportHeaderView(QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent)
    {
        viewport()->setAutoFillBackground(false);
    }

    // The heading row is as high as it is fixed to; measuring every heading's text for it is not
    // needed.
    QSize sizeHint() const override { return {length(), VReportTable::headingHeight}; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(viewport());
        const VColorRoles& roles = VPalette::roles();
        painter.setPen(QPen(VKit::withAlpha(roles.onSurface, 0.12), 1));
        painter.drawLine(0, viewport()->height() - 1, viewport()->width(), viewport()->height() - 1);
        painter.setFont(ReportTableLook::headingFont());
        painter.setPen(VKit::withAlpha(roles.onSurface, 0.55));
        // Walks the sections in the order they stand on screen; the model and the size calls below
        // want the logical index instead.
        for (int visual = 0; visual < count(); ++visual) {
            const int logical = logicalIndex(visual);
            if (isSectionHidden(logical))
                continue;
            // The viewport position already takes in the sideways scroll, which keeps a heading
            // above its column.
            const QRect cell(sectionViewportPosition(logical), 0, sectionSize(logical), viewport()->height());
            if (!cell.intersects(viewport()->rect()))
                continue;
            const auto alignment
                = Qt::Alignment(model()->headerData(logical, Qt::Horizontal, Qt::TextAlignmentRole).toInt());
            // The last pixel row is left out because the line under the headings is drawn there.
            const QRect text = cell.adjusted(kReportCellPadding, 0, -kReportCellPadding, -1);
            const QString heading = model()->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
            painter.drawText(text, int(alignment | Qt::AlignVCenter),
                painter.fontMetrics().elidedText(heading, Qt::ElideRight, text.width()));
        }
    }
};

// Rounds up, since a width of 40.2 cut to 40 would make the painter elide text that was meant to
// fit.
int textWidth(const QFontMetricsF& metrics, const QString& text)
{
    return int(std::ceil(metrics.horizontalAdvance(text)));
}

} // namespace

// The painters and neededWidth both take their fonts from these functions, so a change of type
// moves the measured widths along with it.
QFont ReportTableLook::headingFont()
{
    return VKit::font(12, 600);
}

QFont ReportTableLook::cellFont(bool bold)
{
    return VKit::font(13, bold ? 700 : 400);
}

QFont ReportTableLook::smallFont()
{
    return VKit::font(11, 400);
}

// The row count is fixed here and nothing in the class changes it or signals a change; other data
// needs a new model.
ReportTableModel::ReportTableModel(QList<ReportColumn> columns, int rowCount, Cells cells, QObject* parent)
    : QAbstractTableModel(parent)
    , m_columns(std::move(columns))
    , m_rowCount(rowCount)
    , m_cells(std::move(cells))
{ }

// The first call reads every cell of every row and keeps the counts, so it is costly on a long
// table; the table's constructor asks only up to rowsMeasuredAtMost rows. A text with two line
// breaks counts as three lines, and a row outside the model counts as one.
int ReportTableModel::lineCount(int row) const
{
    if (m_lineCounts.empty() && m_rowCount > 0) {
        m_lineCounts.assign(std::size_t(m_rowCount), 1);
        for (int r = 0; r < m_rowCount; ++r) {
            qsizetype lines = 1;
            for (int column = 0; column < int(m_columns.size()); ++column)
                lines = std::max(lines, m_cells(r, column).text.count(QLatin1Char('\n')) + 1);
            m_lineCounts[std::size_t(r)] = int(lines);
        }
    }
    return row >= 0 && row < int(m_lineCounts.size()) ? m_lineCounts[std::size_t(row)] : 1;
}

// A valid parent has no rows, as the model is flat and its cells have no children.
int ReportTableModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int ReportTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

// Only the text is given by role. Bold type and alignment reach the delegate through cell() and
// columns() instead.
QVariant ReportTableModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == Qt::DisplayRole)
        return m_cells(index.row(), index.column()).text;
    return {};
}

QVariant ReportTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_columns[section].heading;
    // Sent as a plain int, which is how the heading painter reads it back.
    if (role == Qt::TextAlignmentRole)
        return int((m_columns[section].numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
    return {};
}

// All columns are shown at first, because the range starts as [0, column count); showColumns
// narrows it later.
VReportTable::VReportTable(ReportTableModel* model, int rowHeight, QWidget* parent, int rowCap)
    : QTableView(parent)
    , m_model(model)
    , m_rowHeight(rowHeight)
    , m_last(model->columnCount())
{
    // A model that already has a parent stays with it, so two tables can share one model without
    // either owning it.
    if (!model->parent())
        model->setParent(this);
    setModel(model);
    setItemDelegate(new ReportCellDelegate(this));
    setShowGrid(false);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(rowHeight);
    // Lets a row be as low as the caller asks, whatever minimum the style would set.
    verticalHeader()->setMinimumSectionSize(1);
    setHorizontalHeader(new ReportHeaderView(this));
    QHeaderView* header = horizontalHeader();
    header->setFixedHeight(headingHeight);
    header->setHighlightSections(false);
    header->setSectionsClickable(false);
    header->setMinimumSectionSize(40);
    // Transparent over the page's card; no style sheet of its own (see ReportHeaderView).
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    // Without tracking, move events come only while a button is held, and the hover tint would not
    // follow the pointer.
    setMouseTracking(true);
    // A row whose cells hold more than one line grows to show them (the table's own rows are few).
    if (model->rowCount() <= RS::rowsMeasuredAtMost) {
        for (int row = 0; row < model->rowCount(); ++row) {
            const int lines = model->lineCount(row);
            if (lines > 1) {
                // Three lines at a row height of 44 give 44 + 2 * 15 = 74, held to 60 under a cap
                // of 60 and left at 74 without one. The inner max keeps a cap below the row height
                // from shrinking the row.
                const int grown = rowHeight + int(lines - 1) * kReportSmallLineHeight;
                setRowHeight(row, rowCap > 0 ? std::min(grown, std::max(rowCap, rowHeight)) : grown);
            }
        }
    }
    // The columns come first: spreading them decides whether the scroll bar is shown, and
    // fitHeight adds the bar's height.
    spreadColumns();
    fitHeight();
}

// Reads only the table's own column range, which lets the split table join its two halves.
QStringList VReportTable::rowTexts(int row) const
{
    QStringList out;
    for (int column = m_first; column < m_last; ++column)
        out << m_model->cell(row, column).text;
    return out;
}

QStringList VReportTable::headings() const
{
    QStringList out;
    for (int column = m_first; column < m_last; ++column)
        out << m_model->columns().at(column).heading;
    return out;
}

// A range of 2 to 5 shows columns 2, 3 and 4. The measured widths cover all columns, hidden ones
// too, so they stay valid when the range changes.
void VReportTable::showColumns(int first, int last, bool scrollsSideways)
{
    m_first = first;
    m_last = last;
    m_scrolls = scrollsSideways;
    for (int column = 0; column < m_model->columnCount(); ++column)
        setColumnHidden(column, column < first || column >= last);
    spreadColumns();
    fitHeight();
}

// The first call measures every column and fills both caches; later calls only look up. The caches
// are never cleared, which fits a model whose rows do not change. A column outside the model needs
// 0.
int VReportTable::neededWidth(int column) const
{
    if (m_needed.empty()) {
        const int columns = m_model->columnCount();
        m_needed.assign(std::size_t(columns), 0);
        const QFontMetricsF heading(ReportTableLook::headingFont());
        const QFontMetricsF plain(ReportTableLook::cellFont(false));
        const QFontMetricsF bold(ReportTableLook::cellFont(true));
        const QFontMetricsF small(ReportTableLook::smallFont());
        m_headingNeeded.assign(std::size_t(columns), 0);
        for (int c = 0; c < columns; ++c) {
            // A heading 50.3 wide takes 51 + 16 + 1 = 68.
            m_headingNeeded[std::size_t(c)]
                = textWidth(heading, m_model->columns().at(c).heading) + 2 * kReportCellPadding + 1;
            m_needed[std::size_t(c)] = m_headingNeeded[std::size_t(c)];
        }
        const int rows = m_model->rowCount();
        const auto measure = [&](int row) {
            for (int c = 0; c < columns; ++c) {
                const ReportCell cell = m_model->cell(row, c);
                const QStringList lines = cell.text.split(QLatin1Char('\n'));
                // The fonts follow the delegate: bold or plain for the first line, small for the
                // others.
                int widest = textWidth(cell.bold ? bold : plain, lines.first());
                for (int i = 1; i < lines.size(); ++i)
                    widest = std::max(widest, textWidth(small, lines[i]));
                // The padding on both sides, and a pixel for the rounding of the painter's layout.
                m_needed[std::size_t(c)] = std::max(m_needed[std::size_t(c)], widest + 2 * kReportCellPadding + 1);
            }
        };
        // A very long table is read at evenly spread rows, and always at its end, where totals stand.
        const int step = rows > kRowsMeasuredForWidth ? (rows + kRowsMeasuredForWidth - 1) / kRowsMeasuredForWidth : 1;
        // With 5000 rows the step is (5000 + 1999) / 2000 = 3, so 1667 rows are read; up to 2000
        // rows the step is 1 and none is left out. A wider text in a row passed over is elided
        // when painted.
        for (int row = 0; row < rows; row += step)
            measure(row);
        // Some of the last rows may be measured twice, which changes nothing because only the
        // widest figure is kept.
        if (step > 1) {
            for (int row = std::max(0, rows - kLastRowsMeasured); row < rows; ++row)
                measure(row);
        }
    }
    return column >= 0 && column < int(m_needed.size()) ? m_needed[std::size_t(column)] : 0;
}

// Ten rows of 44 without a scroll bar give 50 + 440 + 1 = 491. It reads m_barShown, so
// spreadColumns has to run before it.
void VReportTable::fitHeight()
{
    int height = headingHeight;
    // A long table's rows were not measured, so none has grown: they are all of one height.
    if (m_model->rowCount() > RS::rowsMeasuredAtMost) {
        height += m_model->rowCount() * m_rowHeight;
    } else {
        for (int row = 0; row < m_model->rowCount(); ++row)
            height += rowHeight(row);
    }
    if (m_barShown)
        height += horizontalScrollBar()->sizeHint().height();
    setFixedHeight(height + 1);
}

// Works in passes: a least width for every shown column, then the table's own size limits, then
// the spare width shared out, and last the sections and the scroll bar.
void VReportTable::spreadColumns()
{
    QHeaderView* header = horizontalHeader();
    std::vector<int> widths;
    int total = 0;
    int stretching = 0;
    for (int column = m_first; column < m_last; ++column) {
        const ReportColumn& shown = m_model->columns().at(column);
        // A text cell of a set width cuts what is longer; headings, figures and every other text
        // are shown whole.
        neededWidth(column);
        // A text column set to 120 becomes 140 if its heading needs 140, but stays 120 for a text
        // needing 300. A numeric column set to 80 with a figure needing 95 becomes 95. The call
        // above matters because it fills m_headingNeeded on first use.
        const int width = shown.width > 0 && !shown.numeric
            ? std::max(shown.width, m_headingNeeded[std::size_t(column)])
            : std::max(shown.width, neededWidth(column));
        widths.push_back(width);
        total += width;
        stretching += shown.width == 0 ? 1 : 0;
    }
    if (stretching == 0 && !m_scrolls) {
        // Set widths only: the table is as wide as its columns.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFixedWidth(total);
    } else {
        // Lifts the fixed width an earlier pass may have set, or the table could no longer grow
        // with its layout.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // Until the table is visible its viewport has no settled width, so the widget's own width
    // stands in; resizeEvent spreads the columns again later.
    const int available = viewport()->width() > 0 && isVisible() ? viewport()->width() : width();
    const bool overflows = total > available && (stretching > 0 || m_scrolls);
    // What is left of the width goes to the columns that share it, the last taking the remainder.
    if (!overflows && available > total && stretching > 0) {
        const int spare = available - total;
        int given = 0;
        int seen = 0;
        for (int column = m_first; column < m_last; ++column) {
            if (m_model->columns().at(column).width != 0)
                continue;
            ++seen;
            // A spare 100 over three sharing columns gives 33, 33 and 34, so that rounding leaves
            // no gap at the right edge.
            const int share = seen == stretching ? spare - given : spare / stretching;
            widths[std::size_t(column - m_first)] += share;
            given += share;
        }
    }
    // The widths start at m_first, so the column's index must be shifted to find its entry.
    for (int column = m_first; column < m_last; ++column) {
        header->setSectionResizeMode(column, QHeaderView::Fixed);
        header->resizeSection(column, widths[std::size_t(column - m_first)]);
    }
    // The policy is set to on or off outright rather than left to Qt, so the height that fitHeight
    // reserves agrees with what is shown.
    m_barShown = m_scrolls || overflows;
    setHorizontalScrollBarPolicy(m_barShown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
}

void VReportTable::setHoveredRow(int row)
{
    // Ends the exchange between the parts of a split table: one emits, the other takes the row and
    // emits in turn, and the first, already on that row, returns here. Without this check the two
    // would call each other endlessly.
    if (row == m_hoveredRow)
        return;
    m_hoveredRow = row;
    viewport()->update();
    Q_EMIT rowHovered(row);
}

void VReportTable::mouseMoveEvent(QMouseEvent* event)
{
    // Below the last row rowAt gives -1, which clears the tint.
    setHoveredRow(rowAt(event->position().toPoint().y()));
    QTableView::mouseMoveEvent(event);
}

bool VReportTable::viewportEvent(QEvent* event)
{
    // Leaving is caught on the viewport, where the pointer's events arrive, so no row stays tinted
    // after the pointer has gone.
    if (event->type() == QEvent::Leave)
        setHoveredRow(-1);
    return QTableView::viewportEvent(event);
}

void VReportTable::resizeEvent(QResizeEvent* event)
{
    QTableView::resizeEvent(event);
    // The columns follow the width the layout gives: spread over it, or scrolling where it is short.
    const bool barWas = m_barShown;
    spreadColumns();
    // Row heights do not depend on the width, so only the scroll bar's coming or going changes the
    // height.
    if (m_barShown != barWas)
        fitHeight();
}

VReportSplitTable::VReportSplitTable(
    ReportTableModel* model, int fixedColumns, int rowHeight, bool filled, QWidget* parent, int rowCap)
    : QFrame(parent)
    , m_filled(filled)
{
    auto* row = new QHBoxLayout(this);
    // Leaves one pixel on each side for the outline that paintEvent draws.
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(0);
    // The parent is set before the tables are made; otherwise the first table would adopt the
    // model that the second one shares.
    model->setParent(this);
    m_fixed = new VReportTable(model, rowHeight, this, rowCap);
    m_fixed->setObjectName(QStringLiteral("fixedTable"));
    // The two ranges meet at fixedColumns, so each column is shown in exactly one part.
    m_fixed->showColumns(0, fixedColumns, false);
    m_scrolling = new VReportTable(model, rowHeight, this, rowCap);
    m_scrolling->setObjectName(QStringLiteral("scrollingTable"));
    m_scrolling->showColumns(fixedColumns, model->columnCount(), true);
    // One row under the pointer in both parts.
    connect(m_fixed, &VReportTable::rowHovered, m_scrolling, &VReportTable::setHoveredRow);
    // The connections run both ways; setHoveredRow stops the loop by ignoring a row it already
    // has.
    connect(m_scrolling, &VReportTable::rowHovered, m_fixed, &VReportTable::setHoveredRow);
    // The fixed part stands as high as the scrolling one, whose scroll bar is under its rows.
    m_fixed->setFixedHeight(m_scrolling->height());
    // Both parts are aligned to the top so that their headings and rows stay level; the stretch of
    // 1 gives the remaining width to the scrolling part.
    row->addWidget(m_fixed, 0, Qt::AlignTop);
    row->addWidget(m_scrolling, 1, Qt::AlignTop);
}

QStringList VReportSplitTable::rowTexts(int row) const
{
    return m_fixed->rowTexts(row) + m_scrolling->rowTexts(row);
}

void VReportSplitTable::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), 8, m_filled ? roles.primaryContainer : QColor(Qt::transparent),
        VKit::withAlpha(roles.onSurface, 0.15));
}

// A window 1199 wide gets 50 and one 1200 wide gets 44.
int reportRowHeight(int windowWidth)
{
    return windowWidth < RS::compactTablesBelow ? RS::compactRowHeight : RS::rowHeight;
}

int reportRowCap(int windowWidth)
{
    // The narrowest limit is tested first, since a width of 500 lies below all three. A width of
    // 580 is no longer in this case and gets 80.
    if (windowWidth < RS::tallestRowsBelow)
        return RS::rowCapBelow580;
    if (windowWidth < RS::tallerRowsBelow)
        return RS::rowCapBelow600;
    return windowWidth < RS::compactTablesBelow ? RS::rowCap : 0;
}

VReportBox::VReportBox(bool filled, QWidget* parent)
    : QFrame(parent)
    , m_filled(filled)
{ }

void VReportBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), 8, m_filled ? roles.primaryContainer : QColor(Qt::transparent),
        VKit::withAlpha(roles.onSurface, 0.15));
}
