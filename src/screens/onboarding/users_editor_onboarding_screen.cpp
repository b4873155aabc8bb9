#include "screens/onboarding/users_editor_onboarding_screen.h"

#include "blocs/current_records.h"
#include "blocs/service_registry.h"
#include "blocs/user_bloc.h"
#include "blocs/v_image_bloc.h"
#include "components/image_pickers/platform_image_picker_mobile.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_switch.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "components/v_toast_error.h"
#include "models/user.h"
#include "models/v_image.h"
#include "resources/themes.h"
#include "resources/utils/backend/detached_task.h"
#include "resources/utils/backend/http_utility.h"
#include "screens/auth/slide_up_modal.h"
#include "screens/customers/customer_confirm_dialog.h"
#include "screens/customers/customer_picture_box.h"
#include "screens/onboarding/onboarding_style.h"
#include "screens/settings/users/permissions_editor.h"
#include "screens/settings/users/user_save.h"
#include "store/box.h"

#include <QBoxLayout>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>

namespace {

QWidget* onboardingField(const QString& label, QWidget* field, QWidget* parent)
{
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(onboardingLabel(label, 13, 500, block));
    field->setParent(block);
    field->setFixedHeight(40);
    layout->addWidget(field);
    return block;
}

QFrame* onboardingDivider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: %1; border: none;")
                            .arg(VKit::withAlpha(VPalette::roles().onSurface, 0.12).name(QColor::HexArgb)));
    return line;
}

} // namespace

namespace {

// The wizard's editor: a card of its own in the modal, the header at its top without the hub's
// menu, Delete as red text and one "saveButton" for Add and Update, the wide actions at every width.
VEditorSpec onboardingEditorSpec()
{
    VEditorSpec spec;
    spec.margins = {28, 24, 28, 0};
    spec.spacing = 0;
    spec.look.menuUpTo = 0;
    spec.look.compactBelow = 0;
    spec.style.tintedDelete = false;
    spec.style.oneSaveName = true;
    spec.validationText = QStringLiteral("Check that all required fields are filled, and try again.");
    spec.ask = confirmDialogAsk();
    return spec;
}

} // namespace

