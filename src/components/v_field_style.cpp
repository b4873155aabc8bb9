/*
 * Gives line edits their shared look and makes room inside them for extra widgets. apply() sets
 * what stays fixed and leaves colours to restyle(), which runs again at each palette change.
 */
#include "components/v_field_style.h"

#include "components/v_palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

namespace {

void restyle(QLineEdit* edit)
{
    const VColorRoles& r = VPalette::roles();
    // The border of an invalid field follows the dynamic property `invalid`; Qt needs the field
    // repolished after that property changes. Its rule stands last, so it also beats the disabled
    // border.
    edit->setStyleSheet(
        QStringLiteral("QLineEdit { background: %1; border: none; border-radius: 11px; padding: 0 16px;"
                       " color: %2; selection-background-color: %3; lineedit-password-character: 8226; }"
                       "QLineEdit:disabled { background: transparent; border: 1px solid %4; }"
                       "QLineEdit[invalid=\"true\"] { border: 2px solid %5; }")
            .arg(r.inputFill.name(), r.onSurface.name(), VKit::withAlpha(VKit::accent(), 0.35).name(QColor::HexArgb),
                r.tertiary.name(), VKit::destructive().name()));
    QPalette palette = edit->palette();
    palette.setColor(QPalette::PlaceholderText, r.hint);
    palette.setColor(QPalette::Text, r.onSurface);
    edit->setPalette(palette);
}

} // namespace

namespace VFieldStyle {

void apply(QLineEdit* edit)
{
    edit->setFont(VKit::font(14));
    edit->setMinimumHeight(VKit::controlHeight);
    edit->setAttribute(Qt::WA_MacShowFocusRect, false);
    restyle(edit);
    // The field as context ends the connection with it. Each call to apply() adds another
    // connection, so call it once per field.
    QObject::connect(&VPalette::instance(), &VPalette::changed, edit, [edit] { restyle(edit); });
}

void addTrailingWidget(QLineEdit* edit, QWidget* widget)
{
    auto* row = qobject_cast<QHBoxLayout*>(edit->layout());
    if (!row) {
        row = new QHBoxLayout(edit);
        row->setContentsMargins(0, 0, 8, 0);
        row->setSpacing(4);
        row->addStretch(1);
    }
    widget->setParent(edit);
    widget->setCursor(Qt::ArrowCursor);
    row->addWidget(widget, 0, Qt::AlignVCenter);
    // Keeps typed text clear of the widgets: two shown ones 24 and 30 wide give 8 + 28 + 34 = 70.
    // Hidden ones do not count, and the margin is worked out only here, not when a widget is shown
    // or hidden later.
    int width = 8;
    for (int i = 0; i < row->count(); ++i) {
        if (QWidget* w = row->itemAt(i)->widget(); w && !w->isHidden())
            width += w->sizeHint().width() + row->spacing();
    }
    edit->setTextMargins(0, 0, width, 0);
}

void addLeadingIcon(QLineEdit* edit, VIcon icon)
{
    edit->addAction(VIcons::icon(icon, VKit::grey(), 20), QLineEdit::LeadingPosition);
}

} // namespace VFieldStyle
