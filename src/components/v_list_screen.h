#pragma once

#include "components/v_icons.h"
#include "components/v_screen_header.h"
#include "components/v_table.h"

#include <QDateTime>
#include <QMargins>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

class QLineEdit;
class QVBoxLayout;
class Record;
class VDatePickerField;
class VListBody;

// The pager of a list whose model pages its own rows (the customer and product tables).
struct VListPager
{
    std::function<int()> count;
    std::function<QString()> pageText;
    std::function<bool()> canGoBack;
    std::function<bool()> canGoForward;
    std::function<void()> goBack;
    std::function<void()> goForward;
};

// The pager of a model with `count`, `pageText`, `canGoBack`, `canGoForward`, `goBack` and
// `goForward` (the paged table models), found through `model` at each use: a screen's spec is
// made before its model exists.
template<class ModelOf> VListPager modelPager(ModelOf model)
{
    return VListPager {.count = [model] { return model()->count(); },
        .pageText = [model] { return model()->pageText(); },
        .canGoBack = [model] { return model()->canGoBack(); },
        .canGoForward = [model] { return model()->canGoForward(); },
        .goBack = [model] { model()->goBack(); },
        .goForward = [model] { model()->goForward(); }};
}

// How a list refreshes itself from the backend when it opens: the clean-up, the health check, a
// wait, the download steps one after the other, then a redraw or a new read of the list under the
// search and filters, and optionally a refill after a second wait. Every step is skipped once the
// screen is gone.
struct VListRefresh
{
    enum class Start {
        beforeFirstRead, // started with the screen, before the store is read (its clean-up is in time)
        afterFirstRead, // started with the screen, after the store is read
        whenShown, // started when the list is first on screen
        never, // no opening refresh (a screen over records this till already holds)
    };
    enum class After {
        redraw, // the rows already listed show their downloaded values
        reread, // the list is read again under the search and filters, its page kept in range
    };
    using Step = std::function<QCoro::Task<void>(QWidget* screen)>;

    Start start = Start::whenShown;
    std::vector<Step> cleanUp;
    // Whether the list is read again once the clean-up is done.
    bool rereadAfterCleanUp = false;
    // Empty: the application's health check through the screen's context.
    Step healthCheck;
    int waitMs = 2000;
    std::vector<Step> download;
    After afterDownload = After::redraw;
    // Above 0: the list is read again this long after the download.
    int refillMs = 0;
};

// The optional filter row, opened and closed by the header's "Filter" / "Hide Filters".
struct VListFilters
{
    // A date-range field first in the row, with this hint; empty: none.
    QString dateRangeHint;
    // A label over that field, and its width (0: it shares the row).
    QString dateRangeLabel;
    int dateRangeWidth = 0;
    // The screen's own fields (record pickers); it reads them in its `records` and calls
    // `applyFilters` when one changes.
    std::vector<std::function<QWidget*(QWidget* parent)>> fields;
    bool any() const { return !dateRangeHint.isEmpty() || !fields.empty(); }
};

// What one list is: texts, look, actions, rows, table, refresh. The frame does the rest alike for
// every list.
struct VListSpec
{
    QString title;
    QString loadingText; // "Loading New Users..."
    QString searchHint; // empty: no search field
    QString searchName = QStringLiteral("listSearch");
    int searchHeight = 40; // 0: the field's own height
    int searchDebounceMs = 300;
    // A move of the caret starts the debounce too.
    bool caretTriggersSearch = false;
    // The index a search uses is brought up to date while the debounce runs.
    std::function<void()> prepareSearch;

    QString emptyTitle;
    QString emptyText;
    VIcon emptyIcon = VIcon::archive;
    bool emptyCard = true; // the rounded card behind the empty panel
    bool emptyTextWraps = true;

    QMargins margins {24, 20, 24, 16};
    VScreenHeader::Look header;
    // A list opened over another screen: the header's back arrow runs this.
    std::function<void()> back;
    // "Count: n" under the title; false: only the ring while loading.
    bool showsCount = true;
    // The header's actions (asked again at each change of form or `refreshActions`).
    VScreenHeader::ActionSource actions;
    std::function<std::optional<bool>()> menuShown;