UsersEditorOnboardingScreen::UsersEditorOnboardingScreen(std::shared_ptr<User> user, QWidget* parent)
    : VEditorScreen(onboardingEditorSpec(), {}, [this] { SlideUpModal::closeContaining(this); }, parent)
    , m_user(std::move(user))
{
    setObjectName(QStringLiteral("usersEditorOnboardingScreen"));
    setAttribute(Qt::WA_TranslucentBackground);
    connect(this, &VEditorScreen::closed, this, &UsersEditorOnboardingScreen::finished);
    // A user the backend never had goes after the question; nothing typed here reaches a stored
    // user otherwise.
    editorSpec().mustConfirmLeave = [this] { return isNewUser() && m_user->isInBox(); };
    editorSpec().leaveTitle = QStringLiteral("Discard User?");
    editorSpec().leaveText = QStringLiteral("Are you sure you want to discard this User? This action cannot be undone.");
    editorSpec().discardConfirmed = [this]() -> QCoro::Task<void> {
        discard();
        co_return;
    };
    const Theme& theme = currentTheme();

    m_body = new QWidget;
    content()->addWidget(onboardingScroll(m_body, this), 1);
    auto* body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 16, 0, 28);
    body->setSpacing(16);

    // Picture beside the fields (stacked in a narrow space).
    m_columns = new QBoxLayout(QBoxLayout::LeftToRight);
    m_columns->setSpacing(28);
    auto* pictureColumn = new QVBoxLayout;
    pictureColumn->setSpacing(8);
    m_picture = new CustomerPictureBox(OnboardingLayout::pictureDiameter, m_body);
    m_picture->setObjectName(QStringLiteral("userPicture"));
    m_picture->setAddress(m_user->imagePath);
    connect(m_picture, &CustomerPictureBox::tapped, this, &UsersEditorOnboardingScreen::pickImage);
    pictureColumn->addWidget(m_picture, 0, Qt::AlignHCenter);
    m_sizeHint = onboardingLabel(QStringLiteral("Recommended size: 500 x 500"), 12, 400, m_body);
    m_sizeHint->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(VKit::grey().name()));
    m_sizeHint->setAlignment(Qt::AlignCenter);
    pictureColumn->addWidget(m_sizeHint);
    pictureColumn->addStretch();
    m_columns->addLayout(pictureColumn);

    auto* fields = new QVBoxLayout;
    fields->setSpacing(14);
    fields->addWidget(onboardingLabel(QStringLiteral("General"), 18, 600, m_body));
    m_fname = new VTextField({.hintText = QStringLiteral("Enter...")});
    m_fname->setObjectName(QStringLiteral("firstNameField"));
    m_sname = new VTextField({.hintText = QStringLiteral("Enter...")});
    m_sname->setObjectName(QStringLiteral("lastNameField"));
    m_email = new VTextField({.keyboardType = VKeyboardType::emailAddress, .hintText = QStringLiteral("Enter...")});
    m_email->setObjectName(QStringLiteral("emailField"));
    auto* eye = new QToolButton;
    eye->setCursor(Qt::PointingHandCursor);
    eye->setAutoRaise(true);
    eye->setObjectName(QStringLiteral("passwordEye"));
    eye->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    eye->setIcon(VIcons::icon(VIcon::eyeOff, VKit::grey(), 18));
    m_password = new VPasswordTextField(true, {.hintText = QStringLiteral("Enter..."), .suffixButton = eye});
    m_password->setObjectName(QStringLiteral("passwordField"));
    connect(eye, &QToolButton::clicked, m_password, [this, eye] {
        m_password->setObscureText(!m_password->obscureText());
        eye->setIcon(VIcons::icon(m_password->obscureText() ? VIcon::eyeOff : VIcon::eye, VKit::grey(), 18));
    });
    auto* pairs = new QWidget(m_body);
    m_pairs = new QGridLayout(pairs);
    m_pairs->setContentsMargins(0, 0, 0, 0);
    m_pairs->setHorizontalSpacing(14);
    m_pairs->setVerticalSpacing(12);
    m_passwordBlock = onboardingField(QStringLiteral("Password *"), m_password, pairs);
    m_pairBlocks = {onboardingField(QStringLiteral("First Name *"), m_fname, pairs),
        onboardingField(QStringLiteral("Last Name"), m_sname, pairs),
        onboardingField(QStringLiteral("Email Address *"), m_email, pairs), m_passwordBlock};
    fields->addWidget(pairs);

    auto* statusRow = new QHBoxLayout;
    m_statusText = onboardingLabel(QString(), 14, 500, m_body);
    statusRow->addWidget(m_statusText);
    m_switch = new VSwitch(
        m_user->live.value_or(true), [this](bool) { refresh(); }, m_body);
    m_switch->setObjectName(QStringLiteral("statusSwitch"));
    statusRow->addWidget(m_switch);
    statusRow->addStretch();
    fields->addLayout(statusRow);

    auto* reset = new VSecondaryButton([this] { sendResetEmail(); }, QStringLiteral("Reset Password"),
        {.backgroundColor = VKit::withAlpha(theme.primary, 0.12), .foregroundColor = theme.primary}, m_body);
    reset->setObjectName(QStringLiteral("resetPasswordButton"));
    reset->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_reset = reset;
    auto* resetRow = new QHBoxLayout;
    resetRow->addWidget(reset);
    resetRow->addStretch();
    fields->addLayout(resetRow);
    fields->addStretch();
    m_columns->addLayout(fields, 1);
    body->addLayout(m_columns);

    body->addWidget(onboardingDivider(m_body));
    m_permissions = new PermissionsEditor(m_user, PermissionGrants::Mode::wizard, m_body);
    connect(m_permissions, &PermissionsEditor::readyChanged, this, [this] { refresh(); });
    connect(m_permissions, &PermissionsEditor::notice, this,
        [this](const QString& title, const QString& message) { showError(title, message); });
    body->addWidget(m_permissions);

    // The stored secrets never come into the form.
    m_fname->setText(m_user->fname.value_or(QString()));
    m_sname->setText(m_user->sname.value_or(QString()));
    m_email->setText(m_user->email.value_or(QString()));
    connect(m_fname, &QLineEdit::textChanged, this, &UsersEditorOnboardingScreen::refresh);
    connect(m_sname, &QLineEdit::textChanged, this, &UsersEditorOnboardingScreen::refresh);
    relayout();
    setStateSource([this] {
        return VEditorHeader::State {.title = titleText(),
            .isNew = isNewUser(),
            .deleteOffered = isDeleteOffered(),
            .compactDeleteOffered = isDeleteOffered(),
            .saveEnabled = m_permissions->isReady()};
    });
    refresh();
}

