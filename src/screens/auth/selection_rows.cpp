/*
 * A row paints itself as a card and passes clicks to its callback. It never changes its own chosen
 * state, which is fixed at construction, so the owner shows a new choice by building new rows.
 */
#include "screens/auth/selection_rows.h"

#include "components/v_palette.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

SelectionRow::SelectionRow(const QString& text, bool chosen, std::function<void()> onChoose, QWidget* parent)
    : QWidget(parent)
    , m_chosen(chosen)
    , m_onChoose(std::move(onChoose))
{
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(52);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 8, 12, 8);
    m_label = new QLabel(text, this);
    m_label->setFont(VKit::font(15, 600));
    m_check = new QCheckBox(this);
    m_check->setChecked(chosen);
    // The box shows the state; a click on it chooses like the row does.
    connect(m_check, &QCheckBox::clicked, this, [this] {
        // Qt has already flipped the box when clicked arrives, so it is put back to the stored
        // state; the tick moves when the owner rebuilds the rows.
        m_check->setChecked(m_chosen);
        if (m_onChoose)
            m_onChoose();
    });
    layout->addWidget(m_label, 1);
    layout->addWidget(m_check);
}

QString SelectionRow::text() const
{
    return m_label->text();
}

void SelectionRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VColorRoles& roles = VPalette::roles();
    const QColor fill = m_chosen ? VKit::withAlpha(roles.primary, 0.1) : roles.surface;
    VKit::paintCard(painter, rect(), VKit::radius, fill,
        m_chosen ? VKit::withAlpha(roles.primary, 0.35) : VKit::withAlpha(roles.onSurface, 0.1));
}

void SelectionRow::mouseReleaseEvent(QMouseEvent* event)
{
    // The release has to land inside the row, so dragging off before letting go cancels the
    // choice.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onChoose)
        m_onChoose();
}
