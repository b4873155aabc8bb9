#include "screens/settings/users/user_editor.h"

#include "blocs/current_records.h"
#include "blocs/permission_grants.h"
#include "blocs/service_registry.h"
#include "blocs/user_bloc.h"
#include "blocs/user_permission_bloc.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_switch.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "components/v_toast_error.h"
#include "models/user.h"
#include "resources/helper_methods_permissions.h"
#include "resources/utils/backend/detached_task.h"
#include "resources/utils/backend/http_client.h"
#include "resources/utils/backend/write_through.h"
#include "screens/customers/customer_confirm_dialog.h"
#include "screens/settings/settings_constants.h"
#include "screens/settings/settings_page.h"
#include "screens/customers/customer_picture_box.h"
#include "screens/settings/settings_picture.h"
#include "screens/settings/users/permissions_editor.h"
#include "screens/settings/users/user_save.h"
#include "store/box.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

QWidget* userLabelled(const QString& label, QWidget* field, QWidget* parent, QLabel* trailing = nullptr)
{
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->addWidget(SettingsStyle::label(label, 13, 500, block, 0.8));
    row->addStretch();
    if (trailing) {
        trailing->setParent(block);
        row->addWidget(trailing);
    }
    layout->addLayout(row);
    field->setParent(block);
    field->setFixedHeight(40);
    layout->addWidget(field);
    return block;
}

// An eye button inside a secret field that shows or hides its text.
VPasswordTextField* secretField(QWidget* parent)
{
    auto* eye = new QToolButton;
    eye->setCursor(Qt::PointingHandCursor);
    eye->setAutoRaise(true);
    eye->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    eye->setIcon(VIcons::icon(VIcon::eyeOff, VKit::grey(), 18));
    auto* field = new VPasswordTextField(true, {.hintText = QStringLiteral("Enter..."), .suffixButton = eye}, parent);
    QObject::connect(eye, &QToolButton::clicked, field, [field, eye] {
        field->setObscureText(!field->obscureText());
        eye->setIcon(VIcons::icon(field->obscureText() ? VIcon::eyeOff : VIcon::eye, VKit::grey(), 18));
    });
    return field;
}

} // namespace