UsersEditorOnboardingScreen::~UsersEditorOnboardingScreen() = default;

void UsersEditorOnboardingScreen::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const VColorRoles& roles = VPalette::roles();
    VKit::paintCard(painter, rect(), OnboardingLayout::cardRadius, roles.surface, VKit::withAlpha(roles.onSurface, 0.08));
}

bool UsersEditorOnboardingScreen::isNewUser() const
{
    return !m_user->isUploaded;
}

bool UsersEditorOnboardingScreen::isSelf() const
{
    const QString me = currentUserOrEmpty()->guid.value_or(QString());
    return !me.isEmpty() && me == m_user->guid.value_or(QString());
}

bool UsersEditorOnboardingScreen::isDeleteOffered() const
{
    // Without a signed-in user nobody can be told apart from the owner, so nobody is deleted here.
    return !isNewUser() && !isSelf() && currentUserOrEmpty()->guid.has_value();
}

QString UsersEditorOnboardingScreen::titleText() const
{
    if (isNewUser())
        return QStringLiteral("New User");
    const QString first = m_fname->text().isEmpty() ? QStringLiteral("User") : m_fname->text();
    return QStringLiteral("Edit %1 %2").arg(first, m_sname->text()).trimmed();
}

bool UsersEditorOnboardingScreen::validateForm() const
{
    return !m_fname->text().isEmpty() && !m_email->text().isEmpty();
}

int UsersEditorOnboardingScreen::availableWidth() const
{
    const QWidget* space = parentWidget();
    return space ? space->width() : OnboardingLayout::editorWidth + OnboardingLayout::narrowInset;
}

QSize UsersEditorOnboardingScreen::sizeHint() const
{
    using namespace OnboardingLayout;
    const int available = availableWidth();
    const int width = available < editorWideFrom ? available - narrowInset : editorWidth;
    // The whole height there is: the permissions arrive after the modal has placed the card, and
    // the body scrolls inside it.
    const QWidget* space = parentWidget();
    const int height = space ? space->height() - narrowInset : m_body->sizeHint().height();
    return {width, height};
}

void UsersEditorOnboardingScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if ((availableWidth() >= OnboardingLayout::editorWideFrom) != m_wide)
        relayout();
}

