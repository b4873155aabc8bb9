#pragma once

#include "components/v_list_screen.h"
#include "sync/retrieval_utility.h"

#include <functional>
#include <memory>

class Site;

// The company's locations with their status, refreshed from the backend when the list opens;
// "Add Location" opens the editor on a new site that is stored only when the editor saves it.
class LocationsManageScreen : public VListScreen
{
    Q_OBJECT

public:
    using OpenEditor = std::function<void(std::shared_ptr<Site>)>;
    LocationsManageScreen(OpenEditor onOpenEditor, std::function<void()> onSideMenu, QWidget* parent = nullptr);
    ~LocationsManageScreen() override;

    const std::vector<std::shared_ptr<Site>>& sites() const { return m_sites; }
    // Fifty to a page, as the users list.
    const std::vector<std::shared_ptr<Site>>& pagedSites() const { return m_paged; }
    int page() const { return pageIndex(); }
    bool isEmptyPanelShown() const { return isEmptyCardShown(); }
    QString statusText() const { return countText(); }

    void addLocation();
    void openSite(int row);

private:
    static VListSpec spec(LocationsManageScreen* self);

    OpenEditor m_onOpenEditor;
    std::vector<std::shared_ptr<Site>> m_sites;
    std::vector<std::shared_ptr<Site>> m_paged;
    RetrievalUtility m_retrieval;
};