UserEditorScreen::UserEditorScreen(
    std::shared_ptr<User> user, std::function<void()> onSideMenu, std::function<void()> onClose, QWidget* parent)
    : VEditorScreen(settingsEditorSpec(), std::move(onSideMenu), std::move(onClose), parent)
    , m_user(std::move(user))
{
    setObjectName(QStringLiteral("userEditorScreen"));
    connect(this, &VEditorScreen::closed, this, &UserEditorScreen::finished);
    // A user that never reached the store's backend is discarded, after the question; nothing
    // typed here reaches a stored user otherwise.
    editorSpec().mustConfirmLeave = [this] { return isNewUser() && m_user->isInBox(); };
    editorSpec().leaveTitle = QStringLiteral("Discard User?");
    editorSpec().leaveText
        = QStringLiteral("Are you sure you want to discard this User? This action cannot be undone.");
    editorSpec().discardConfirmed = [this]() -> QCoro::Task<void> {
        if (!m_user->isUploaded)
            discardUnsentUser(*m_user);
        co_return;
    };
    QVBoxLayout* outer = content();

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(SettingsStyle::scrollBars());
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* panel = new SettingsPanel;
    auto* body = new QVBoxLayout(panel);
    body->setContentsMargins(24, 22, 24, 24);
    body->setSpacing(14);
    // The picture beside the "General" section (above it in a narrow panel).
    m_topRow = new QBoxLayout(QBoxLayout::LeftToRight);
    m_topRow->setSpacing(24);
    auto* pictureColumn = new QVBoxLayout;
    pictureColumn->setSpacing(8);
    m_picture = new CustomerPictureBox(SettingsScreens::userPictureDiameter, panel);
    m_picture->setObjectName(QStringLiteral("userPicture"));
    m_picture->setAddress(m_user->imagePath);
    connect(m_picture, &CustomerPictureBox::tapped, this, &UserEditorScreen::pickImage);
    pictureColumn->addWidget(m_picture, 0, Qt::AlignHCenter);
    m_sizeHint = SettingsStyle::label(QStringLiteral("Recommended size: 500 x 500"), 12, 400, panel, 0.55);
    m_sizeHint->setAlignment(Qt::AlignCenter);
    pictureColumn->addWidget(m_sizeHint);
    pictureColumn->addStretch();
    m_topRow->addLayout(pictureColumn);
    auto* general = new QVBoxLayout;
    general->setSpacing(14);
    m_topRow->addLayout(general, 1);
    body->addLayout(m_topRow);
    general->addWidget(SettingsStyle::label(QStringLiteral("General"), 17, 700, panel));

    m_fname = new VTextField({.hintText = QStringLiteral("Enter...")});
    m_fname->setObjectName(QStringLiteral("firstNameField"));
    m_sname = new VTextField({.hintText = QStringLiteral("Enter...")});
    m_sname->setObjectName(QStringLiteral("lastNameField"));
    m_email = new VTextField({.keyboardType = VKeyboardType::emailAddress, .hintText = QStringLiteral("Enter...")});
    m_email->setObjectName(QStringLiteral("emailField"));
    m_password = secretField(nullptr);
    m_password->setObjectName(QStringLiteral("passwordField"));
    m_pin = secretField(nullptr);
    m_pin->setObjectName(QStringLiteral("pinField"));
    m_taken = SettingsStyle::label(QStringLiteral("Already exists"), 12, 600, nullptr);
    m_taken->setStyleSheet(
        QStringLiteral("color: %1; background: transparent;").arg(SettingsStyle::dangerRed().name()));
    m_taken->setObjectName(QStringLiteral("emailTaken"));

    m_pairs = new QWidget(panel);
    auto* grid = new QGridLayout(m_pairs);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(14);
    grid->setVerticalSpacing(12);
    grid->addWidget(userLabelled(QStringLiteral("First Name *"), m_fname, m_pairs), 0, 0);
    grid->addWidget(userLabelled(QStringLiteral("Last Name"), m_sname, m_pairs), 0, 1);
    grid->addWidget(userLabelled(QStringLiteral("Email Address *"), m_email, m_pairs, m_taken), 1, 0);
    m_passwordBlock = userLabelled(QStringLiteral("Password *"), m_password, m_pairs);
    grid->addWidget(m_passwordBlock, 1, 1);
    grid->addWidget(userLabelled(QStringLiteral("PIN"), m_pin, m_pairs), 2, 0);
    general->addWidget(m_pairs);

    auto* statusRow = new QHBoxLayout;
    m_switch = new VSwitch(
        m_user->live.value_or(true), [this](bool) { refresh(); }, panel);
    m_switch->setObjectName(QStringLiteral("statusSwitch"));
    statusRow->addWidget(m_switch);
    m_statusText = SettingsStyle::label(QString(), 14, 500, panel);
    statusRow->addWidget(m_statusText);
    statusRow->addStretch();
    general->addLayout(statusRow);

    auto* reset = new VSecondaryButton([this] { sendResetEmail(); }, QStringLiteral("Reset Password"), {}, panel);
    reset->setObjectName(QStringLiteral("resetPasswordButton"));
    m_reset = reset;
    auto* resetRow = new QHBoxLayout;
    resetRow->addWidget(reset);
    resetRow->addStretch();
    general->addLayout(resetRow);
    body->addWidget(SettingsStyle::divider(panel));

    m_permissions = new PermissionsEditor(m_user, PermissionGrants::Mode::settings, panel);
    connect(m_permissions, &PermissionsEditor::readyChanged, this, [this] { refreshHeader(); });
    connect(m_permissions, &PermissionsEditor::notice, this,
        [this](const QString& title, const QString& message) { showError(title, message); });
    body->addWidget(m_permissions);
    body->addStretch();
    scroll->setWidget(panel);
    panel->setAutoFillBackground(false);
    outer->addWidget(scroll, 1);

    // The stored secrets never come into the form.
    m_fname->setText(m_user->fname.value_or(QString()));
    m_sname->setText(m_user->sname.value_or(QString()));
    m_email->setText(m_user->email.value_or(QString()));
    connect(m_fname, &QLineEdit::textChanged, this, &UserEditorScreen::refresh);
    connect(m_sname, &QLineEdit::textChanged, this, &UserEditorScreen::refresh);
    connect(m_email, &QLineEdit::textChanged, this, &UserEditorScreen::refresh);
    setStateSource([this] { return headerState(); });
    refresh();
}

UserEditorScreen::~UserEditorScreen() = default;

