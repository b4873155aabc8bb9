/*
 * Builds the form that adds or changes one user and drives its save, delete, password-reset and
 * picture tasks. The constructor lays the widgets out from a UserEditorKind and fills them from
 * the stored user; later changes end in refresh(), which works out texts, visibility and the
 * header afresh. save() runs its checks at once, then runSave() passes the typed values and the
 * permissions block to saveEditedUser(). The waiting tasks hold a QPointer to the screen and test
 * it afterwards, because the screen may be gone by then. The PIN field and the e-mail mark stay
 * null in a kind that does not manage users.
 */
#include "screens/settings/users/user_editor.h"

#include "backend/detached_task.h"
#include "backend/http_client.h"
#include "backend/write_through.h"
#include "blocs/current_records.h"
#include "blocs/permission_checks.h"
#include "blocs/permission_grants.h"
#include "blocs/service_registry.h"
#include "blocs/user_bloc.h"
#include "blocs/user_permission_bloc.h"
#include "components/customer_confirm_dialog.h"
#include "components/v_button_secondary.h"
#include "components/v_palette.h"
#include "components/v_switch.h"
#include "components/v_textfield.h"
#include "components/v_textfield_password.h"
#include "components/v_toast_error.h"
#include "models/user.h"
#include "screens/customers/customer_picture_box.h"
#include "screens/settings/settings_constants.h"
#include "screens/settings/settings_page.h"
#include "screens/settings/settings_picture.h"
#include "screens/settings/users/permissions_editor.h"
#include "screens/settings/users/user_save.h"
#include "store/box.h"

#include <QBoxLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// An eye button inside a secret field that shows or hides its text.
VPasswordTextField* secretField(const QString& eyeName)
{
    // The button has no parent here; it is handed to the field as its suffix. The field starts
    // obscured, so eyeOff is the icon to begin with.
    auto* eye = new QToolButton;
    eye->setCursor(Qt::PointingHandCursor);
    eye->setAutoRaise(true);
    eye->setObjectName(eyeName);
    eye->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
    eye->setIcon(VIcons::icon(VIcon::eyeOff, VKit::grey(), 18));
    auto* field = new VPasswordTextField(true, {.hintText = QStringLiteral("Enter..."), .suffixButton = eye});
    // The text is switched first and the icon then chosen from the new state; in the other order
    // the icon would lag one click behind. With the field as context, the connection ends when the
    // field is destroyed.
    QObject::connect(eye, &QToolButton::clicked, field, [field, eye] {
        field->setObscureText(!field->obscureText());
        eye->setIcon(VIcons::icon(field->obscureText() ? VIcon::eyeOff : VIcon::eye, VKit::grey(), 18));
    });
    return field;
}

} // namespace

// Only what differs from the defaults in UserEditorKind is set, so this editor keeps managesUsers
// and deleteAsksGrants on. The constructor calls label, panel, divider and wide without testing
// them, so a new kind must fill in all four.
UserEditorKind UserEditorScreen::settingsKind()
{
    UserEditorKind kind;
    kind.spec = settingsEditorSpec();
    kind.spec.validationText = QStringLiteral("Check that all required fields are filled, and try again.");
    kind.objectName = QStringLiteral("userEditorScreen");
    kind.label = [](UserEditorText role, const QString& text, QWidget* parent) {
        switch (role) {
        case UserEditorText::heading:
            return SettingsStyle::label(text, 17, 700, parent);
        case UserEditorText::caption:
            return SettingsStyle::label(text, 13, 500, parent, 0.8);
        case UserEditorText::sizeHint:
            return SettingsStyle::label(text, 12, 400, parent, 0.55);
        // Leaves the switch for the shared return below, which also gives the function a result
        // for a role without a case.
        case UserEditorText::status:
            break;
        }
        return SettingsStyle::label(text, 14, 500, parent);
    };
    // Made without a parent: the constructor fills the panel first, and QScrollArea::setWidget()
    // then takes ownership of it.
    kind.panel = [] { return new SettingsPanel; };
    kind.divider = [](QWidget* parent) { return SettingsStyle::divider(parent); };
    kind.bodyMargins = {24, 22, 24, 24};
    kind.bodyStretch = true;
    kind.pictureDiameter = SettingsScreens::userPictureDiameter;
    // Measured on the editor itself and asked again at each resize, so the answer must depend on
    // nothing but the current size.
    kind.wide = [](const QWidget& editor) { return editor.width() >= SettingsScreens::sideBySideFrom; };
    return kind;
}

