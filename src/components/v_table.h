#pragma once

#include <QScrollArea>
#include <functional>

class QVBoxLayout;

// A data table in a vertically scrolling box: a header row, then one row per record, separated by lines,
// tinted under the pointer, on a rounded card. The owner builds the cells; a tap on a row reports its index.
class VTable : public QScrollArea
{
    Q_OBJECT

public:
    struct Column
    {
        QString heading;
        int stretch = 1;
    };
    using CellFactory = std::function<QWidget*(int row, int column, QWidget* parent)>;

    VTable(const QList<Column>& columns, int rowCount, CellFactory cells, std::function<void(int row)> onTap,
        QWidget* parent = nullptr);

    int rowCount() const { return m_rowCount; }
    QWidget* rowWidget(int row) const;
    QWidget* headerWidget() const { return m_header; }
    // Both are applied to every row's first cell and to the content as a whole.
    void setFirstColumnMinimumWidth(int width);
    void setContentMinimumWidth(int width);
    void setCompactHeader(bool compact);
    // The same card for a `QTableView` of the kit's tables: its headings in `headingColour` with
    // `headingPadding` (a style-sheet padding, "0 16px"), a slim scroll bar.
    static QString cardViewStyleSheet(const QColor& headingColour, const QString& headingPadding);

Q_SIGNALS:
    void widthChanged(int width);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* m_content;
    QVBoxLayout* m_rows;
    QWidget* m_header;
    QList<QWidget*> m_firstCells;
    QList<QWidget*> m_rowWidgets;
    int m_rowCount;
};