bool UserEditorScreen::isNewUser() const
{
    return !m_user->isUploaded;
}

bool UserEditorScreen::isSelf() const
{
    const QString me = currentUserOrEmpty()->guid.value_or(QString());
    return !me.isEmpty() && me == m_user->guid.value_or(QString());
}

bool UserEditorScreen::maySetSecrets() const
{
    return PermissionGrants::maySetSecretsOf(*m_user);
}

bool UserEditorScreen::isSaveEnabled() const
{
    return !isBusy() && m_permissions->isReady();
}

bool UserEditorScreen::isEmailTaken() const
{
    return isEmailTakenByOther(*m_user, m_email->text());
}

QString UserEditorScreen::titleText() const
{
    if (isNewUser())
        return QStringLiteral("New User");
    const QString first = m_fname->text().isEmpty() ? QStringLiteral("User") : m_fname->text();
    return QStringLiteral("Edit %1 %2").arg(first, m_sname->text());
}

VEditorHeader::State UserEditorScreen::headerState() const
{
    const bool canDelete = !isNewUser() && !isSelf() && mayActOnUser(*m_user, UserAction::delete_);
    return VEditorHeader::State {.title = titleText(),
        .isNew = isNewUser(),
        .deleteOffered = canDelete,
        .compactDeleteOffered = canDelete,
        .saveEnabled = m_permissions->isReady()};
}

void UserEditorScreen::refresh()
{
    refreshHeader();
    m_taken->setVisible(isEmailTaken());
    m_passwordBlock->setVisible(isNewUser());
    m_reset->setVisible(!isNewUser());
    // A user who holds a right the editor lacks keeps the PIN and password they have.
    const bool secrets = maySetSecrets();
    m_pin->setEnabled(secrets);
    m_reset->setEnabled(secrets);
    m_statusText->setText(m_switch->value() ? QStringLiteral("Active") : QStringLiteral("Inactive"));
    auto* grid = static_cast<QGridLayout*>(m_pairs->layout());
    const bool sideBySide = width() >= SettingsScreens::sideBySideFrom;
    m_topRow->setDirection(sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    m_sizeHint->setVisible(!m_pickedImage);
    QList<QWidget*> blocks;
    for (int i = 0; i < grid->count(); ++i)
        blocks.append(grid->itemAt(i)->widget());
    for (QWidget* block : blocks)
        grid->removeWidget(block);
    for (int i = 0; i < blocks.size(); ++i) {
        if (sideBySide)
            grid->addWidget(blocks[i], i / 2, i % 2);
        else
            grid->addWidget(blocks[i], i, 0);
    }
}

void UserEditorScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    refresh();
}

void UserEditorScreen::save()
{
    if (!isSaveEnabled())
        return;
    if (m_fname->text().isEmpty() || m_email->text().isEmpty()) {
        showError(QStringLiteral("Validation Error"),
            QStringLiteral("Check that all required fields are filled, and try again."));
        return;
    }
    if (isEmailTaken()) {
        showError(QStringLiteral("Email Address Already Exists"),
            QStringLiteral("The email address has already been taken, use a different email address and try again."));
        return;
    }
    // Asked again here: the editor stays open through a lost connection and a changed grant.
    if (!checkPermission({}, QStringLiteral("Allow Users"))) {
        showError(QStringLiteral("Not Allowed"), QStringLiteral("You no longer have permission to manage users."));
        return;
    }
    if (!m_pin->text().isEmpty() && !maySetSecrets()) {
        showError(QStringLiteral("Not Allowed"),
            QStringLiteral("This user holds permissions that you do not hold; you cannot set their PIN."));
        return;
    }
    startSave([this] { return runSave(); }, QStringLiteral("Save user"));
}