UserEditorScreen::UserEditorScreen(
    std::shared_ptr<User> user, std::function<void()> onSideMenu, std::function<void()> onClose, QWidget* parent)
    : UserEditorScreen(settingsKind(), std::move(user), std::move(onSideMenu), std::move(onClose), parent)
{ }

// The base class is initialised before the members, so kind.spec is still intact when it is read;
// only afterwards is `kind` moved into m_kind.
UserEditorScreen::UserEditorScreen(UserEditorKind kind, std::shared_ptr<User> user, std::function<void()> onSideMenu,
    std::function<void()> onClose, QWidget* parent)
    : VEditorScreen(kind.spec, std::move(onSideMenu), std::move(onClose), parent)
    , m_kind(std::move(kind))
    , m_user(std::move(user))
{
    // From here on only m_kind may be read, since the parameter `kind` has been moved from. The
    // same goes for `user` and m_user.
    setObjectName(m_kind.objectName);
    connect(this, &VEditorScreen::closed, this, &UserEditorScreen::finished);
    // A user that never reached the store's backend is discarded, after the question; nothing
    // typed here reaches a stored user otherwise.
    editorSpec().mustConfirmLeave = [this] { return isNewUser() && m_user->isInBox(); };
    editorSpec().leaveTitle = QStringLiteral("Discard User?");
    editorSpec().leaveText
        = QStringLiteral("Are you sure you want to discard this User? This action cannot be undone.");
    // A coroutine only because the hook wants a Task. It waits for nothing, so the user is
    // discarded in one go, without a point at which the screen could vanish.
    editorSpec().discardConfirmed = [this]() -> QCoro::Task<void> {
        discardUnsent();
        co_return;
    };
    const auto label = [this](UserEditorText role, const QString& text, QWidget* parent) {
        return m_kind.label(role, text, parent);
    };

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(SettingsStyle::scrollBars());
    scroll->viewport()->setAutoFillBackground(false);
    // With no sideways scrolling the form has to fit the width it gets, which is why relayout()
    // folds it into one column in a narrow space.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QWidget* panel = m_kind.panel();
    auto* body = new QVBoxLayout(panel);
    body->setContentsMargins(m_kind.bodyMargins);
    body->setSpacing(m_kind.bodySpacing);
    // The picture beside the "General" section (above it in a narrow space).
    m_columns = new QBoxLayout(QBoxLayout::LeftToRight);
    m_columns->setSpacing(m_kind.columnsSpacing);
    auto* pictureColumn = new QVBoxLayout;
    pictureColumn->setSpacing(8);
    m_picture = new CustomerPictureBox(m_kind.pictureDiameter, panel);
    m_picture->setObjectName(QStringLiteral("userPicture"));
    m_picture->setAddress(m_user->imagePath);
    connect(m_picture, &CustomerPictureBox::tapped, this, &UserEditorScreen::pickImage);
    pictureColumn->addWidget(m_picture, 0, Qt::AlignHCenter);
    m_sizeHint = label(UserEditorText::sizeHint, QStringLiteral("Recommended size: 500 x 500"), panel);
    m_sizeHint->setAlignment(Qt::AlignCenter);
    pictureColumn->addWidget(m_sizeHint);
    pictureColumn->addStretch();
    m_columns->addLayout(pictureColumn);
    auto* general = new QVBoxLayout;
    general->setSpacing(14);
    m_columns->addLayout(general, 1);
    body->addLayout(m_columns);
    general->addWidget(label(UserEditorText::heading, QStringLiteral("General"), panel));

    m_fname = new VTextField({.hintText = QStringLiteral("Enter...")});
    m_fname->setObjectName(QStringLiteral("firstNameField"));
    m_sname = new VTextField({.hintText = QStringLiteral("Enter...")});
    m_sname->setObjectName(QStringLiteral("lastNameField"));
    m_email = new VTextField({.keyboardType = VKeyboardType::emailAddress, .hintText = QStringLiteral("Enter...")});
    m_email->setObjectName(QStringLiteral("emailField"));
    m_password = secretField(QStringLiteral("passwordEye"));
    m_password->setObjectName(QStringLiteral("passwordField"));
    // These must exist before the blocks below are built: m_taken is passed to the e-mail block,
    // and m_pin decides whether there is a PIN block. Both are made without a parent and get one
    // in fieldBlock().
    if (m_kind.managesUsers) {
        m_pin = secretField(QStringLiteral("pinEye"));
        m_pin->setObjectName(QStringLiteral("pinField"));
        m_taken = SettingsStyle::label(QStringLiteral("Already exists"), 12, 600, nullptr);
        m_taken->setStyleSheet(
            QStringLiteral("color: %1; background: transparent;").arg(SettingsStyle::dangerRed().name()));
        m_taken->setObjectName(QStringLiteral("emailTaken"));
    }

    auto* pairs = new QWidget(panel);
    m_pairs = new QGridLayout(pairs);
    m_pairs->setContentsMargins(0, 0, 0, 0);
    m_pairs->setHorizontalSpacing(14);
    m_pairs->setVerticalSpacing(12);
    // Kept apart as well as in the list, because refresh() hides the caption and the field
    // together for a user who is already uploaded.
    m_passwordBlock = fieldBlock(QStringLiteral("Password *"), m_password, pairs);
    // The order here is the order on screen: relayout() derives each block's cell from its place
    // in this list.
    m_pairBlocks = {fieldBlock(QStringLiteral("First Name *"), m_fname, pairs),
        fieldBlock(QStringLiteral("Last Name"), m_sname, pairs),
        fieldBlock(QStringLiteral("Email Address *"), m_email, pairs, m_taken), m_passwordBlock};
    if (m_pin)
        m_pairBlocks << fieldBlock(QStringLiteral("PIN"), m_pin, pairs);
    general->addWidget(pairs);

    auto* statusRow = new QHBoxLayout;
    // A user whose status was never set starts as active. The switch is not written back to the
    // user; runSave() reads its value.
    m_switch = new VSwitch(
        m_user->live.value_or(true), [this](bool) { refresh(); }, panel);
    m_switch->setObjectName(QStringLiteral("statusSwitch"));
    m_statusText = label(UserEditorText::status, QString(), panel);
    // The two pointers have no common type of their own, so one side of each choice is cast to
    // QWidget*. Both lines test the same flag, so each widget is added exactly once.
    statusRow->addWidget(m_kind.switchBeforeStatus ? static_cast<QWidget*>(m_switch) : m_statusText);
    statusRow->addWidget(m_kind.switchBeforeStatus ? static_cast<QWidget*>(m_statusText) : m_switch);
    statusRow->addStretch();
    general->addLayout(statusRow);

    auto* reset
        = new VSecondaryButton([this] { sendResetEmail(); }, QStringLiteral("Reset Password"), m_kind.resetLook, panel);
    reset->setObjectName(QStringLiteral("resetPasswordButton"));
    if (m_kind.resetFixedSize)
        reset->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_reset = reset;
    auto* resetRow = new QHBoxLayout;
    resetRow->addWidget(reset);
    resetRow->addStretch();
    general->addLayout(resetRow);
    if (m_kind.fieldsStretch)
        general->addStretch();
    body->addWidget(m_kind.divider(panel));

    // refresh() and headerState() ask this block whether it is ready, so neither may run before it
    // exists. A readyChanged sent from inside its constructor would come before the connection
    // below; the refresh() at the end picks up the state in any case.
    m_permissions = new PermissionsEditor(m_user, m_kind.grants, panel);
    connect(m_permissions, &PermissionsEditor::readyChanged, this, &UserEditorScreen::refresh);
    connect(m_permissions, &PermissionsEditor::notice, this,
        [this](const QString& title, const QString& message) { showError(title, message); });
    body->addWidget(m_permissions);
    if (m_kind.bodyStretch)
        body->addStretch();
    scroll->setWidget(panel);
    // setWidget() turns the fill on; the page or the card shows through instead.
    panel->setAutoFillBackground(false);
    content()->addWidget(scroll, 1);

    // The stored secrets never come into the form.
    m_fname->setText(m_user->fname.value_or(QString()));
    m_sname->setText(m_user->sname.value_or(QString()));
    m_email->setText(m_user->email.value_or(QString()));
    connect(m_fname, &QLineEdit::textChanged, this, &UserEditorScreen::refresh);
    connect(m_sname, &QLineEdit::textChanged, this, &UserEditorScreen::refresh);
    connect(m_email, &QLineEdit::textChanged, this, &UserEditorScreen::refresh);
    relayout();
    // Set last, because headerState() reads the name fields and the permissions block.
    setStateSource([this] { return headerState(); });
    refresh();
}

