/*
 * Draws a rounded search field and reports its text through a callback after typing has paused.
 * Each change of the text restarts a single-shot timer, and its timeout stores the text and passes
 * it on.
 */
#include "components/searchable_dropdown/custom_search_bar.h"

#include "components/v_field_style.h"
#include "components/v_palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>

CustomSearchBar::CustomSearchBar(std::function<void(const QString&)> onSearch, QWidget* parent)
    : QFrame(parent)
    , m_onSearch(std::move(onSearch))
    , m_edit(new QLineEdit(this))
{
    const VColorRoles& roles = VPalette::roles();
    setFixedHeight(40);
    setCursor(Qt::IBeamCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 0, 12, 0);
    row->setSpacing(8);
    auto* icon = new QLabel(this);
    icon->setPixmap(VIcons::pixmap(VIcon::search, VKit::grey(), 20));
    row->addWidget(icon);
    m_edit->setPlaceholderText(tr("Search"));
    m_edit->setFrame(false);
    m_edit->setFont(VKit::font(14));
    m_edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: transparent; border: none; color: %1; }").arg(roles.onSurface.name()));
    QPalette palette = m_edit->palette();
    palette.setColor(QPalette::PlaceholderText, roles.hint);
    m_edit->setPalette(palette);
    row->addWidget(m_edit, 1);
    m_delay.setSingleShot(true);
    m_delay.setInterval(reportDelayMs);
    // Starting a running timer begins its wait anew. With letters typed at 0 ms and 150 ms, the
    // callback runs once, at about 350 ms, with both letters.
    connect(m_edit, &QLineEdit::textChanged, this, [this] { m_delay.start(); });
    connect(&m_delay, &QTimer::timeout, this, [this] {
        // Stored before the callback, so that a listener asking for the reported text gets the new
        // one.
        m_reported = m_edit->text();
        if (m_onSearch)
            m_onSearch(m_reported);
    });
}

void CustomSearchBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, VPalette::roles().tertiaryContainer);
}

void CustomSearchBar::mousePressEvent(QMouseEvent* event)
{
    // Presses on the icon or the margins land on the frame, so the focus is passed to the edit to
    // make the whole bar act as the field.
    m_edit->setFocus(Qt::MouseFocusReason);
    QFrame::mousePressEvent(event);
}
