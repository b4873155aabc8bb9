/*
 * Builds a small card that asks a question and runs a callback when the user agrees. The static
 * open creates the card with that callback and hands it to the slide-up modal, which puts it over
 * the window. Both buttons end by closing the modal around the card, and only confirming goes on
 * to run the callback. The last function wraps open as a plain function value, so that the editor
 * frame can ask its questions through it.
 */
#include "components/customer_confirm_dialog.h"

#include "components/customer_style.h"
#include "components/slide_up_modal.h"
#include "components/v_button_primary.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace { } // namespace

CustomerConfirmDialog* CustomerConfirmDialog::open(QWidget* over, const QString& title, const QString& text,
    const QString& confirmLabel, std::function<void()> onConfirm)
{
    auto* dialog = new CustomerConfirmDialog(title, text, confirmLabel, std::move(onConfirm));
    SlideUpModal::open(over, dialog, SlideUpModal::Dismiss::byTapOutside, SlideUpModal::Motion::none);
    return dialog;
}

CustomerConfirmDialog::CustomerConfirmDialog(
    const QString& title, const QString& text, const QString& confirmLabel, std::function<void()> onConfirm)
    : m_title(title)
    , m_onConfirm(std::move(onConfirm))
{
    setObjectName(QStringLiteral("customerConfirmDialog"));
    setFixedWidth(420);
    const VColorRoles& roles = VPalette::roles();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(12);
    // Heading and body wrap inside the fixed width: 420 less the two side margins of 24 leaves 372
    // pixels for a line.
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("title"));
    heading->setFont(VKit::font(18, 600));
    heading->setWordWrap(true);
    heading->setStyleSheet(QStringLiteral("color: %1;").arg(roles.onSurface.name()));
    auto* body = new QLabel(text, this);
    body->setObjectName(QStringLiteral("text"));
    body->setFont(VKit::font(14, 400));
    body->setWordWrap(true);
    // The alpha has to be in the colour's name, so the eight-digit ARGB form is used; the default
    // form would drop the 0.75.
    body->setStyleSheet(QStringLiteral("color: %1;").arg(VKit::withAlpha(roles.onSurface, 0.75).name(QColor::HexArgb)));
    layout->addWidget(heading);
    layout->addWidget(body);
    layout->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(new VSecondaryButton([this] { cancel(); }, QStringLiteral("Cancel"), {}, this));
    buttons->addWidget(
        new VPrimaryButton([this] { confirm(); }, CustomerStyle::dangerRed(), Qt::white, confirmLabel, {}, this));
    layout->addLayout(buttons);
}

void CustomerConfirmDialog::confirm()
{
    // Closing may destroy this dialog and its members, so the callback is moved to a local first.
    // After the close only that local is used.
    std::function<void()> onConfirm = std::move(m_onConfirm);
    SlideUpModal::closeContaining(this);
    if (onConfirm)
        onConfirm();
}

void CustomerConfirmDialog::cancel()
{
    SlideUpModal::closeContaining(this);
}

void CustomerConfirmDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), 16, roles.surface, roles.tertiary);
}

VEditorSpec::Ask confirmDialogAsk()
{
    return [](QWidget* over, const QString& title, const QString& text, const QString& yes,
               std::function<void()> onYes) { CustomerConfirmDialog::open(over, title, text, yes, std::move(onYes)); };
}
