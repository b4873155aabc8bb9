/*
 * Lays out and paints a button face from a few stored properties. Setters store a value and then
 * refresh what depends on it: a repaint for the fill and outline, and new pixmaps and a new style
 * sheet for the foreground. One layout row holds the leading icon, the content and the trailing
 * icon, and the content slot takes either a caller's widget or the label that setLabelText()
 * creates. Hover, pressed and enabled state are read at paint time.
 */
#include "components/v_button_base.h"

#include "components/v_palette.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

VButtonBase::VButtonBase(QWidget* parent)
    : QAbstractButton(parent)
    , m_row(new QHBoxLayout(this))
    , m_leading(new QLabel(this))
    , m_trailing(new QLabel(this))
{
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    m_row->setSpacing(8);
    m_row->addWidget(m_leading);
    m_row->addWidget(m_trailing);
    // The labels let mouse events through to the button and stay hidden until refreshIcons() has
    // an icon for them, so they take no room in the row.
    for (QLabel* label : {m_leading, m_trailing}) {
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        label->hide();
    }
}

void VButtonBase::setBackground(const QColor& color)
{
    m_background = color;
    update();
}

// Icons are pixmaps already rendered in the foreground colour and the label has it in its style
// sheet, so a repaint alone would leave both in the old colour.
void VButtonBase::setForeground(const QColor& color)
{
    m_foreground = color;
    refreshIcons();
    refreshLabel();
    update();
}

void VButtonBase::setRadius(int radius)
{
    m_radius = radius;
    update();
}

void VButtonBase::setOutline(const QColor& color, qreal width)
{
    m_outline = color;
    m_outlineWidth = width;
    update();
}

void VButtonBase::setInsets(const QMargins& insets)
{
    m_row->setContentsMargins(insets);
}

QMargins VButtonBase::insets() const
{
    return m_row->contentsMargins();
}

// The label is made on first use and then reused, replacing any other content widget. The text
// also goes to the base class, so text() agrees with labelText().
void VButtonBase::setLabelText(const QString& text, const QFont& font)
{
    if (!m_text) {
        m_text = new QLabel(this);
        m_text->setTextFormat(Qt::PlainText);
        m_text->setAttribute(Qt::WA_TransparentForMouseEvents);
        setContentWidget(m_text);
    }
    m_text->setText(text);
    m_text->setFont(font);
    setText(text);
    refreshLabel();
}

QString VButtonBase::labelText() const
{
    return m_text ? m_text->text() : QString();
}

// Replaces the content and schedules the old widget for deletion. The widget must not be null.
// Setting the current widget again returns early, as it would otherwise be deleted while still in
// use.
void VButtonBase::setContentWidget(QWidget* widget)
{
    if (m_content == widget)
        return;
    if (m_content) {
        m_row->removeWidget(m_content);
        // When the label itself is replaced, its pointer is cleared so that refreshLabel() cannot
        // reach a deleted widget and the next setLabelText() makes a new one.
        if (m_content == m_text)
            m_text = nullptr;
        m_content->deleteLater();
    }
    m_content = widget;
    widget->setParent(this);
    widget->setAttribute(Qt::WA_TransparentForMouseEvents);
    // This covers only the children present now; one added later would take the mouse itself.
    for (QWidget* child : widget->findChildren<QWidget*>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Index 1 lies between the two icon labels, and the stretch gives the content the spare width.
    m_row->insertWidget(1, widget, 1);
    widget->show();
}

void VButtonBase::setLeadingIcon(std::optional<VIcon> icon, int size)
{
    m_leadingIcon = icon;
    m_leadingSize = size;
    refreshIcons();
}

void VButtonBase::setTrailingIcon(std::optional<VIcon> icon, int size)
{
    m_trailingIcon = icon;
    m_trailingSize = size;
    refreshIcons();
}

void VButtonBase::setContentSpacing(int spacing)
{
    m_row->setSpacing(spacing);
}

QColor VButtonBase::paintedBackground() const
{
    if (!isEnabled() && m_greyWhenDisabled)
        return VKit::disabledGrey();
    return m_background;
}

void VButtonBase::setPressCallback(std::function<void()> callback)
{
    // Dropping the earlier connection keeps a single callback at a time, and an empty one just
    // removes it. Connections from clicked to other receivers are untouched.
    disconnect(this, &QAbstractButton::clicked, this, nullptr);
    if (callback)
        connect(this, &QAbstractButton::clicked, this, [callback = std::move(callback)] { callback(); });
}

QSize VButtonBase::sizeHint() const
{
    QSize size = m_row->sizeHint();
    // Equal minimum and maximum heights mean a fixed height, which then overrides the row's own: a
    // button fixed at 40 reports 40 even if its content wants less.
    if (minimumHeight() > 0 && minimumHeight() == maximumHeight())
        size.setHeight(minimumHeight());
    return size;
}

QSize VButtonBase::minimumSizeHint() const
{
    return sizeHint();
}

void VButtonBase::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A stroke is centred on its path, so the face shrinks by half the outline width to keep it
    // inside the widget: 1.5 gives 0.75 on each side. The outline is drawn last, so the fill and
    // wash do not cover it.
    const qreal inset = m_outlineWidth / 2.0;
    const QRectF face = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    QPainterPath shape;
    shape.addRoundedRect(face, m_radius, m_radius);
    painter.fillPath(shape, paintedBackground());
    if (isEnabled() && (m_hover || isDown())) {
        // A light wash of the foreground, as ink on a pressable surface.
        painter.fillPath(shape, VKit::withAlpha(m_foreground, isDown() ? 0.16 : 0.08));
    }
    if (m_outlineWidth > 0) {
        painter.setPen(QPen(m_outline, m_outlineWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(shape);
    }
}

void VButtonBase::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void VButtonBase::leaveEvent(QEvent* event)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void VButtonBase::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    QAbstractButton::changeEvent(event);
}

// Renders at the screen's pixel ratio when that is above 1, otherwise at 2. It must run after any
// change of icon, size or foreground.
void VButtonBase::refreshIcons()
{
    const auto apply = [this](QLabel* label, std::optional<VIcon> icon, int size) {
        label->setVisible(icon.has_value());
        if (icon) {
            label->setPixmap(
                VIcons::pixmap(*icon, m_foreground, size, 2.0, devicePixelRatioF() > 1 ? devicePixelRatioF() : 2.0));
            label->setFixedSize(size, size);
        }
    };
    apply(m_leading, m_leadingIcon, m_leadingSize);
    apply(m_trailing, m_trailingIcon, m_trailingSize);
}

void VButtonBase::refreshLabel()
{
    // HexArgb keeps the colour's alpha, so a faded foreground fades the text too.
    if (m_text)
        m_text->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(m_foreground.name(QColor::HexArgb)));
}