// Puts the caption, and `trailing` if given, above the field. Both widgets are moved into the new
// block, which owns them from then on; hiding the block hides them all.
QWidget* UserEditorScreen::fieldBlock(const QString& caption, QWidget* field, QWidget* parent, QLabel* trailing)
{
    auto* block = new QWidget(parent);
    auto* layout = new QVBoxLayout(block);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->addWidget(m_kind.label(UserEditorText::caption, caption, block));
    if (trailing) {
        row->addStretch();
        trailing->setParent(block);
        row->addWidget(trailing);
    }
    layout->addLayout(row);
    field->setParent(block);
    field->setFixedHeight(40);
    layout->addWidget(field);
    return block;
}

UserEditorScreen::~UserEditorScreen() = default;

// New means that the backend has not had the user, not that the till has no record. After a first
// Save that was stored but not sent, isUploaded may still be false: then the password field stays,
// Delete stays hidden, and leaving asks its question because the user is in the store.
bool UserEditorScreen::isNewUser() const
{
    return !m_user->isUploaded;
}

// An empty guid never counts as a match. Without that test, nobody signed in and a user without a
// guid would compare as equal empty strings, and the user would pass for oneself.
bool UserEditorScreen::isSelf() const
{
    const QString me = currentUserOrEmpty()->guid.value_or(QString());
    return !me.isEmpty() && me == m_user->guid.value_or(QString());
}

