/*
 * Builds the small widgets that product forms are put together from: labels, headings, labelled
 * fields, dividers, checkbox rows and a row that stacks when narrow. Colours are read from the
 * palette once, when a widget is made, so a later palette change does not reach widgets already
 * built.
 */
#include "screens/products/product_form_kit.h"

#include "components/v_palette.h"

#include <QCheckBox>
#include <QFrame>
#include <QResizeEvent>

namespace ProductFormKit {

QLabel* label(const QString& text, int size, int weight, QWidget* parent, qreal opacity)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(size, weight));
    // The HexArgb form keeps the alpha that the opacity sets; a plain RGB name would drop it.
    label->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                             .arg(VKit::withAlpha(VPalette::roles().onSurface, opacity).name(QColor::HexArgb)));
    return label;
}

QLabel* heading(const QString& text, QWidget* parent)
{
    return label(text, 18, 600, parent);
}

QWidget* labelled(const QString& text, QWidget* field, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(label(text, 14, 500, box));
    field->setParent(box);
    // Raises low fields to a shared height of 40. A field that already asks for more keeps its own
    // minimum, and a checkbox keeps its natural height.
    if (field->minimumHeight() < 40 && !field->inherits("QCheckBox"))
        field->setMinimumHeight(40);
    layout->addWidget(field);
    return box;
}

QWidget* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;")
                            .arg(VKit::withAlpha(VPalette::roles().onSurface, 0.12).name(QColor::HexArgb)));
    return line;
}

QWidget* checkRow(
    const QString& title, const QString& line, bool checked, std::function<void(bool)> onToggled, QWidget* parent)
{
    auto* box = new QWidget(parent);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto* check = new QCheckBox(title, box);
    check->setObjectName(title);
    check->setFont(VKit::font(14, 600));
    // Set before the signal is connected, so the starting state does not call onToggled.
    check->setChecked(checked);
    QObject::connect(check, &QCheckBox::toggled, box, [onToggled](bool on) {
        if (onToggled)
            onToggled(on);
    });
    layout->addWidget(check);
    if (!line.isEmpty()) {
        auto* grey = label(line, 12, 400, box, 0.6);
        grey->setContentsMargins(24, 0, 0, 0);
        grey->setWordWrap(true);
        layout->addWidget(grey);
    }
    return box;
}

FlexRow::FlexRow(int from, QWidget* parent)
    : QWidget(parent)
    , m_from(from)
    , m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(15);
}

void FlexRow::add(QWidget* child)
{
    child->setParent(this);
    // Equal stretch gives the children equal shares of the row.
    m_layout->addWidget(child, 1);
}

void FlexRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The limit itself counts as wide: with a limit of 500, a width of 500 is side by side and 499
    // is stacked.
    const auto direction = event->size().width() >= m_from ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (m_layout->direction() != direction)
        m_layout->setDirection(direction);
}

} // namespace ProductFormKit
