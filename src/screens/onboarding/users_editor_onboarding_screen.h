#pragma once

#include "screens/settings/users/user_editor.h"

// The wizard's user editor: the settings' user editor as a card in a modal, without the PIN and
// the checks of one who manages users (the wizard's owner holds every right), Delete as red text
// and the wide actions at every width.
class UsersEditorOnboardingScreen : public UserEditorScreen
{
    Q_OBJECT

public:
    explicit UsersEditorOnboardingScreen(std::shared_ptr<User> user, QWidget* parent = nullptr);
    ~UsersEditorOnboardingScreen() override;

    static UserEditorKind kind();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};