void UsersEditorOnboardingScreen::relayout()
{
    m_wide = availableWidth() >= OnboardingLayout::editorWideFrom;
    m_columns->setDirection(m_wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    for (QWidget* block : m_pairBlocks)
        m_pairs->removeWidget(block);
    int index = 0;
    for (QWidget* block : m_pairBlocks) {
        if (m_wide)
            m_pairs->addWidget(block, index / 2, index % 2);
        else
            m_pairs->addWidget(block, index, 0);
        ++index;
    }
}

void UsersEditorOnboardingScreen::refresh()
{
    m_statusText->setText(m_switch->value() ? QStringLiteral("Active") : QStringLiteral("Inactive"));
    m_passwordBlock->setVisible(isNewUser());
    m_reset->setVisible(!isNewUser());
    m_reset->setEnabled(PermissionGrants::maySetSecretsOf(*m_user));
    m_sizeHint->setVisible(!m_pickedImage);
    refreshHeader();
}

void UsersEditorOnboardingScreen::save()
{
    if (isBusy() || !m_permissions->isReady())
        return;
    if (!validateForm()) {
        showValidationError();
        return;
    }
    if (isEmailTakenByOther(*m_user, m_email->text())) {
        showError(QStringLiteral("Email Address Already Exists"),
            QStringLiteral("The email address has already been taken, use a different email address and try again."));
        return;
    }
    startSave([this] { return runSave(); }, QStringLiteral("Save onboarding user"));
}

QCoro::Task<VEditorScreen::SaveOutcome> UsersEditorOnboardingScreen::runSave()
{
    QPointer<UsersEditorOnboardingScreen> self(this);
    // Built first: a braced temporary inside a co_await is destroyed twice by this compiler.
    UserFormValues values {.fname = m_fname->text(),
        .sname = m_sname->text(),
        .email = m_email->text(),
        .password = isNewUser() ? m_password->text().trimmed() : QString(),
        .live = m_switch->value(),
        .imagePath = m_pickedImage};
    const UserSaveOutcome outcome = co_await saveEditedUser(m_user, std::move(values), m_permissions);
    if (!self || outcome == UserSaveOutcome::abandoned)
        co_return SaveOutcome::abandoned;
    switch (outcome) {
    case UserSaveOutcome::notStored:
        showError(QStringLiteral("Not Saved"), QStringLiteral("The user could not be stored on this till. Try again."));
        co_return SaveOutcome::kept;
    case UserSaveOutcome::notAllowed:
        showError(QStringLiteral("Not Allowed"),
            QStringLiteral("This user holds permissions that you do not hold, or is the only one who may manage "
                           "users."));
        co_return SaveOutcome::kept;
    case UserSaveOutcome::notSent:
        showNotSaved(QStringLiteral("Not Saved to the Server"),
            QStringLiteral("The user is kept on this till and will be sent again with the next upload. Check the "
                           "connection and try again."));
        co_return SaveOutcome::kept;
    default:
        break;
    }
    co_return SaveOutcome::saved;
}

void UsersEditorOnboardingScreen::cancel()
{
    leave();
}

void UsersEditorOnboardingScreen::discard()
{
    // Only a user the backend never had is discarded here.
    if (m_user->isUploaded)
        return;
    discardUnsentUser(*m_user);
    emit service<UserBloc>().changed();
}

void UsersEditorOnboardingScreen::requestDelete()
{
    if (!isDeleteOffered())
        return;
    const QString first = m_user->fname.value_or(QString());
    const QString last = m_user->sname.value_or(QString());
    const QString title = !first.isEmpty() && !last.isEmpty() ? QStringLiteral("Delete \"%1%2\"?").arg(first, last)
                                                              : QStringLiteral("Delete user?");
    confirm(title, QStringLiteral("Are you sure you want to delete this user? This action cannot be undone."), [this] {
        startDelete([this] { return service<UserBloc>().deleteUser(m_user); },
            QStringLiteral("The user is deleted on this till; the server hears of it with the next upload."),
            QStringLiteral("Delete onboarding user"));
    });
}

void UsersEditorOnboardingScreen::confirmDelete()
{
    requestDelete();
}

void UsersEditorOnboardingScreen::sendResetEmail()
{
    if (isNewUser() || isBusy() || !PermissionGrants::maySetSecretsOf(*m_user))
        return;
    runDetached(runResetEmail(), QStringLiteral("Onboarding reset password e-mail"));
}

QCoro::Task<void> UsersEditorOnboardingScreen::runResetEmail()
{
    QPointer<UsersEditorOnboardingScreen> self(this);
    setBusy(true);
    QString email = m_user->email.value_or(QString());
    QPointer<QWidget> screen(this);
    co_await sendPasswordResetEmail(std::move(email), screen);
    if (self)
        setBusy(false);
}

void UsersEditorOnboardingScreen::pickImage()
{
    if (m_picture->isUploading())
        return;
    runDetached(runPickImage(), QStringLiteral("Onboarding user picture"));
}

QCoro::Task<void> UsersEditorOnboardingScreen::runPickImage()
{
    QPointer<UsersEditorOnboardingScreen> self(this);
    m_picture->setUploading(true);
    std::optional<QString> failure;
    try {
        PlatformImagePicker picker(m_imagePicker, this);
        const std::optional<QByteArray> bytes = co_await picker.pickImage();
        if (!self)
            co_return;
        if (bytes) {
            const QString guid = m_user->guid.value_or(QString());
            const QString cguid = m_user->cguid.value_or(QString());
            const QString type = QStringLiteral("User");
            const QByteArray picked = *bytes;
            const bool stored = co_await service<VImageBloc>().insertVImageConveyan(guid, cguid, type, picked);
            if (!self)
                co_return;
            if (!stored)
                throw std::runtime_error("The image service did not take the picture.");
            HttpUtility http;
            const boost::json::object image = co_await http.getSingleImageJson(guid, type);
            if (!self)
                co_return;
            const std::shared_ptr<VImage> record = VImage::fromJson(image);
            if (!record->url || record->url->isEmpty())
                throw std::runtime_error("The stored picture has no address.");
            // Applied to the user with the rest of the form at Save.
            m_pickedImage = *record->url;
            m_picture->setAddress(record->url);
        }
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    m_picture->setUploading(false);
    refresh();
    if (failure) {
        qDebug().noquote() << QStringLiteral("Error picking or uploading image: %1").arg(*failure);
        VToastError::showToast(this, QStringLiteral("The picture could not be uploaded. The previous picture is kept."),
            QStringLiteral("Picture"), {.type = VToastType::error});
    }
}

