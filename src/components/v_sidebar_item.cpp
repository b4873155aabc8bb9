/*
 * Draws a sidebar entry: labels and an optional icon in a layout, over a rounded block painted by
 * hand when the entry is selected. Selection and attention are fixed at construction; only the
 * colours change later, when the palette's signal calls restyle(). A tap is reported on release.
 */
#include "components/v_sidebar_item.h"

#include "components/v_palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
// Empty strip above and below the painted block. The layout adds it to its own 12, so the content
// keeps 12 inside the block, and the shadow has room below.
constexpr int outerMargin = 4;

class AttentionDot : public QWidget
{
public:
    explicit AttentionDot(QWidget* parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("attentionDot"));
        setFixedSize(10, 10);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(VPalette::roles().primary);
        painter.drawEllipse(rect());
    }
};
} // namespace

VSidebarItem::VSidebarItem(const QString& title, const QString& subtitle, QWidget* icon, bool selected,
    std::function<void()> onTap, bool attention, QWidget* parent)
    : QWidget(parent)
    , m_title(new QLabel(title, this))
    , m_subtitle(new QLabel(subtitle, this))
    , m_selected(selected)
    , m_attention(attention)
    , m_onTap(std::move(onTap))
{
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(15, 12 + outerMargin, 15, 12 + outerMargin);
    row->setSpacing(16);
    if (icon) {
        // The entry takes ownership of the icon, which is then deleted with it.
        icon->setParent(this);
        row->addWidget(icon);
    }
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Plain text keeps a title or subtitle containing markup characters from being rendered as
    // rich text.
    for (QLabel* label : {m_title, m_subtitle})
        label->setTextFormat(Qt::PlainText);
    m_title->setFont(VKit::font(14, 600));
    m_subtitle->setFont(VKit::font(13));
    texts->addWidget(m_title);
    texts->addWidget(m_subtitle);
    row->addLayout(texts);
    // With a dot the entry fills the width, so the stretch can push the dot to the right edge;
    // without one it is no wider than its content.
    if (attention) {
        row->addStretch(1);
        row->addWidget(new AttentionDot(this));
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    }
    restyle();
    connect(&VPalette::instance(), &VPalette::changed, this, &VSidebarItem::restyle);
}

void VSidebarItem::restyle()
{
    const QColor text = VPalette::roles().onSurface;
    const auto colour = [&](qreal opacity) {
        return QStringLiteral("color: %1;").arg(VKit::withAlpha(text, opacity).name(QColor::HexArgb));
    };
    m_title->setStyleSheet(colour(m_selected ? 0.9 : 0.7));
    m_subtitle->setStyleSheet(colour(m_selected ? 0.5 : 0.4));
    // The labels repaint through their style sheets, but the block is painted here and needs its
    // own request.
    update();
}

void VSidebarItem::paintEvent(QPaintEvent*)
{
    if (!m_selected)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF block = QRectF(rect()).adjusted(0, outerMargin, 0, -outerMargin);
    // Soft shadow: 4 px down, blur 2, spread -2.
    for (int i = 0; i < 3; ++i) {
        QPainterPath shadow;
        // Gives -2, -1.25 and -0.5, three nested shapes whose faint fills add up towards the
        // middle. The largest ends 3.5 below the block, within the outer margin of 4.
        const qreal grow = -2 + i * 0.75;
        shadow.addRoundedRect(block.translated(0, 4).adjusted(-grow, -grow, grow, grow), 11, 11);
        painter.fillPath(shadow, QColor(0, 0, 0, 5));
    }
    QPainterPath face;
    face.addRoundedRect(block, 11, 11);
    painter.fillPath(face, VPalette::roles().primaryContainer);
}

void VSidebarItem::mouseReleaseEvent(QMouseEvent* event)
{
    // A release outside the entry does nothing, so a press can be cancelled by dragging away.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_onTap)
        m_onTap();
    QWidget::mouseReleaseEvent(event);
}
