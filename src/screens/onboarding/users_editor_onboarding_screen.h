#pragma once

#include "components/v_editor_screen.h"

#include <QPointer>
#include <QWidget>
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

// The wizard's user editor, a card in a modal: names, e-mail, a password for a new user, the status,
// the picture and the permissions. Like the settings' editor it works on its own copy of the
// values: the stored user changes only when Save has passed its checks, a new user enters the store
// at its first Save, and no stored password ever comes into the form. The header, the saving state
// and the leave rule are the editor frame's.
class UsersEditorOnboardingScreen : public VEditorScreen
{
    Q_OBJECT

public:
    explicit UsersEditorOnboardingScreen(std::shared_ptr<User> user, QWidget* parent = nullptr);
    ~UsersEditorOnboardingScreen() override;

    const std::shared_ptr<User>& user() const { return m_user; }
    bool isNewUser() const;
    bool isSelf() const;
    bool isDeleteOffered() const;
    QString titleText() const;
    VTextField* firstNameField() const { return m_fname; }
    VTextField* lastNameField() const { return m_sname; }
    VTextField* emailField() const { return m_email; }
    VPasswordTextField* passwordField() const { return m_password; }
    VSwitch* statusSwitch() const { return m_switch; }
    PermissionsEditor* permissions() const { return m_permissions; }
    CustomerPictureBox* picture() const { return m_picture; }
    // Tests give their own picker; without one the file dialog opens.
    void setImagePicker(ImageFilePicker* picker) { m_imagePicker = picker; }

    bool validateForm() const;
    void save() override;
    void requestDelete() override;
    void cancel();
    void confirmDelete();
    void sendResetEmail();
    void pickImage();

    QSize sizeHint() const override;

signals:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<SaveOutcome> runSave();
    QCoro::Task<void> runResetEmail();
    QCoro::Task<void> runPickImage();
    void discard();
    void refresh();
    void relayout();
    int availableWidth() const;

    std::shared_ptr<User> m_user;
    bool m_wide = true;
    std::optional<QString> m_pickedImage;
    ImageFilePicker* m_imagePicker = nullptr;
    QWidget* m_body;
    QBoxLayout* m_columns;
    QGridLayout* m_pairs;
    QList<QWidget*> m_pairBlocks;
    CustomerPictureBox* m_picture;
    QLabel* m_sizeHint;
    VTextField* m_fname;
    VTextField* m_sname;
    VTextField* m_email;
    VPasswordTextField* m_password;
    QWidget* m_passwordBlock;
    VSwitch* m_switch;
    QLabel* m_statusText;
    QWidget* m_reset;
    PermissionsEditor* m_permissions;
};
