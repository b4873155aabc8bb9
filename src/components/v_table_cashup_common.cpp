/*
 * Builds the labels and badges that the cash-up tables put in their cells, and fits those tables
 * to the window and to their rows. Labels and badges alike get their colour through setTextColor,
 * which edits the label's own palette. windowWidth picks the window to measure, and isCompact
 * holds that width against compactBreak. fitToRows measures finished content, so it has to come
 * after the table is built.
 */
#include "components/v_table_cashup_common.h"

#include "components/v_palette.h"
#include "components/v_table.h"
#include "rules/payment_money.h"

#include <QApplication>
#include <QPainter>
#include <QScrollBar>

namespace CashUpKit {

namespace {

// A rounded badge drawn by hand: the colour's border, or a faint grey fill.
class Badge : public QLabel
{
public:
    Badge(const QString& text, QColor color, QWidget* parent)
        : QLabel(text, parent)
        , m_color(color)
    {
        setTextFormat(Qt::PlainText);
        setFont(VKit::font(12, 500));
        // A valid colour means a 1-pixel border, and the margins grow by that pixel: 11 and 3 with
        // a border, 10 and 2 without.
        const int border = color.isValid() ? 1 : 0;
        setContentsMargins(10 + border, 2 + border, 10 + border, 2 + border);
        setTextColor(this, color.isValid() ? color : VPalette::roles().onSurface);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // This painter must end before QLabel::paintEvent opens its own on the same widget,
            // hence the inner block.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            // The half-pixel inset centres the 1-pixel line on whole pixels and keeps it inside
            // the widget.
            const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
            if (m_color.isValid()) {
                painter.setPen(QPen(m_color, 1));
                painter.setBrush(Qt::NoBrush);
            } else {
                painter.setPen(Qt::NoPen);
                painter.setBrush(VKit::withAlpha(VKit::grey(), 0.25));
            }
            const qreal radius = std::min<qreal>(10, box.height() / 2);
            painter.drawRoundedRect(box, radius, radius);
        }
        QLabel::paintEvent(event);
    }

private:
    QColor m_color;
};

} // namespace

void setTextColor(QLabel* label, const QColor& color)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    label->setPalette(palette);
}

QColor signColor(qint64 cents)
{
    return cents > 0 ? orange() : (cents < 0 ? deepOrange() : green());
}

QString amountText(qint64 cents)
{
    return money::text(cents);
}

QLabel* text(const QString& value, QWidget* parent, int size, int weight, QColor color)
{
    auto* label = new QLabel(value, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(VKit::font(size, weight));
    setTextColor(label, color.isValid() ? color : VPalette::roles().onSurface);
    return label;
}

QLabel* badge(const QString& value, QWidget* parent, QColor color)
{
    return new Badge(value, color, parent);
}

int windowWidth(const QWidget* widget)
{
    const QWidget* top = widget ? widget->window() : nullptr;
    // A widget not yet placed under a parent is its own window(), so the active window is asked
    // first, then the widget's own width, and 1280 stands in when there is neither.
    if (top && top != widget)
        return top->width();
    if (QWidget* active = QApplication::activeWindow())
        return active->width();
    return top ? top->width() : 1280;
}

bool isCompact(const QWidget* widget)
{
    return windowWidth(widget) < compactBreak;
}

void fitToRows(VTable* table)
{
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    if (QWidget* content = table->widget()) {
        content->adjustSize();
        table->setFixedHeight(content->sizeHint().height() + 2);
    }
}

} // namespace CashUpKit