bool UserEditorScreen::isDeleteOffered() const
{
    if (isNewUser() || isSelf())
        return false;
    if (m_kind.deleteAsksGrants)
        return mayActOnUser(*m_user, UserAction::delete_);
    // Without a signed-in user nobody can be told apart from the owner, so nobody is deleted here.
    return currentUserOrEmpty()->guid.has_value();
}

bool UserEditorScreen::maySetSecrets() const
{
    return PermissionGrants::maySetSecretsOf(*m_user);
}

// Save waits for the permissions block because saveEditedUser() commits its grants; a block still
// loading would have an unfinished set. A running task, such as a reset e-mail, holds it back too.
bool UserEditorScreen::isSaveEnabled() const
{
    return !isBusy() && m_permissions->isReady();
}

bool UserEditorScreen::validateForm() const
{
    return !m_fname->text().isEmpty() && !m_email->text().isEmpty();
}

bool UserEditorScreen::isEmailTaken() const
{
    return isEmailTakenByOther(*m_user, m_email->text());
}

// Follows the fields, not the stored user, so the title changes while a name is typed. With first
// name "Ann" and no last name it gives "Edit Ann " with a space at the end, which trimsTitle
// removes. Both names go into one arg() call, so a "%2" typed as a first name is not replaced by
// the last name.
QString UserEditorScreen::titleText() const
{
    if (isNewUser())
        return QStringLiteral("New User");
    const QString first = m_fname->text().isEmpty() ? QStringLiteral("User") : m_fname->text();
    const QString title = QStringLiteral("Edit %1 %2").arg(first, m_sname->text());
    return m_kind.trimsTitle ? title.trimmed() : title;
}

