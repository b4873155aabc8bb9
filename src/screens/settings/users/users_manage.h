#pragma once

#include "resources/utils/retrieval_utility.h"

#include <QWidget>
#include <functional>
#include <memory>

class SettingsHeader;
class User;
class VListBody;

// The users of the store, fifty to a page, refreshed from the backend when the list opens; "Add
// User" opens the editor on a new user that is stored only when the editor saves it.
class UsersManageScreen : public QWidget
{
    Q_OBJECT

public:
    using OpenEditor = std::function<void(std::shared_ptr<User>)>;
    UsersManageScreen(OpenEditor onOpenEditor, std::function<void()> onSideMenu, QWidget* parent = nullptr);
    ~UsersManageScreen() override;

    int count() const { return int(m_users.size()); }
    int page() const { return m_page; }
    int pageCount() const;
    const std::vector<std::shared_ptr<User>>& pagedUsers() const { return m_paged; }
    bool isLoading() const { return m_loading; }
    bool isEmptyPanelShown() const;
    QString statusText() const;
    QString pageText() const;
    bool canGoBack() const;
    bool canGoForward() const;

    void goBack();
    void goForward();
    void addUser();
    void openUser(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> fetchData();
    void rebuild();
    void rebuildActions();

    OpenEditor m_onOpenEditor;
    std::vector<std::shared_ptr<User>> m_users;
    std::vector<std::shared_ptr<User>> m_paged;
    int m_page = 0;
    bool m_loading = false;
    bool m_compact = false;
    RetrievalUtility m_retrieval;
    SettingsHeader* m_header;
    VListBody* m_body;
};
