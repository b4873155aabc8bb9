/*
 * Builds a scrolling table out of plain widgets: a card holds a column of rows, and each row lays
 * out its cells with the stretch factors of the columns. Everything is created in the constructor,
 * which asks the caller's factory for the cells; new data therefore needs a new table. Taps travel
 * from a row widget to the caller's callback with the row index, and resizes are passed on as
 * widthChanged so that an owner can adapt the widths.
 */
#include "components/v_table.h"

#include "components/v_palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// The surface behind the rows; it holds the row layout and is the widget that scrolls.
class TableCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        const VColorRoles& roles = VPalette::roles();
        QPainter painter(this);
        VKit::paintCard(painter, rect(), 11, roles.primaryContainer, roles.tertiary);
    }
};

// One line of the table, header or record. Only record rows react to the pointer, with a tint and
// a hand cursor.
class TableRow : public QWidget
{
public:
    TableRow(bool header, std::function<void()> onTap, QWidget* parent)
        : QWidget(parent)
        , m_header(header)
        , m_onTap(std::move(onTap))
    {
        setAttribute(Qt::WA_Hover, !header);
        if (!header)
            setCursor(Qt::PointingHandCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (underMouse() && !m_header)
            painter.fillRect(rect(), VKit::withAlpha(VKit::grey(), 0.05 * 2));
        painter.setPen(QPen(VPalette::roles().tertiary, 1));
        painter.drawLine(rect().bottomLeft(), rect().bottomRight());
    }
    // underMouse() is read while painting, so entering and leaving must each ask for a repaint or
    // the tint would lag behind.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A tap counts on release and only inside the row, so sliding off before letting go
        // cancels it.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    bool m_header;
    std::function<void()> m_onTap;
};

} // namespace

// The factory is called once for each record cell, row by row, during construction and is not
// kept. The tap callback is copied into every record row and may be empty.
VTable::VTable(
    const QList<Column>& columns, int rowCount, CellFactory cells, std::function<void(int row)> onTap, QWidget* parent)
    : QScrollArea(parent)
    , m_content(new TableCard)
    , m_rows(new QVBoxLayout(m_content))
    , m_rowCount(rowCount)
{
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The card is rounded: nothing may paint behind its corners.
    QPalette clear = palette();
    clear.setColor(QPalette::Window, Qt::transparent);
    clear.setColor(QPalette::Base, Qt::transparent);
    setPalette(clear);
    viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    m_rows->setContentsMargins(1, 1, 1, 1);
    m_rows->setSpacing(0);
    // Shared by header and records, so that margins, spacing and stretch factors are the same and
    // the columns line up.
    const auto addRow
        = [&](TableRow* row, const std::function<QWidget*(int column, QWidget* parent)>& cell, int height) {
              auto* layout = new QHBoxLayout(row);
              layout->setContentsMargins(20, 0, 20, 0);
              layout->setSpacing(16);
              for (int c = 0; c < columns.size(); ++c) {
                  QWidget* widget = cell(c, row);
                  layout->addWidget(widget, columns.at(c).stretch);
                  // Collects the first cells of the record rows only. This relies on m_header
                  // being assigned before the first call.
                  if (c == 0 && row != m_header)
                      m_firstCells.append(widget);
              }
              // A minimum rather than a fixed height, so a row can grow when a cell holds several
              // lines.
              row->setMinimumHeight(height);
              m_rows->addWidget(row);
          };
    const QColor headingColour = VKit::withAlpha(VPalette::roles().onTertiary, 0.7);
    m_header = new TableRow(true, {}, m_content);
    addRow(
        static_cast<TableRow*>(m_header),
        [&](int c, QWidget* parentRow) {
            auto* heading = new QLabel(columns.at(c).heading, parentRow);
            // Headings come from the caller; plain text keeps any markup characters in them
            // literal.
            heading->setTextFormat(Qt::PlainText);
            heading->setFont(VKit::font(12, 500));
            // HexArgb keeps the 0.7 opacity, which the default colour name would drop.
            heading->setStyleSheet(QStringLiteral("color: %1;").arg(headingColour.name(QColor::HexArgb)));
            return static_cast<QWidget*>(heading);
        },
        50);
    for (int r = 0; r < rowCount; ++r) {
        auto* row = new TableRow(
            false,
            [onTap, r] {
                if (onTap)
                    onTap(r);
            },
            m_content);
        addRow(
            row,
            [&](int c, QWidget* parentRow) {
                // The holder takes the column's share of the width while the cell inside keeps to
                // the left at its own size. Its parent being the holder, a cell can reach it
                // through parentWidget().
                auto* holder = new QWidget(parentRow);
                auto* layout = new QHBoxLayout(holder);
                layout->setContentsMargins(0, 10, 0, 10);
                layout->addWidget(cells(r, c, holder), 0, Qt::AlignLeft | Qt::AlignVCenter);
                layout->addStretch(1);
                // Presses on the cell's text fall through to the row; buttons in a cell take their own.
                return holder;
            },
            60);
        m_rowWidgets.append(row);
    }
    // Takes up spare height below the last row, so that few rows stay at the top instead of
    // spreading out.
    m_rows->addStretch(1);
    // The scroll area takes ownership of the content, which was created without a parent.
    setWidget(m_content);
}

// Returns null for an index outside the record rows; the header is not counted.
QWidget* VTable::rowWidget(int row) const
{
    return m_rowWidgets.value(row);
}

void VTable::setFirstColumnMinimumWidth(int width)
{
    for (QWidget* cell : std::as_const(m_firstCells))
        cell->setMinimumWidth(width);
}

// A positive width lets the content outgrow the view and scroll sideways; zero drops the minimum
// and turns the horizontal bar off.
void VTable::setContentMinimumWidth(int width)
{
    m_content->setMinimumWidth(width);
    setHorizontalScrollBarPolicy(width > 0 ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
}

// Compact drops the 50 pixel minimum, leaving the header's height to its labels.
void VTable::setCompactHeader(bool compact)
{
    m_header->setMinimumHeight(compact ? 0 : 50);
}

void VTable::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    // For a scroll area this event carries the viewport's size, so the reported width excludes a
    // visible vertical scroll bar.
    Q_EMIT widthChanged(event->size().width());
}

QString VTable::cardViewStyleSheet(const QColor& headingColour, const QString& headingPadding)
{
    const VColorRoles& roles = VPalette::roles();
    // The border colour %2 serves both the card outline and the line under the headings. The
    // colours with an alpha part are written as HexArgb to keep it.
    return QStringLiteral("QTableView { background: %1; border: 1px solid %2; border-radius: 11px; }"
                          "QHeaderView { background: transparent; }"
                          "QHeaderView::section { background: transparent; color: %3; border: none;"
                          " border-bottom: 1px solid %2; padding: %5; }"
                          "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }"
                          "QScrollBar::handle:vertical { background: %4; border-radius: 3px; min-height: 32px; }"
                          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
                          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
        .arg(roles.primaryContainer.name(), roles.tertiary.name(), headingColour.name(QColor::HexArgb),
            VKit::withAlpha(VKit::grey(), 0.5).name(QColor::HexArgb), headingPadding);
}
