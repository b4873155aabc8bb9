#pragma once

#include "components/v_dropdown_pickers.h"
#include "components/v_popup_menu_button.h"
#include "components/v_record_items.h"
#include "flows/reports/report_utility.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <memory>
#include <vector>

class FileOpener;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class VButtonBase;
class VDropdownStores;
class VPopupMenuButton;

// What every report screen shares: the "FILTERS" bar with its store picker, the "VIEW AND
// DOWNLOAD" row with the export menu and the refresh control, the loading and no-data panels, the
// first view fetch's wait, and the fetch itself. A report adds its filters, the inputs of its
// request, how it takes a reply and its tables.
//
// A failed view or export ends its loading or downloading state, shows the failure in a toast and
// keeps the last result on screen. An export that was saved is announced with its path and an
// "Open" action; it is not opened unasked. A reply that lands after the screen is gone changes
// nothing.
class ReportScreenBase : public QWidget
{
    Q_OBJECT

public:
    ReportScreenBase(ReportKind kind, QString dateStart, QString dateEnd, QWidget* parent = nullptr);
    ~ReportScreenBase() override;

    // A new range from the section: the report is fetched for it at once (a first view still in
    // its wait takes it), and it goes with every later refresh or export.
    void setRange(const QString& dateStart, const QString& dateEnd);
    QString dateStart() const { return m_dateStart; }
    QString dateEnd() const { return m_dateEnd; }

    // The frame's fetch: a view with neither option, else the export.
    void fetchData(bool pdf = false, bool excel = false);

    ReportKind kind() const { return m_kind; }
    bool isLoading() const { return m_loading; }
    bool isDownloading() const { return m_downloading; }
    bool hasLoadedOnce() const { return m_loadedOnce; }
    QString storeFilter() const { return m_storeGuid; }
    QString storeName() const { return m_storeName; }
    // Whether the no-data panel stands where the tables would.
    bool showsNoData() const;
    bool showsLoadingPanel() const;
    // Whether a failed first view stands where the report would.
    bool showsFailure() const;
    // The till's completed sales the backend does not have yet, as the last view counted them;
    // a notice above the report says so while there are any.
    int waitingSales() const { return m_waitingSales; }
    QString savedPath() const { return m_savedPath; }
    QWidget* body() const { return m_body; }
    VButtonBase* refreshButton() const { return m_refresh; }
    VPopupMenuButton* exportMenu() const { return m_export; }
    VDropdownStores* storePicker() const { return m_storePicker; }
    VButtonBase* openSavedButton() const { return m_openSaved; }
    // Shows a view reply (what a view fetch does with its answer); false, and the last result
    // kept, when the reply lacks what the report reads.
    bool applyReply(boost::json::object reply);
    // The same for In Stock's reply read as rows.
    bool applyInStockRows(std::shared_ptr<const InStockRows> rows);
    // The store picker's pick, as a tap on an entry gives it.
    void pickStore(const std::optional<QString>& guid);

    // The first view fetch's wait, how long the saved-export notice stands, and the opener of
    // saved exports (tests shorten and replace them).
    static void setFirstFetchDelay(std::chrono::milliseconds delay);
    static void setSavedNoticeDuration(std::chrono::milliseconds duration);
    static void setFileOpener(FileOpener* opener);

protected:
    // The report's filters after the store picker, each a labelled column (filterColumn).
    virtual QList<QWidget*> buildFilters(bool narrow);
    // The request's inputs: the frame fills in cguid, the dates and the export options.
    virtual ReportInputs inputs(const QString& currentSiteGuid) const;
    // Takes a view reply; false (and nothing changed) when the reply lacks what the report reads.
    virtual bool takeReply(boost::json::object reply) = 0;
    // Takes In Stock's reply read as rows (only In Stock asks for them).
    virtual bool takeInStockRows(std::shared_ptr<const InStockRows> rows);
    // The tables of the result, or null when the result is empty (the no-data panel shows).
    virtual QWidget* buildTables(QWidget* parent) = 0;
    // What the log gets after a view: the report's counts, never its contents.
    virtual QString resultSummary() const = 0;

    // The store picker's rules: the hint while no store is picked, whether "All Stores" is offered,
    // and whether the picked store travels with "site_filter".
    struct StoreRule
    {
        QString emptyHint = QStringLiteral("All Stores");
        bool offersAllStores = true;
        bool usesSiteFilter = true;
        // The picker's width on a wide window (narrower where every filter is).
        int pickerWidth = 300;
    };
    void setStoreRule(StoreRule rule) { m_storeRule = rule; }
    // The report starts on the signed-in store (the frame's default is no store).
    void startOnCurrentStore();

    // A label above a control 40 high, `width` wide on a wide window, the full width on a narrow one.
    QWidget* filterColumn(const QString& label, QWidget* control, int width, bool narrow);
    bool isNarrow() const;
    int windowWidth() const;
    // Builds the filter bar and the body anew.
    void rebuildAll();
    void rebuildBody();
    // For a report whose body grows a page at a time.
    void watchScrollForMore(std::function<void()> onNearEnd);

    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<void> run(bool pdf, bool excel);
    static QCoro::Task<int> salesWaitingForUpload();
    void showWaitingSales(int count);
    void rebuildFilters();
    // The width the filter rows have, and how many filters each row takes at that width.
    int filterSpace() const;
    QList<int> filterRowsFor(int space) const;
    void rebuildControls();
    void showResult();
    void showSaved(const QString& path);
    void openSaved();
    QWidget* panel(const QString& title, const QString& message, bool spinner);

    ReportKind m_kind;
    QString m_dateStart;
    QString m_dateEnd;
    bool m_loadedOnce = false;
    // The latest view asked for; an earlier one's answer is dropped.
    quint64 m_viewGeneration = 0;
    bool m_loading = false;
    bool m_downloading = false;
    QString m_storeGuid;
    QString m_storeName;
    StoreRule m_storeRule;
    QString m_savedPath;
    // The failure of the last view while no view has shown yet, and whether one has.
    QString m_viewFailure;
    bool m_hasResult = false;
    int m_waitingSales = 0;
    QLabel* m_pendingNotice = nullptr;
    int m_widthClass = -1;
    // The wide filter bar's columns (their widths) and its rows as built; 0 rows while narrow.
    QList<int> m_filterWidths;
    int m_filterRowCount = 0;

    QVBoxLayout* m_filtersHolder;
    QHBoxLayout* m_controlsRow;
    QWidget* m_savedNotice;
    QTimer* m_savedNoticeTimer;
    QLabel* m_savedText;
    VButtonBase* m_openSaved = nullptr;
    QVBoxLayout* m_bodyHolder;
    QWidget* m_filters = nullptr;
    QWidget* m_body = nullptr;
    QPointer<VButtonBase> m_refresh;
    QPointer<VPopupMenuButton> m_export;
    QPointer<VDropdownStores> m_storePicker;
    std::function<void()> m_onNearEnd;
    QMetaObject::Connection m_scrollWatch;
};

// The site records of the store box whose `live` is 1, in box order, as the store picker shows them.
QList<VSiteItem> liveStoreItems();