    // Rows the frame pages, 50 a page: the records listed for the search text (the null text for
    // the opening list).
    int pageSize = 50;
    // The pager never counts fewer pages than this ("Page 1 of 1" for an empty table).
    int minPageCount = 0;
    std::function<std::vector<std::shared_ptr<Record>>(const QString& query)> records;
    // The page's table: columns and cells of a `VTable`, or a table of the screen's own.
    std::function<QList<VTable::Column>(int width)> columns;
    std::function<QWidget*(const std::shared_ptr<Record>& record, int column, int width, QWidget* parent)> cell;
    std::function<QWidget*(
        const std::vector<std::shared_ptr<Record>>& page, std::function<void(int row)> onTap, QWidget* parent)>
        table;
    // The table is built again when the window width changes (its columns follow the width).
    bool tableFollowsWidth = true;
    // The list is read again at every redraw (a screen that does not listen to its service).
    bool readsOnEveryRedraw = false;
    // Whether a tap on a row opens it; empty: always.
    std::function<bool()> mayOpen;
    std::function<void(std::shared_ptr<Record>)> onOpen;
    // Whether the empty panel shows; empty: when nothing is listed.
    std::function<bool()> showsEmpty;

    // Lists whose model pages its rows: the model's pager and its search.
    std::optional<VListPager> pager;
    // The model's first list and its search.
    std::function<void()> firstRead;
    std::function<void(const QString& query)> filter;

    VListRefresh refresh;
    VListFilters filters;
};

// A back-office list: the header (title, count or loading line, actions), the search field with its
// debounce, the optional filter row, the table with its pager or the empty panel, and the opening
// refresh. A screen gives it a `VListSpec` and calls `open()` once its own members exist.
class VListScreen : public QWidget
{
    Q_OBJECT

public:
    explicit VListScreen(VListSpec spec, std::function<void()> onSideMenu, QWidget* parent = nullptr);
    ~VListScreen() override;

    // Reads the list, starts the refresh as the spec says and draws.
    void open();

    VScreenHeader* header() const { return m_header; }
    VListBody* body() const { return m_body; }
    QLineEdit* searchField() const { return m_search; }
    QString searchText() const;
    QString countText() const;
    bool isLoading() const { return m_loading; }
    bool isCompact() const;
    QStringList offeredActions() const;
    bool isEmptyCardShown() const;

    const std::vector<std::shared_ptr<Record>>& shown() const { return m_shown; }
    int pageIndex() const { return m_page; }
    int pageCount() const;
    bool canGoBack() const;
    bool canGoForward() const;
    void goBack();
    void goForward();
    QString pageText() const;
    // The records on the current page.
    std::vector<std::shared_ptr<Record>> page() const;
    // Taps the row of the current page as a pointer would.
    void tapRow(int row);
    // The table of the current page (a `VTable` when the spec gives columns).
    QWidget* tableWidget() const { return m_tableWidget; }
    VTable* table() const { return qobject_cast<VTable*>(m_tableWidget); }
    // A table of the screen's own, set once (model-paged lists).
    void setTable(QWidget* table);
    // Content of the screen's own between the header and the search field (a banner, a summary);
    // one set before is taken out and deleted.
    void setAboveSearch(QWidget* content);
    QWidget* aboveSearch() const { return m_aboveSearch; }
    // A panel in place of the search field, the filters and the list while the screen works (a
    // loading panel); null puts them back.
    void showInPlaceOfList(QWidget* panel);
    QWidget* panelInPlaceOfList() const { return m_inPlaceOfList; }
    // The header's back arrow; null without `back`.
    QWidget* backButton() const;

    // The search: the list read again for the typed text, back on the first page.
    void reload();
    // The list read again under the search and filters, its page kept within range.
    void reread();
    // Redraws the rows of the current page from their records, the count and the pager.
    void redraw();
    void refreshActions();

    // The filter row.
    bool areFiltersShown() const { return m_filtersShown; }
    void toggleFilters();
    QDateTime rangeStart() const { return m_rangeStart; }
    QDateTime rangeEnd() const { return m_rangeEnd; }
    VDatePickerField* dateRangeField() const { return m_dateRange; }
    // A filter changed: the list is read again, on the first page.
    void applyFilters();

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<void> runRefresh();
    QList<VHeaderAction> headerActions(bool compact);
    void read(const QString& query);
    void rebuildTable();
    void refreshFooter();
    void clampPage();

    VListSpec m_spec;
    QVBoxLayout* m_layout;
    VScreenHeader* m_header;
    QWidget* m_aboveSearch = nullptr;
    QWidget* m_inPlaceOfList = nullptr;
    QLineEdit* m_search = nullptr;
    QWidget* m_filterRow = nullptr;
    VDatePickerField* m_dateRange = nullptr;
    VListBody* m_body;
    QWidget* m_tableWidget = nullptr;
    QTimer m_searchTimer;
    std::vector<std::shared_ptr<Record>> m_shown;
    int m_page = 0;
    int m_tableWidth = -1;
    bool m_loading = false;
    bool m_opened = false;
    bool m_refreshStarted = false;
    bool m_filtersShown = false;
    QDateTime m_rangeStart;
    QDateTime m_rangeEnd;
};
