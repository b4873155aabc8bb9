#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

class PermissionsEditor;
class QHBoxLayout;
class QLabel;
class SettingsHeader;
class User;
class VPasswordTextField;
class VSwitch;
class VTextField;

// Adds or edits one user. The form works on its own copy of the values: the stored user changes
// only when Save has passed its checks, and Cancel leaves it as it was. A user made by "Add User"
// enters the store at its first Save. Password and PIN fields start empty and are sent only when
// typed here.
class UserEditorScreen : public QWidget
{
    Q_OBJECT

public:
    UserEditorScreen(std::shared_ptr<User> user, std::function<void()> onSideMenu, std::function<void()> onClose,
        QWidget* parent = nullptr);
    ~UserEditorScreen() override;

    bool isNewUser() const;
    bool isSelf() const;
    bool isBusy() const { return m_busy; }
    bool isSaveEnabled() const;
    bool isEmailTaken() const;
    QString titleText() const;
    QStringList offeredActions() const { return m_offered; }
    PermissionsEditor* permissions() const { return m_permissions; }
    VTextField* firstNameField() const { return m_fname; }
    VTextField* lastNameField() const { return m_sname; }
    VTextField* emailField() const { return m_email; }
    VPasswordTextField* passwordField() const { return m_password; }
    VPasswordTextField* pinField() const { return m_pin; }
    VSwitch* statusSwitch() const { return m_switch; }

    void save();
    void cancel();
    void confirmDelete();
    void deleteUser();
    void discard();
    void sendResetEmail();

signals:
    void finished();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> runSave();
    QCoro::Task<void> runDelete();
    QCoro::Task<void> runResetEmail();
    void rebuildActions();
    void refresh();
    void close();
    void showError(const QString& title, const QString& message);

    std::shared_ptr<User> m_user;
    std::function<void()> m_onClose;
    bool m_busy = false;
    bool m_compact = false;
    bool m_closed = false;
    SettingsHeader* m_header;
    QHBoxLayout* m_actionsRow;
    QStringList m_offered;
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
};
