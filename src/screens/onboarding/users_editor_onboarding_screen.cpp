/*
 * Turns the shared user editor into a rounded card that sits in a slide-up modal. The look, texts
 * and behaviour are gathered into one UserEditorKind value, which the constructor hands to the
 * base class together with a callback that closes the surrounding modal. The card's width and the
 * choice of the wide layout both come from the width of the parent widget, so they follow the
 * space the modal gives. Painting is done here too, because the widget's own background is
 * translucent.
 */
#include "screens/onboarding/users_editor_onboarding_screen.h"

#include "components/customer_confirm_dialog.h"
#include "components/slide_up_modal.h"
#include "components/themes.h"
#include "components/v_palette.h"
#include "screens/onboarding/onboarding_style.h"

#include <QFrame>
#include <QLabel>
#include <QPainter>

namespace {

// The space the modal gives the card.
int availableWidth(const QWidget& editor)
{
    // Without a parent the answer is editorWidth + narrowInset, chosen so that sizeHint() gives
    // editorWidth whichever side of editorWideFrom it falls on: the narrow branch takes
    // narrowInset off again, the other returns editorWidth as it is.
    const QWidget* space = editor.parentWidget();
    return space ? space->width() : OnboardingLayout::editorWidth + OnboardingLayout::narrowInset;
}

} // namespace

// Static, since the constructor calls it to build the base class, before this object's own part
// exists. The callbacks stored in it capture nothing and take what they need as arguments, so the
// value can outlive this call.
UserEditorKind UsersEditorOnboardingScreen::kind()
{
    UserEditorKind kind;
    // A card of its own in the modal, the header at its top without the hub's menu, Delete as red
    // text and one "saveButton" for Add and Update, the wide actions at every width.
    kind.spec.margins = {28, 24, 28, 0};
    kind.spec.spacing = 0;
    kind.spec.look.menuUpTo = 0;
    kind.spec.look.compactBelow = 0;
    kind.spec.style.tintedDelete = false;
    kind.spec.style.oneSaveName = true;
    kind.spec.validationText = QStringLiteral("Check that all required fields are filled, and try again.");
    kind.spec.ask = confirmDialogAsk();
    kind.objectName = QStringLiteral("usersEditorOnboardingScreen");
    kind.grants = PermissionGrants::Mode::wizard;
    kind.managesUsers = false;
    kind.deleteAsksGrants = false;
    kind.notAllowedAtSave
        = QStringLiteral("This user holds permissions that you do not hold, or is the only one who may manage users.");
    kind.deleteTitle = QStringLiteral("Delete \"%1%2\"?");
    kind.trimsTitle = true;
    kind.switchBeforeStatus = false;
    kind.taskName = QStringLiteral("onboarding user");
    kind.label = [](UserEditorText role, const QString& text, QWidget* parent) {
        switch (role) {
        case UserEditorText::heading:
            return onboardingLabel(text, 18, 600, parent);
        case UserEditorText::caption:
            return onboardingLabel(text, 13, 500, parent);
        case UserEditorText::sizeHint: {
            QLabel* hint = onboardingLabel(text, 12, 400, parent);
            hint->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(VKit::grey().name()));
            return hint;
        }
        // The status role leaves the switch and gets the 14 pixel, weight 500 label below, which
        // is also the fallback that gives every path a return value.
        case UserEditorText::status:
            break;
        }
        return onboardingLabel(text, 14, 500, parent);
    };
    kind.panel = [] { return new QWidget; };
    kind.divider = [](QWidget* parent) -> QWidget* {
        auto* line = new QFrame(parent);
        line->setFixedHeight(1);
        // HexArgb keeps the 0.12 alpha in the colour's text; the default name() would drop it and
        // draw a solid line.
        line->setStyleSheet(QStringLiteral("background: %1; border: none;")
                                .arg(VKit::withAlpha(VPalette::roles().onSurface, 0.12).name(QColor::HexArgb)));
        return line;
    };
    kind.bodyMargins = {0, 16, 0, 28};
    kind.bodySpacing = 16;
    kind.columnsSpacing = 28;
    kind.pictureDiameter = OnboardingLayout::pictureDiameter;
    kind.fieldsStretch = true;
    // These colours are read once, when the kind is built, whereas the divider and size hint
    // callbacks look theirs up when they run.
    const Theme& theme = currentTheme();
    kind.resetLook = {.backgroundColor = VKit::withAlpha(theme.primary, 0.12), .foregroundColor = theme.primary};
    kind.resetFixedSize = true;
    // Uses the same width and limit as sizeHint(), so the wide arrangement and the full card width
    // switch together.
    kind.wide = [](const QWidget& editor) { return availableWidth(editor) >= OnboardingLayout::editorWideFrom; };
    return kind;
}

UsersEditorOnboardingScreen::UsersEditorOnboardingScreen(std::shared_ptr<User> user, QWidget* parent)
    : UserEditorScreen(
        kind(), std::move(user), {}, [this] { SlideUpModal::closeContaining(this); }, parent)
{
    // Leaves the area outside the rounded corners see-through; paintEvent() fills the card itself.
    setAttribute(Qt::WA_TranslucentBackground);
}

UsersEditorOnboardingScreen::~UsersEditorOnboardingScreen() = default;

void UsersEditorOnboardingScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(
        painter, rect(), OnboardingLayout::cardRadius, roles.surface, VKit::withAlpha(roles.onSurface, 0.08));
}

QSize UsersEditorOnboardingScreen::sizeHint() const
{
    using namespace OnboardingLayout;
    const int available = availableWidth(*this);
    // Below editorWideFrom the card gives up narrowInset of the available width; from that limit
    // on it stays at editorWidth, however wide the window.
    const int width = available < editorWideFrom ? available - narrowInset : editorWidth;
    // The whole height there is: the permissions arrive after the modal has placed the card, and
    // the body scrolls inside it.
    const QWidget* space = parentWidget();
    const int height = space ? space->height() - narrowInset : content()->sizeHint().height();
    return {width, height};
}
