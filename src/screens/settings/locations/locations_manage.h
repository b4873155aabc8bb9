#pragma once

#include "resources/utils/retrieval_utility.h"

#include <QWidget>
#include <functional>
#include <memory>

class SettingsHeader;
class Site;
class VListBody;

// The company's locations with their status, refreshed from the backend when the list opens;
// "Add Location" opens the editor on a new site that is stored only when the editor saves it.
class LocationsManageScreen : public QWidget
{
    Q_OBJECT

public:
    using OpenEditor = std::function<void(std::shared_ptr<Site>)>;
    LocationsManageScreen(OpenEditor onOpenEditor, std::function<void()> onSideMenu, QWidget* parent = nullptr);
    ~LocationsManageScreen() override;

    const std::vector<std::shared_ptr<Site>>& sites() const { return m_sites; }
    // Fifty to a page, as the users list.
    const std::vector<std::shared_ptr<Site>>& pagedSites() const { return m_paged; }
    int page() const { return m_page; }
    void goBack();
    void goForward();
    bool isLoading() const { return m_loading; }
    bool isEmptyPanelShown() const;
    QString statusText() const;

    void addLocation();
    void openSite(int row);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> fetchData();
    void rebuild();
    void rebuildActions();

    OpenEditor m_onOpenEditor;
    std::vector<std::shared_ptr<Site>> m_sites;
    std::vector<std::shared_ptr<Site>> m_paged;
    int m_page = 0;
    bool m_loading = false;
    bool m_compact = false;
    RetrievalUtility m_retrieval;
    SettingsHeader* m_header;
    VListBody* m_body;
};
