#pragma once

#include "blocs/permission_grants.h"
#include "components/v_button_secondary.h"
#include "components/v_editor_screen.h"

#include <QMargins>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CustomerPictureBox;
class ImageFilePicker;
class PermissionsEditor;
class QBoxLayout;
class QGridLayout;
class QLabel;
class User;
class VPasswordTextField;
class VSwitch;
class VTextField;

// The texts of a user editor's form, each in its place's look.
enum class UserEditorText { heading, caption, status, sizeHint };

// Where a user editor stands and what it may do: the settings' page or the wizard's card. The
// form, its copy of the values and its rules are the same for both.
struct UserEditorKind
{
    VEditorSpec spec;
    QString objectName;
    PermissionGrants::Mode grants = PermissionGrants::Mode::settings;
    // The PIN field, the "Already exists" mark beside the e-mail, and the checks at Save of one who
    // manages users (still "Allow Users", a PIN only for whom the editor may set it).
    bool managesUsers = true;
    // Delete is offered where the signed-in user may act on this user; else wherever a user is
    // signed in (the wizard's owner holds every right).
    bool deleteAsksGrants = true;
    // The refusal of a save the grants do not allow; empty: `notAllowedText`.
    QString notAllowedAtSave;
    // "%1" the first name, "%2" the last name.
    QString deleteTitle = QStringLiteral("Delete \"%1 %2\"?");
    bool trimsTitle = false;
    bool switchBeforeStatus = true;
    // What the log lines of its tasks call it ("user").
    QString taskName = QStringLiteral("user");

    // The look.
    std::function<QLabel*(UserEditorText role, const QString& text, QWidget* parent)> label;
    std::function<QWidget*()> panel; // the scrolled body
    std::function<QWidget*(QWidget* parent)> divider;
    QMargins bodyMargins;
    int bodySpacing = 14;
    int columnsSpacing = 24;
    int pictureDiameter = 250;
    // Spare height goes below the fields' column, and below the permissions.
    bool fieldsStretch = false;
    bool bodyStretch = false;
    VSecondaryButtonOptions resetLook;
    bool resetFixedSize = false;
    // Picture beside the fields and the fields in pairs; else one column.
    std::function<bool(const QWidget& editor)> wide;
};

// Adds or edits one user. The form works on its own copy of the values: the stored user changes
// only when Save has passed its checks, and Cancel leaves it as it was. A user made by "Add User"
// enters the store at its first Save, and one the backend never had goes after the question when
// the editor is left. Password and PIN fields start empty and are sent only when typed here.
class UserEditorScreen : public VEditorScreen
{
    Q_OBJECT

public:
    UserEditorScreen(std::shared_ptr<User> user, std::function<void()> onSideMenu, std::function<void()> onClose,
        QWidget* parent = nullptr);
    UserEditorScreen(UserEditorKind kind, std::shared_ptr<User> user, std::function<void()> onSideMenu,
        std::function<void()> onClose, QWidget* parent = nullptr);
    ~UserEditorScreen() override;

    // The settings' editor.
    static UserEditorKind settingsKind();

    const std::shared_ptr<User>& user() const { return m_user; }
    bool isNewUser() const;
    bool isSelf() const;
    bool isDeleteOffered() const;
    // Why the signed-in user may not change or delete this user.
    QString notAllowedText() const;
    bool isSaveEnabled() const;
    bool validateForm() const;
    // The signed-in user may set this user's PIN or send them a password reset.
    bool maySetSecrets() const;
    bool isEmailTaken() const;
    QString titleText() const;
    QStringList offeredActions() const { return header()->offeredActions(); }
    PermissionsEditor* permissions() const { return m_permissions; }
    VTextField* firstNameField() const { return m_fname; }
    VTextField* lastNameField() const { return m_sname; }
    VTextField* emailField() const { return m_email; }
    VPasswordTextField* passwordField() const { return m_password; }
    // Null where the editor does not manage users.
    VPasswordTextField* pinField() const { return m_pin; }
    VSwitch* statusSwitch() const { return m_switch; }

    void save() override;
    void requestDelete() override { confirmDelete(); }
    void cancel() { leave(); }
    void confirmDelete();
    void deleteUser();
    void discard();
    void sendResetEmail();
    // The picture: picked and uploaded at once, given to the user at Save.
    void pickImage();
    // Tests give their own picker; without one the file dialog opens.
    void setImagePicker(ImageFilePicker* picker) { m_imagePicker = picker; }
    CustomerPictureBox* picture() const { return m_picture; }

signals:
    void finished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<SaveOutcome> runSave();
    QCoro::Task<void> runResetEmail();
    QCoro::Task<void> runPickImage();
    VEditorHeader::State headerState() const;
    QWidget* fieldBlock(const QString& caption, QWidget* field, QWidget* parent, QLabel* trailing = nullptr);
    void discardUnsent();
    void refresh();
    void relayout();

    UserEditorKind m_kind;
    std::shared_ptr<User> m_user;
    bool m_wide = true;
    VTextField* m_fname;
    VTextField* m_sname;
    VTextField* m_email;
    VPasswordTextField* m_password;
    QWidget* m_passwordBlock;
    VPasswordTextField* m_pin = nullptr;
    VSwitch* m_switch;
    QLabel* m_statusText;
    QLabel* m_taken = nullptr;
    QWidget* m_reset;
    QGridLayout* m_pairs;
    QList<QWidget*> m_pairBlocks;
    PermissionsEditor* m_permissions;
    QBoxLayout* m_columns;
    CustomerPictureBox* m_picture;
    QLabel* m_sizeHint;
    std::optional<QString> m_pickedImage;
    ImageFilePicker* m_imagePicker = nullptr;
};
