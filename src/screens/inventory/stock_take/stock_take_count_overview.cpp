/*
 * Turns one StockTakeMetrics value into a card of labelled figures. The metrics are computed in
 * the constructor, pushed by the bloc's stream or computed again by refresh(); the last two pass
 * through show(), which drops an unchanged value and otherwise lets rebuild() replace the whole
 * body. A resize rebuilds too, but only when the window crosses the width at which the layout
 * changes. The blind_stocktake setting decides in rebuild() which figures reach both the screen
 * and figure().
 */
#include "screens/inventory/stock_take/stock_take_count_overview.h"

#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "components/v_status_pill.h"
#include "screens/inventory/stock_take/stock_take_style.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace ST = StockTakeScreens;

namespace {

// The share of the lines counted, drawn as a bar on a faint track.
class ProgressBar : public QWidget
{
public:
    // The share is clamped to 0..1, so a percentage above 100 fills the track and does not paint
    // past it.
    ProgressBar(double share, QWidget* parent)
        : QWidget(parent)
        , m_share(std::clamp(share, 0.0, 1.0))
    {
        setObjectName(QStringLiteral("progressBar"));
        setFixedHeight(10);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(VKit::withAlpha(VKit::accent(), 0.2));
        painter.drawRoundedRect(rect(), 5, 5);
        if (m_share > 0) {
            QRectF filled(rect());
            // A share of 0.25 on a track 400 wide fills 100 from the left; at 0 the faint track
            // stands alone.
            filled.setWidth(filled.width() * m_share);
            painter.setBrush(VKit::accent());
            painter.drawRoundedRect(filled, 5, 5);
        }
    }

private:
    double m_share;
};

} // namespace

StockTakeCountOverview::StockTakeCountOverview(std::shared_ptr<StockTake> take, bool detail, QWidget* parent)
    : QWidget(parent)
    , m_take(std::move(take))
    , m_detail(detail)
{
    setObjectName(QStringLiteral("stockTakeOverview"));
    // rebuild() adds the body to this layout, so it must exist before the first rebuild or metrics
    // signal.
    new QVBoxLayout(this);
    layout()->setContentsMargins(20, 16, 20, 16);
    StockTakeBloc& takes = service<StockTakeBloc>();
    // Until the stream speaks, figures computed from the lines, nothing stored.
    m_metrics = m_take ? takes.computeMetrics(*m_take) : StockTakeMetrics {};
    // Only this take's figures: another take's stream never shows here.
    connect(&takes, &StockTakeBloc::stockTakeMetricsOfTake, this,
        [this](const QString& guid, const StockTakeMetrics& metrics) {
            if (m_take && m_take->guid == guid)
                show(metrics);
        });
    // Asked for after the connection is made, so figures emitted during this call already reach
    // show().
    if (m_take)
        takes.updateMetrics(m_take);
    // Needed whatever the stream did: show() skips metrics equal to m_metrics, which would leave
    // the card without a body.
    rebuild();
}

void StockTakeCountOverview::refresh()
{
    if (m_take)
        show(service<StockTakeBloc>().computeMetrics(*m_take));
}

// Hides QWidget::show() inside this class: a call here takes metrics and replaces the figures, it
// does not make the widget visible.
void StockTakeCountOverview::show(const StockTakeMetrics& metrics)
{
    if (metrics == m_metrics)
        return;
    m_metrics = metrics;
    rebuild();
}

// The label must match exactly, space included: "Over By", not the "OverBy" used in the object
// name.
QString StockTakeCountOverview::figure(const QString& label) const
{
    for (const auto& [name, value] : m_figures) {
        if (name == label)
            return value;
    }
    return {};
}

void StockTakeCountOverview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The width of the window decides, not that of this card, so the card switches at the same
    // width as the screen around it.
    const int wide = window()->width() >= ST::wideActionsFrom ? 1 : 0;
    if (wide != m_shownWide)
        rebuild();
}

