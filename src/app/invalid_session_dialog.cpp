/*
 * Shows a modal notice that the session has expired, with a button that leads to the sign-out
 * route. show() builds the dialog and its button first and then puts a VModalLayer around it; the
 * button reaches that layer through a shared slot filled last. The dialog's object name serves
 * both as the style sheet's selector and as the mark by which a later call sees that a dialog is
 * already up.
 */
#include "app/invalid_session_dialog.h"

#include "app/root_routes.h"
#include "app/v_modal_layer.h"
#include "components/v_button_primary.h"
#include "components/v_palette.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <memory>

namespace {

const char* const kDialogName = "invalidSessionDialog";

QLabel* line(const QString& text, const QFont& font, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // The dialog is 420 wide with margins of 24 on each side, which leaves 372 for a line, so
    // longer text has to wrap.
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, VPalette::roles().onSurface);
    label->setPalette(palette);
    return label;
}

} // namespace

void InvalidSessionDialog::show(QWidget* over)
{
    // The search starts from the window, since callers may pass different widgets of the same one.
    QWidget* window = over->window();
    // Several checks may find the session rejected at once: one dialog says it.
    if (window->findChild<QWidget*>(QLatin1String(kDialogName)))
        return;
    const VColorRoles& roles = VPalette::roles();
    auto* dialog = new QWidget;
    dialog->setObjectName(QLatin1String(kDialogName));
    dialog->setAttribute(Qt::WA_StyledBackground);
    // An invalid colour would be written as black by name(), so the primary colour steps in.
    const QColor background = roles.primaryContainer.isValid() ? roles.primaryContainer : roles.primary;
    // The selector limits the rule to the dialog itself; a bare declaration would also give the
    // labels and the button this background and radius.
    dialog->setStyleSheet(
        QStringLiteral("#%1 { background: %2; border-radius: 20px; }").arg(kDialogName, background.name()));
    dialog->setFixedWidth(420);
    auto* column = new QVBoxLayout(dialog);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(12);
    column->addWidget(line(QStringLiteral("Invalid Session"), VKit::font(18, 500), dialog));
    column->addWidget(line(QStringLiteral("Your session has expired. Please sign in again."), VKit::font(14), dialog));
    column->addSpacing(6);

    // The button is made before the layer, so that the layer centres the whole dialog.
    auto layer = std::make_shared<QPointer<VModalLayer>>();
    // The handler is made before the layer exists, so it captures the slot and not the layer. By
    // the time of a click the slot has been filled, and its QPointer reads null if the layer has
    // been deleted since.
    auto* signOut = new VPrimaryButton(
        [layer] {
            if (*layer)
                (*layer)->close_();
            // Looked up at the click, not when the dialog is built, so the root current at that
            // moment gets the route; with none, the dialog only closes.
            if (RootRoutes* routes = RootRoutes::current())
                routes->pushNamedAndRemoveAll(QStringLiteral("/sign-out"));
        },
        roles.primary, Qt::white, QStringLiteral("Sign Out"), {}, dialog);
    signOut->setObjectName(QStringLiteral("signOutButton"));
    column->addWidget(signOut, 0, Qt::AlignHCenter);

    VModalLayer::Options options;
    options.barrierDismissible = false;
    *layer = new VModalLayer(over, dialog, options);
}
