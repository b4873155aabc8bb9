#pragma once

#include "components/v_list_screen.h"
#include "sync/retrieval_utility.h"

#include <functional>
#include <memory>

class User;

// The users of the store, fifty to a page, refreshed from the backend when the list opens; "Add
// User" opens the editor on a new user that is stored only when the editor saves it.
class UsersManageScreen : public VListScreen
{
    Q_OBJECT

public:
    using OpenEditor = std::function<void(std::shared_ptr<User>)>;
    UsersManageScreen(OpenEditor onOpenEditor, std::function<void()> onSideMenu, QWidget* parent = nullptr);
    ~UsersManageScreen() override;

    int count() const { return int(shown().size()); }
    int page() const { return pageIndex(); }
    const std::vector<std::shared_ptr<User>>& pagedUsers() const { return m_paged; }
    bool isEmptyPanelShown() const { return isEmptyCardShown(); }
    QString statusText() const { return countText(); }

    void addUser();
    void openUser(int row);

private:
    static VListSpec spec(UsersManageScreen* self);

    OpenEditor m_onOpenEditor;
    std::vector<std::shared_ptr<User>> m_paged;
    RetrievalUtility m_retrieval;
};
