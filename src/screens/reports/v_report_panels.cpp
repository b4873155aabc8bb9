/*
 * Builds the passive widgets that report pages are put together from: a painted bar chart, two
 * hairline dividers and a centred panel that joins the chart with a heading and a message. Palette
 * colours are read when a divider or panel is built and fixed in its style sheet or widget
 * palette, so a later palette change does not reach widgets that already exist.
 */
#include "screens/reports/v_report_panels.h"

#include "components/v_palette.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

VReportChartIcon::VReportChartIcon(int size, QColor color, QWidget* parent)
    : QWidget(parent)
    , m_color(color)
{
    setFixedSize(size, size);
}

void VReportChartIcon::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The shapes below sit on a 28 by 28 grid. At the empty panel's size of 44 the scale is about
    // 1.57, so the 1.6 pen comes out roughly 2.5 pixels wide.
    const qreal s = width() / 28.0;
    p.scale(s, s);
    p.setPen(QPen(m_color, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawLine(QPointF(4, 24), QPointF(24, 24));
    p.drawRoundedRect(QRectF(6, 14, 4, 10), 1, 1);
    p.drawRoundedRect(QRectF(12, 8, 4, 16), 1, 1);
    p.drawRoundedRect(QRectF(18, 4, 4, 20), 1, 1);
}

QFrame* reportDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFixedHeight(1);
    // HexArgb keeps the alpha in the colour's text; the plain name() would drop it and draw the
    // line at full strength.
    divider->setStyleSheet(QStringLiteral("background: %1; border: none;")
                               .arg(VKit::withAlpha(VPalette::roles().onSurface, 0.12).name(QColor::HexArgb)));
    return divider;
}

QWidget* verticalDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedSize(1, 30);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;")
                            .arg(VKit::withAlpha(VPalette::roles().onSurface, 0.2).name(QColor::HexArgb)));
    return line;
}

QWidget* makeReportEmptyPanel(const QString& title, const QString& message, QWidget* parent)
{
    auto* panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("noReportPanel"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(24, 60, 24, 60);
    layout->setSpacing(8);
    layout->addWidget(new VReportChartIcon(44, VKit::grey(), panel), 0, Qt::AlignHCenter);
    auto* heading = new QLabel(title, panel);
    heading->setObjectName(QStringLiteral("panelTitle"));
    heading->setFont(VKit::font(18, 600));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* text = new QLabel(message, panel);
    text->setFont(VKit::font(14, 400));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, 0.6));
    text->setPalette(palette);
    layout->addWidget(text);
    return panel;
}
