#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QFrame>
#include <QTableView>
#include <functional>
#include <vector>

// One cell of a report table. A text of several lines shows its first line in the table's type
// and the others under it in small type (a line's discount and note).
struct ReportCell
{
    QString text;
    bool bold = false;
    // Right-aligned whatever its column (a statement's "Opening Balance").
    bool alignRight = false;
};

struct ReportColumn
{
    QString heading;
    // 0: the column is as wide as its widest text and shares what is left of the width. A text
    // column given a width keeps it and cuts what is longer; a numeric one is at least that wide
    // and grows to its figures.
    int width = 0;
    bool numeric = true;
};

// The type a report table draws in, for whoever measures what it shows.
namespace ReportTableLook {
QFont headingFont();
QFont cellFont(bool bold);
// The second and later lines of a cell.
QFont smallFont();
inline constexpr int cellPadding = 8;
} // namespace ReportTableLook

// A report table's rows, made on demand from the reply the screen holds: nothing is copied out of
// the reply until a row is painted.
class ReportTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    using Cells = std::function<ReportCell(int row, int column)>;

    ReportTableModel(QList<ReportColumn> columns, int rowCount, Cells cells, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    const QList<ReportColumn>& columns() const { return m_columns; }
    ReportCell cell(int row, int column) const { return m_cells(row, column); }
    // The most lines a cell of the row holds, worked out once for the tables that show the model.
    int lineCount(int row) const;

private:
    QList<ReportColumn> m_columns;
    int m_rowCount;
    Cells m_cells;
    mutable std::vector<int> m_lineCounts;
};

// The report tables' look: a heading row 50 high in small dimmed type, a line between rows,
// numbers right-aligned, totals bold. The table is as tall as its rows (the page scrolls, not
// the table); only the rows in sight are painted.
class VReportTable : public QTableView
{
    Q_OBJECT

public:
    // rowHeight: the data rows' height; a row with extra lines grows, up to `rowCap` when that is
    // above 0.
    VReportTable(ReportTableModel* model, int rowHeight, QWidget* parent = nullptr, int rowCap = 0);

    ReportTableModel* reportModel() const { return m_model; }
    // The texts of a row as shown, for tests and pictures.
    QStringList rowTexts(int row) const;
    QStringList headings() const;
    // Shows only the columns in [first, last) and sizes the rest of the table to them. A table
    // whose columns do not fit its width scrolls sideways; scrollsSideways keeps the scroll bar
    // shown even when they do.
    void showColumns(int first, int last, bool scrollsSideways);
    // The width a column needs to show its heading and its texts uncut.
    int neededWidth(int column) const;
    // The row under the pointer, tinted; -1 when there is none.
    int hoveredRow() const { return m_hoveredRow; }
    void setHoveredRow(int row);

    static constexpr int headingHeight = 50;

Q_SIGNALS:
    void rowHovered(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    void fitHeight();
    void spreadColumns();

    ReportTableModel* m_model;
    int m_rowHeight;
    int m_first = 0;
    int m_last = 0;
    bool m_scrolls = false;
    bool m_barShown = false;
    int m_hoveredRow = -1;
    mutable std::vector<int> m_needed;
    mutable std::vector<int> m_headingNeeded;
};

// Two tables side by side over one model: the first columns stay in place and the others scroll
// sideways under a scroll bar that is always shown, in a bordered box.
class VReportSplitTable : public QFrame
{
    Q_OBJECT

public:
    VReportSplitTable(ReportTableModel* model, int fixedColumns, int rowHeight, bool filled, QWidget* parent = nullptr,
        int rowCap = 0);

    VReportTable* fixedPart() const { return m_fixed; }
    VReportTable* scrollingPart() const { return m_scrolling; }
    QStringList rowTexts(int row) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    VReportTable* m_fixed;
    VReportTable* m_scrolling;
    bool m_filled;
};

// A bordered box around report tables, filled with the primary container colour when asked.
class VReportBox : public QFrame
{
    Q_OBJECT

public:
    VReportBox(bool filled, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_filled;
};

// The data rows' height at a window width: 50 below 1200, else the kit's row.
int reportRowHeight(int windowWidth);
// The most a data row grows to at a window width: 60 below 1200, 80 below 600, 115 below 580; 0 (no
// cap) from 1200.
int reportRowCap(int windowWidth);