QCoro::Task<VEditorScreen::SaveOutcome> UserEditorScreen::runSave()
{
    QPointer<UserEditorScreen> self(this);
    // Built first: a braced temporary inside a co_await is destroyed twice by this compiler.
    UserFormValues values {.fname = m_fname->text(),
        .sname = m_sname->text(),
        .email = m_email->text(),
        .password = isNewUser() ? m_password->text().trimmed() : QString(),
        .live = m_switch->value(),
        .pin = m_pin->text(),
        .imagePath = m_pickedImage};
    const UserSaveOutcome outcome = co_await saveEditedUser(m_user, std::move(values), m_permissions);
    if (!self || outcome == UserSaveOutcome::abandoned)
        co_return SaveOutcome::abandoned;
    if (outcome == UserSaveOutcome::notStored) {
        showError(QStringLiteral("Not Saved"), QStringLiteral("The user could not be stored on this till. Try again."));
        co_return SaveOutcome::kept;
    }
    if (outcome == UserSaveOutcome::notAllowed) {
        showError(QStringLiteral("Not Allowed"), notAllowedText());
        co_return SaveOutcome::kept;
    }
    if (outcome == UserSaveOutcome::notSent) {
        showNotSaved(QStringLiteral("Not Saved to the Server"),
            QStringLiteral("The user is kept on this till and will be sent again with the next upload. Check the "
                           "connection and try again."));
        co_return SaveOutcome::kept;
    }
    co_return SaveOutcome::saved;
}

void UserEditorScreen::discard()
{
    // Only a user the backend never had is discarded; its grants go with it.
    if (m_user->isUploaded)
        return;
    discardUnsentUser(*m_user);
    close();
}

void UserEditorScreen::confirmDelete()
{
    if (isNewUser() || isSelf())
        return;
    if (!mayActOnUser(*m_user, UserAction::delete_)) {
        showError(QStringLiteral("Not Allowed"), notAllowedText());
        return;
    }
    const QString first = m_user->fname.value_or(QString());
    const QString last = m_user->sname.value_or(QString());
    const QString title = !first.isEmpty() && !last.isEmpty() ? QStringLiteral("Delete \"%1 %2\"?").arg(first, last)
                                                              : QStringLiteral("Delete user?");
    confirm(title, QStringLiteral("Are you sure you want to delete this user? This action cannot be undone."),
        [this] { deleteUser(); });
}

QString UserEditorScreen::notAllowedText() const
{
    if (!mayActOnUser(*m_user, UserAction::edit))
        return QStringLiteral("This user holds permissions that you do not hold; you cannot change or delete them.");
    return QStringLiteral("This is the only active user who may manage users; they cannot be switched off or "
                          "deleted.");
}

void UserEditorScreen::deleteUser()
{
    if (isNewUser() || isSelf() || isBusy())
        return;
    // Read again after the question: the grants may have changed while it was open.
    if (!mayActOnUser(*m_user, UserAction::delete_)) {
        showError(QStringLiteral("Not Allowed"), notAllowedText());
        refreshHeader();
        return;
    }
    startDelete([subject = m_user]() { return service<UserBloc>().deleteUser(subject); },
        QStringLiteral("The user is deleted on this till; the server hears of it with the next upload."),
        QStringLiteral("Delete user"));
}

void UserEditorScreen::sendResetEmail()
{
    if (isNewUser() || isBusy() || !maySetSecrets())
        return;
    runDetached(runResetEmail(), QStringLiteral("Reset password e-mail"));
}

QCoro::Task<void> UserEditorScreen::runResetEmail()
{
    QPointer<UserEditorScreen> self(this);
    setBusy(true);
    QString email = m_user->email.value_or(QString());
    QPointer<QWidget> screen(this);
    co_await sendPasswordResetEmail(std::move(email), screen);
    if (self)
        setBusy(false);
}

void UserEditorScreen::pickImage()
{
    if (m_picture->isUploading())
        return;
    runDetached(runPickImage(), QStringLiteral("User picture"));
}

QCoro::Task<void> UserEditorScreen::runPickImage()
{
    QPointer<UserEditorScreen> self(this);
    m_picture->setUploading(true);
    std::optional<QString> failure;
    std::optional<QString> address;
    try {
        address = co_await pickAndUploadPicture(m_imagePicker, this, m_user->guid.value_or(QString()),
            m_user->cguid.value_or(QString()), QStringLiteral("User"));
    } catch (const std::exception& e) {
        failure = QString::fromUtf8(e.what());
    }
    if (!self)
        co_return;
    m_picture->setUploading(false);
    if (address) {
        // Applied to the user with the rest of the form at Save.
        m_pickedImage = address;
        m_picture->setAddress(address);
    }
    refresh();
    if (failure) {
        qDebug().noquote() << QStringLiteral("Error picking or uploading image: %1").arg(*failure);
        showError(QStringLiteral("Picture"), QStringLiteral("The picture could not be uploaded. The previous picture is kept."));
    }
}