void StockTakeCountOverview::rebuild()
{
    if (m_body) {
        layout()->removeWidget(m_body);
        // The old body leaves the layout now but is destroyed from the event loop, with the
        // labels, pill and bar parented to it.
        m_body->deleteLater();
    }
    m_shownWide = window()->width() >= ST::wideActionsFrom ? 1 : 0;
    // Read at each rebuild; nothing here listens for the setting, so a change shows with the next
    // rebuild.
    const bool blind = service<GeneralSettingBloc>().isSettingEnabled(QStringLiteral("blind_stocktake"));
    const StockTakeMetrics& m = m_metrics;

    m_figures.clear();
    if (!m_detail) {
        m_figures.append({QStringLiteral("Progress"), QString::number(m.countedPercentage, 'f', 2) + QLatin1Char('%')});
        // Accuracy compares the counts with the expected total: a blind counter would read it off.
        if (!blind)
            m_figures.append(
                {QStringLiteral("Accuracy"), QString::number(m.accuracyPercentage, 'f', 2) + QLatin1Char('%')});
    }
    if (!blind)
        m_figures.append({QStringLiteral("Expected"), QString::number(m.expectedTotal, 'f', 2)});
    m_figures.append({QStringLiteral("Actual"), QString::number(m.actualTotal, 'f', 2)});
    if (!blind) {
        // Below 100 % counted the label is "Remaining" whatever the sign. At 100 % a variance of 3
        // reads "Over By" 3.00 and one of -3 reads "Under By" -3.00, sign kept; a variance that is
        // not a number falls under "Over By".
        QString name;
        if (m.countedPercentage < 100)
            name = QStringLiteral("Remaining");
        else if (m.variance >= 0 || std::isnan(m.variance))
            name = QStringLiteral("Over By");
        else
            name = QStringLiteral("Under By");
        m_figures.append({name, QString::number(m.variance, 'f', 2)});
    }

    m_body = new QWidget(this);
    auto* column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    QBoxLayout* row = m_shownWide ? static_cast<QBoxLayout*>(new QHBoxLayout) : new QVBoxLayout;
    row->setSpacing(m_shownWide ? 24 : 12);

    auto* titleBlock = new QVBoxLayout;
    titleBlock->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(10);
    titleRow->addWidget(ST::label(QStringLiteral("Overview"), 18, 700, m_body));
    const auto status = m_take ? m_take->status : std::nullopt;
    auto* badge = new VStatusPill(ST::statusLabel(status), ST::statusColor(status), m_body);
    badge->setObjectName(QStringLiteral("statusBadge"));
    titleRow->addWidget(badge);
    titleRow->addStretch();
    titleBlock->addLayout(titleRow);
    auto* started = ST::label(m_take ? ST::dateText(m_take->createdAt) : QString(), 13, 400, m_body, 0.6);
    started->setObjectName(QStringLiteral("startedAt"));
    titleBlock->addWidget(started);
    row->addLayout(titleBlock);
    if (m_shownWide)
        row->addStretch();

    auto* figures = new QHBoxLayout;
    figures->setSpacing(28);
    for (const auto& [name, value] : m_figures) {
        auto* block = new QVBoxLayout;
        block->setSpacing(2);
        block->addWidget(ST::label(name, 12, 500, m_body, 0.6), 0, m_shownWide ? Qt::AlignRight : Qt::AlignLeft);
        auto* shown = ST::label(value, 18, 700, m_body);
        // The spaces are dropped for the object name: "Under By" is found as figure_UnderBy.
        shown->setObjectName(QStringLiteral("figure_") + QString(name).remove(QLatin1Char(' ')));
        block->addWidget(shown, 0, m_shownWide ? Qt::AlignRight : Qt::AlignLeft);
        figures->addLayout(block);
    }
    if (!m_shownWide)
        figures->addStretch();
    row->addLayout(figures);
    column->addLayout(row);
    // A take without lines gets an empty bar whatever its percentage holds; 45 % counted is passed
    // as 0.45.
    if (!m_detail)
        column->addWidget(new ProgressBar(m.totalLines > 0 ? m.countedPercentage / 100.0 : 0.0, m_body));
    layout()->addWidget(m_body);
}

void StockTakeCountOverview::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), 14, roles.surface, roles.tertiary);
}
