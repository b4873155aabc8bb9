/*
 * Assembles the cards, labelled fields, scroll areas, status displays and table cells of catalogue
 * pages, and holds the rules for sorting and searching by an optional name. The builders hand back
 * a new widget under the parent they are given, so Qt's parent ownership frees it. A status row
 * keeps its text and its switch in step by sending both user toggles and programmatic changes
 * through one setter. Both kinds of table cell start from the same label helper, then add their
 * own wrapping or shortening.
 */
#include "components/catalogue_form_widgets.h"

#include "components/customer_style.h"
#include "components/v_status_pill.h"
#include "components/v_switch.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace CatalogueForm {

Card* section(const QString& title, QWidget* parent)
{
    auto* card = new Card(parent);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(20, 18, 20, 20);
    layout->setSpacing(12);
    auto* heading = CustomerStyle::label(title, 16, 600, card);
    heading->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(heading);
    return card;
}

QWidget* labelled(const QString& label, QWidget* field, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(CustomerStyle::label(label, 13, 500, holder, 0.8));
    // The holder owns the field from here on: deleting the holder deletes the field, whatever
    // parent it came with.
    field->setParent(holder);
    layout->addWidget(field);
    return holder;
}

QScrollArea* scrollBody(QWidget* body, QWidget* parent)
{
    auto* scroll = new QScrollArea(parent);
    // The body follows the viewport's width; as the horizontal bar is off, a body whose minimum
    // width is larger is cut off at the side.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }")
        + CustomerStyle::scrollBars());
    scroll->setWidget(body);
    return scroll;
}

StatusRow::StatusRow(bool active, std::function<void(bool)> onChanged, QWidget* parent)
    : QWidget(parent)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 4, 0, 0);
    m_label = CustomerStyle::label(QString(), 14, 500, this);
    m_label->setObjectName(QStringLiteral("statusText"));
    m_switch = new VSwitch(
        active,
        [this, onChanged = std::move(onChanged)](bool on) {
            // The text changes before the caller hears of it, so a callback that reads text() gets
            // the new state.
            setActive(on);
            if (onChanged)
                onChanged(on);
        },
        this);
    m_switch->setObjectName(QStringLiteral("statusSwitch"));
    row->addWidget(m_label);
    row->addStretch();
    row->addWidget(m_switch);
    // The label was created empty; this gives it its first text.
    setActive(active);
}

QString StatusRow::text() const
{
    return m_label->text();
}

void StatusRow::setActive(bool active)
{
    m_label->setText(active ? QStringLiteral("Active") : QStringLiteral("Inactive"));
    // A switch already at this value is left alone, so a repeated call only sets the same text
    // again.
    if (m_switch->value() != active)
        m_switch->setValue(active);
}

QWidget* statusPill(bool active, QWidget* parent)
{
    auto* holder = new QWidget(parent);
    auto* row = new QHBoxLayout(holder);
    row->setContentsMargins(0, 0, 0, 0);
    auto* pill = new VStatusPill(active ? QStringLiteral("Active") : QStringLiteral("Inactive"),
        active ? VStatusPill::green() : VStatusPill::orange(), holder);
    pill->setFixedWidth(75);
    pill->setObjectName(QStringLiteral("statusPill"));
    row->addWidget(pill);
    // Takes up the spare width, so the pill stays at the left of a wide cell.
    row->addStretch();
    return holder;
}

namespace {

// A table cell's label: the colour goes in through the palette, since a style sheet per cell is
// most of a page's build time.
QLabel* cellLabel(const QString& text, int weight, qreal opacity, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(14, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, opacity));
    label->setPalette(palette);
    return label;
}

} // namespace

QWidget* nameCell(const QString& name, bool elide, QWidget* parent, int lines)
{
    auto* label = cellLabel(name, 700, 1.0, parent);
    label->setObjectName(QStringLiteral("nameCell"));
    if (elide) {
        // The cut is measured in pixels with the bold font already set on the label. The label
        // then holds the shortened text, so the full name is left only in the tooltip.
        label->setText(label->fontMetrics().elidedText(name, Qt::ElideRight, 360));
        label->setToolTip(name);
    } else {
        label->setWordWrap(lines > 1 || !elide);
    }
    return label;
}

QWidget* textCell(const QString& text, QWidget* parent, qreal opacity, int lines)
{
    auto* label = cellLabel(text, 400, opacity, parent);
    label->setWordWrap(lines > 1);
    // Caps the height of wrapped text; with a line spacing of 17 and two lines the limit is 17 * 2
    // + 2 = 36 pixels. A single-line cell gets no cap.
    if (lines > 1)
        label->setMaximumHeight(label->fontMetrics().lineSpacing() * lines + 2);
    return label;
}

bool nameLess(const std::optional<QString>& a, const std::optional<QString>& b)
{
    // A missing name and an empty one are equivalent here: neither sorts before the other.
    return a.value_or(QString()) < b.value_or(QString());
}

bool nameMatches(const std::optional<QString>& name, const QString& query)
{
    // An empty query matches every name that is present, even an empty one, but still leaves out a
    // missing name.
    return name && name->toLower().contains(query.toLower());
}

} // namespace CatalogueForm
