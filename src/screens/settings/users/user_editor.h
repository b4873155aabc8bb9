#pragma once

#include "components/v_editor_screen.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class CustomerPictureBox;
class ImageFilePicker;
class PermissionsEditor;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class User;
class VPasswordTextField;
class VSwitch;
class VTextField;

// Adds or edits one user. The form works on its own copy of the values: the stored user changes
// only when Save has passed its checks, and Cancel leaves it as it was. A user made by "Add User"
// enters the store at its first Save. Password and PIN fields start empty and are sent only when
// typed here.
class UserEditorScreen : public VEditorScreen
{
    Q_OBJECT

public:
    UserEditorScreen(std::shared_ptr<User> user, std::function<void()> onSideMenu, std::function<void()> onClose,
        QWidget* parent = nullptr);
    ~UserEditorScreen() override;

    bool isNewUser() const;
    bool isSelf() const;
    // Why the signed-in user may not change or delete this user.
    QString notAllowedText() const;
    bool isSaveEnabled() const;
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
    void refresh();

    std::shared_ptr<User> m_user;
    VTextField* m_fname;
    VTextField* m_sname;
    VTextField* m_email;
    VPasswordTextField* m_password;
    QWidget* m_passwordBlock;
    VPasswordTextField* m_pin;
    VSwitch* m_switch;
    QLabel* m_statusText;
    QLabel* m_taken;
    QWidget* m_reset;
    QWidget* m_pairs;
    PermissionsEditor* m_permissions;
    QBoxLayout* m_topRow;
    CustomerPictureBox* m_picture;
    QLabel* m_sizeHint;
    std::optional<QString> m_pickedImage;
    ImageFilePicker* m_imagePicker = nullptr;
};
