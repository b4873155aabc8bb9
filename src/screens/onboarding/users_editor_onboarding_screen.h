#pragma once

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
class QHBoxLayout;
class QLabel;
class User;
class VPasswordTextField;
class VSwitch;
class VTextField;

// The wizard's user editor, a card in a modal: names, e-mail, a password for a new user, the status,
// the picture and the permissions. Like the settings' editor it works on its own copy of the
// values: the stored user changes only when Save has passed its checks, a new user enters the store
// at its first Save, and no stored password ever comes into the form.
class UsersEditorOnboardingScreen : public QWidget
{
    Q_OBJECT

public:
    explicit UsersEditorOnboardingScreen(std::shared_ptr<User> user, QWidget* parent = nullptr);
    ~UsersEditorOnboardingScreen() override;

    const std::shared_ptr<User>& user() const { return m_user; }
    bool isNewUser() const;
    bool isSelf() const;
    bool isBusy() const { return m_saving; }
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
    void save();
    void cancel();
    void confirmDelete();
    void sendResetEmail();
    void pickImage();

    QSize sizeHint() const override;

signals:
    void finished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> runSave();
    QCoro::Task<void> runDelete();
    QCoro::Task<void> runResetEmail();
    QCoro::Task<void> runPickImage();
    void discard();
    void setSaving(bool saving);
    void refresh();
    void relayout();
    void close();
    void showError(const QString& title, const QString& message);
    int availableWidth() const;

    std::shared_ptr<User> m_user;
    bool m_saving = false;
    bool m_closed = false;
    bool m_wide = true;
    std::optional<QString> m_pickedImage;
    ImageFilePicker* m_imagePicker = nullptr;
    QLabel* m_title;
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
    QWidget* m_delete;
    QHBoxLayout* m_buttons;
    QWidget* m_buttonRow;
    QWidget* m_spinner;
    PermissionsEditor* m_permissions;
};
