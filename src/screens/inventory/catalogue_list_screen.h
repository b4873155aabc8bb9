#pragma once

#include "components/v_icons.h"
#include "components/v_table.h"

#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class Record;
class QLabel;
class QLineEdit;
class VListBody;
class QVBoxLayout;
class VButtonIcon;

// What one of the back office's catalogue lists is: its texts, its records, its table and its
// refresh. The list screen does the rest the same way for every kind.
struct CatalogueListKind
{
    QString title; // "Categories"
    QString loadingText; // "Loading New Categories..."
    QString searchHint; // empty: no search field
    QString emptyTitle; // "No Categories Yet"
    QString emptyText;
    VIcon emptyIcon = VIcon::archive;
    QString createLabel; // "Create Category"
    // The permission that offers the create button; empty: always offered.
    QString createPermission;
    // The records listed now, in their order; `query` is the search text (empty: all).
    std::function<std::vector<std::shared_ptr<Record>>(const QString& query)> records;
    std::function<QList<VTable::Column>(int width)> columns;
    std::function<QWidget*(const std::shared_ptr<Record>& record, int column, int width, QWidget* parent)> cell;
    // Whether a tap on a row opens it.
    std::function<bool()> mayOpen;
    // The refresh after the health check and the wait: the download of the kind.
    std::function<QCoro::Task<void>(QWidget* screen)> download;
    // Runs before the health check (the clean-up of nameless records).
    std::function<QCoro::Task<void>(QWidget* screen)> cleanUp;
    // Whether the list is read again a second after the download.
    bool refillsAfterDownload = false;
    // Whether a redraw after the download reads the list again (the downloaded rows show at once).
    int rowHeight = 56;
};

// A paged, searchable back-office list: a header with the title, the count (or the loading line)
// and the create action, a search field, a table of 50 rows a page with its pager, or an empty
// card. It fills itself from the store at once and refreshes from the backend in the background.
class CatalogueListScreen : public QWidget
{
    Q_OBJECT

public:
    using OnOpen = std::function<void(std::shared_ptr<Record>)>;

    CatalogueListScreen(CatalogueListKind kind, OnOpen onOpen, std::function<void()> onCreate,
        std::function<void()> onSideMenu, QWidget* parent = nullptr);
    ~CatalogueListScreen() override;

    const std::vector<std::shared_ptr<Record>>& shown() const { return m_shown; }
    int pageIndex() const { return m_page; }
    int pageCount() const;
    bool canGoBack() const { return m_page >= 1; }
    bool canGoForward() const;
    void goBack();
    void goForward();
    QString pageText() const;
    QString countText() const;
    bool isLoading() const { return m_loading; }
    bool isEmptyCardShown() const;
    bool isCreateOffered() const { return m_createOffered; }
    QLineEdit* searchField() const { return m_search; }
    VTable* table() const { return m_table; }
    // The records on the current page.
    std::vector<std::shared_ptr<Record>> page() const;
    // Taps the row of the current page as a pointer would.
    void tapRow(int row);
    void create();
    // Reads the list from the store again (as the search does).
    void reload();
    // Redraws the rows of the current page from their records.
    void redraw();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> refresh();
    void triggerFilter();
    void rebuildHeader();
    void rebuildTable();
    void refreshFooter();

    CatalogueListKind m_kind;
    OnOpen m_onOpen;
    std::function<void()> m_onCreate;
    std::function<void()> m_onSideMenu;
    std::vector<std::shared_ptr<Record>> m_shown;
    int m_page = 0;
    bool m_loading = false;
    bool m_compact = false;
    bool m_createOffered = false;
    bool m_refreshStarted = false;
    int m_tableWidth = 0;
    QTimer m_searchTimer;
    QWidget* m_menuIcon = nullptr;
    QWidget* m_divider = nullptr;
    QWidget* m_spinner = nullptr;
    QLabel* m_count = nullptr;
    QWidget* m_actions = nullptr;
    QLineEdit* m_search = nullptr;
    VListBody* m_body = nullptr;
    VTable* m_table = nullptr;
};