VEditorHeader::State UserEditorScreen::headerState() const
{
    const bool canDelete = isDeleteOffered();
    return VEditorHeader::State {.title = titleText(),
        .isNew = isNewUser(),
        .deleteOffered = canDelete,
        .compactDeleteOffered = canDelete,
        .saveEnabled = m_permissions->isReady()};
}

// Derives everything from the current state and keeps nothing from the previous call, so it can be
// called at any time and any number of times once the constructor has built the widgets.
void UserEditorScreen::refresh()
{
    refreshHeader();
    if (m_taken)
        m_taken->setVisible(isEmailTaken());
    m_passwordBlock->setVisible(isNewUser());
    m_reset->setVisible(!isNewUser());
    // A user who holds a right the editor lacks keeps the PIN and password they have.
    const bool secrets = maySetSecrets();
    if (m_pin)
        m_pin->setEnabled(secrets);
    m_reset->setEnabled(secrets);
    m_statusText->setText(m_switch->value() ? QStringLiteral("Active") : QStringLiteral("Inactive"));
    m_sizeHint->setVisible(!m_pickedImage);
}

// All blocks are taken out of the grid before any is put back, so none keeps its old cell. In the
// wide form five blocks land in (0,0), (0,1), (1,0), (1,1) and (2,0); in the narrow one they fill
// rows 0 to 4 of column 0. A hidden password block still takes its place in the count.
void UserEditorScreen::relayout()
{
    m_wide = m_kind.wide(*this);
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

void UserEditorScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The grid is rebuilt only when the width crosses the limit, not at each step of a drag.
    if (m_kind.wide(*this) != m_wide)
        relayout();
    refresh();
}

// The checks run from cheap to specific, and the first that fails shows its message and leaves the
// form as it is. The e-mail check applies in both kinds, also where no "Already exists" mark is
// shown.
void UserEditorScreen::save()
{
    if (!isSaveEnabled())
        return;
    if (!validateForm()) {
        showValidationError();
        return;
    }
    if (isEmailTaken()) {
        showError(QStringLiteral("Email Address Already Exists"),
            QStringLiteral("The email address has already been taken, use a different email address and try again."));
        return;
    }
    if (m_kind.managesUsers) {
        // Asked again here: the editor stays open through a lost connection and a changed grant.
        if (!checkPermission({}, QStringLiteral("Allow Users"))) {
            showError(QStringLiteral("Not Allowed"), QStringLiteral("You no longer have permission to manage users."));
            return;
        }
        // refresh() disables the PIN field when the right is missing, but text typed before that
        // is still in it.
        if (!m_pin->text().isEmpty() && !maySetSecrets()) {
            showError(QStringLiteral("Not Allowed"),
                QStringLiteral("This user holds permissions that you do not hold; you cannot set their PIN."));
            return;
        }
    }
    startSave([this] { return runSave(); }, QStringLiteral("Save %1").arg(m_kind.taskName));
}

