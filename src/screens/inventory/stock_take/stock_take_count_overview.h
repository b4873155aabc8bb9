#pragma once

#include "blocs/stock_take_bloc.h"

#include <QWidget>
#include <memory>

class QLabel;

// The overview bar of a take: its status and start, the progress, accuracy, expected and actual
// figures and what is left or over, and in the counting screen a progress bar. It asks the
// service for the figures when it is made and follows the service's metrics stream.
class StockTakeCountOverview : public QWidget
{
    Q_OBJECT

public:
    StockTakeCountOverview(std::shared_ptr<StockTake> take, bool detail, QWidget* parent = nullptr);

    const StockTakeMetrics& metrics() const { return m_metrics; }
    // Figures computed again from the take's lines, for instance after its lines were downloaded.
    void refresh();
    // The figure shown under a label ("Progress", "Accuracy", "Expected", "Actual", "Remaining",
    // "Over By", "Under By"); empty when it is not shown.
    QString figure(const QString& label) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void show(const StockTakeMetrics& metrics);
    void rebuild();

    std::shared_ptr<StockTake> m_take;
    bool m_detail;
    StockTakeMetrics m_metrics;
    QWidget* m_body = nullptr;
    int m_shownWide = -1;
    QList<QPair<QString, QString>> m_figures;
};
