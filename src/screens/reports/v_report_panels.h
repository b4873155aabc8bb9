#pragma once

#include <QColor>
#include <QFrame>
#include <QWidget>

// The small pieces the reports hub and its sections share.

// A bar chart drawn in strokes: the hub's sidebar icon and the empty section's picture.
class VReportChartIcon : public QWidget
{
    Q_OBJECT

public:
    VReportChartIcon(int size, QColor color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};

// A thin horizontal line across its parent.
QFrame* reportDivider(QWidget* parent);
// A thin vertical line 30 high, after a title row's menu button.
QWidget* verticalDivider(QWidget* parent);
// The section's panel when no report shows: the chart, a heading ("panelTitle") and a line.
QWidget* makeReportEmptyPanel(const QString& title, const QString& message, QWidget* parent);
