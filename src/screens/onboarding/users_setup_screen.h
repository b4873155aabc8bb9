#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <qcoro/qcorotask.h>

class OnboardingPager;
class QBoxLayout;
class QVBoxLayout;
class User;
class VTableUsersOnboarding;
class VSecondaryButton;

// The wizard's users page: the till's users, "Add User" and "Continue", which goes on only while
// the user box holds a user. Each time it comes into view it checks the connection and, after a
// short wait, downloads the company's users.
class UsersSetupScreen : public QWidget
{
    Q_OBJECT

public:
    explicit UsersSetupScreen(OnboardingPager* controller, QWidget* parent = nullptr);
    ~UsersSetupScreen() override;

    void navigateToNextPage();
    void navigateToPreviousPage();
    void addUser();
    void continuePressed();
    // Opens the user editor for the user in a modal over the wizard.
    QWidget* showAddUserModal(std::shared_ptr<User> user);

    VTableUsersOnboarding* table() const { return m_table; }
    bool isEmptyStateShown() const { return m_emptyState != nullptr; }
    QWidget* addUserButton() const;
    bool isAddUserBesideContinue() const;
    bool isDownloadDone() const { return m_downloadDone; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> fetchData();
    void rebuild();
    void relayout();

    QPointer<OnboardingPager> m_controller;
    QWidget* m_card;
    QVBoxLayout* m_usersArea;
    QBoxLayout* m_footer;
    QWidget* m_underTable;
    VTableUsersOnboarding* m_table = nullptr;
    QWidget* m_emptyState = nullptr;
    VSecondaryButton* m_addUser;
    bool m_wide = true;
    bool m_placed = false;
    bool m_downloadDone = false;
};