// Reads the form into `values` before the wait, since the widgets may be gone after it. The
// password is passed only for a new user and without surrounding spaces; the PIN goes as typed.
QCoro::Task<VEditorScreen::SaveOutcome> UserEditorScreen::runSave()
{
    QPointer<UserEditorScreen> self(this);
    // Built first: a braced temporary inside a co_await is destroyed twice by this compiler.
    UserFormValues values {.fname = m_fname->text(),
        .sname = m_sname->text(),
        .email = m_email->text(),
        .password = isNewUser() ? m_password->text().trimmed() : QString(),
        .live = m_switch->value(),
        .pin = m_pin ? m_pin->text() : QString(),
        .imagePath = m_pickedImage};
    const UserSaveOutcome outcome = co_await saveEditedUser(m_user, std::move(values), m_permissions);
    // Tested before any member is touched. If the screen is gone there is nobody to tell, whatever
    // the outcome was.
    if (!self || outcome == UserSaveOutcome::abandoned)
        co_return SaveOutcome::abandoned;
    if (outcome == UserSaveOutcome::notStored) {
        showError(QStringLiteral("Not Saved"), QStringLiteral("The user could not be stored on this till. Try again."));
        co_return SaveOutcome::kept;
    }
    if (outcome == UserSaveOutcome::notAllowed) {
        showError(QStringLiteral("Not Allowed"),
            m_kind.notAllowedAtSave.isEmpty() ? notAllowedText() : m_kind.notAllowedAtSave);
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

// Tells the listeners of UserBloc in any case, even when the user had not entered the store and
// nothing was deleted.
void UserEditorScreen::discardUnsent()
{
    // Only a user the backend never had is discarded; its grants go with it.
    if (m_user->isUploaded)
        return;
    discardUnsentUser(*m_user);
    emit service<UserBloc>().changed();
}

void UserEditorScreen::discard()
{
    if (m_user->isUploaded)
        return;
    discardUnsent();
    close();
}

// Says nothing for a new user or oneself, and explains a refusal only where grants decide it. The
// names in the question come from the stored user, not from unsaved typing, and both are needed:
// "Ann" and "Lee" give Delete "Ann Lee"?, while a missing one gives the general text.
void UserEditorScreen::confirmDelete()
{
    if (isNewUser() || isSelf())
        return;
    if (!isDeleteOffered()) {
        if (m_kind.deleteAsksGrants)
            showError(QStringLiteral("Not Allowed"), notAllowedText());
        return;
    }
    const QString first = m_user->fname.value_or(QString());
    const QString last = m_user->sname.value_or(QString());
    const QString title
        = !first.isEmpty() && !last.isEmpty() ? m_kind.deleteTitle.arg(first, last) : QStringLiteral("Delete user?");
    confirm(title, QStringLiteral("Are you sure you want to delete this user? This action cannot be undone."),
        [this] { deleteUser(); });
}

// The order matters: if editing is allowed and the action was still refused, what remains is
// switching off or deleting the last user who may manage users.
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
    // Read again after the question: the grants may have changed while it was open. The service
    // refuses a delete the grants do not allow wherever it is asked, the wizard too.
    if (!mayActOnUser(*m_user, UserAction::delete_)) {
        showError(QStringLiteral("Not Allowed"), notAllowedText());
        refreshHeader();
        return;
    }
    // The task holds its own shared pointer to the user and nothing of the screen, so the user
    // outlives an editor that closes meanwhile.
    startDelete([subject = m_user]() { return service<UserBloc>().deleteUser(subject); },
        QStringLiteral("The user is deleted on this till; the server hears of it with the next upload."),
        QStringLiteral("Delete %1").arg(m_kind.taskName));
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
    // While busy, Save, Delete and a second reset request are turned away by their isBusy() tests.
    setBusy(true);
    // The stored address, so a change typed but not yet saved has no effect on where the reset
    // goes.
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
    EditorPictureView view {.setUploading = [box = m_picture](bool uploading) { box->setUploading(uploading); },
        .setAddress = [box = m_picture](const std::optional<QString>& address) { box->setAddress(address); }};
    // Named first: a temporary inside a co_await's arguments is destroyed twice by this compiler.
    QString guid = m_user->guid.value_or(QString());
    QString cguid = m_user->cguid.value_or(QString());
    QString type = QStringLiteral("User");
    // An empty result keeps a picture picked earlier, as m_pickedImage is replaced only by a real
    // address.
    const std::optional<QString> address = co_await pickEditorPicture(
        this, m_imagePicker, std::move(guid), std::move(cguid), std::move(type), std::move(view));
    if (!self)
        co_return;
    // Applied to the user with the rest of the form at Save.
    if (address)
        m_pickedImage = address;
    refresh();
}
