/*
 * Runs a report screen's whole cycle: it builds the filter bar and the export and refresh
 * controls, fetches a view or an export, and puts the answer or its failure on screen. Fetches go
 * through fetchData into the run coroutine, which hands a view's reply to the derived report's
 * takeReply or takeInStockRows and then has the body rebuilt from buildTables. The loading,
 * downloading, result and failure flags decide what rebuildControls and rebuildBody draw, so a
 * flag has to change before the rebuild that shows it. Widgets are replaced rather than updated,
 * and the chosen store, the dates and the picks in the filters outlive each rebuild. Code that
 * resumes after a wait first checks that the screen still exists.
 */
#include "screens/reports/report_screen_base.h"

#include "backend/detached_task.h"
#include "backend/pending_uploads.h"
#include "blocs/bloc.h"
#include "blocs/current_records.h"
#include "components/searchable_dropdown/searchable_dropdown.h"
#include "components/v_button_icon.h"
#include "components/v_button_primary.h"
#include "components/v_dropdown_pickers.h"
#include "components/v_palette.h"
#include "components/v_popup_menu_button.h"
#include "components/v_popup_menu_item.h"
#include "components/v_spinner.h"
#include "components/v_toast_error.h"
#include "models/basket.h"
#include "models/company.h"
#include "models/site.h"
#include "platform/file_opener.h"
#include "platform/open_outcome.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/v_report_panels.h"
#include "store/box.h"
#include "store/store.h"

#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

namespace RS = ReportScreens;

namespace {

// These settings are shared by all report screens and read at the moment of use, not when a screen
// is constructed.
std::chrono::milliseconds s_reportFirstFetchDelay = RS::firstFetchDelay;
std::chrono::milliseconds s_savedNoticeDuration = RS::savedNoticeDuration;
// Held as a plain pointer and never deleted here; null makes openSaved use the system opener.
FileOpener* s_reportOpener = nullptr;

QLabel* reportSectionLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(12, 600));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, VKit::grey());
    label->setPalette(palette);
    return label;
}

// The filters of a report, in rows.
class ReportFilterBar : public QWidget
{
public:
    using QWidget::QWidget;
};

// A rounded light panel: the loading and the no-data states.
class ReportStatePanel : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        VKit::paintCard(painter, rect(), VKit::radius, VPalette::roles().neutralContainer, Qt::transparent);
    }
};

// Collects the records of one box that really are of type T, in the order forEach visits them. A
// record of another type is skipped, and a box that is not there gives an empty list rather than
// an error.
template<class T> std::vector<std::shared_ptr<T>> reportBaseRecordsOf(const QString& boxName)
{
    std::vector<std::shared_ptr<T>> out;
    if (Box* box = localStore().box(boxName)) {
        box->forEach([&](const BoxKey&, const std::shared_ptr<Record>& record) {
            if (auto typed = std::dynamic_pointer_cast<T>(record))
                out.push_back(std::move(typed));
        });
    }
    return out;
}

// Three forms mean "no store picked": no value, an empty text and the literal text "null". The
// "All Stores" entry carries an empty guid, so it ends up here too.
bool isNoReportValue(const std::optional<QString>& value)
{
    return !value || value->isEmpty() || *value == QLatin1String("null");
}

} // namespace

QList<VSiteItem> liveStoreItems()
{
    QList<VSiteItem> items;
    for (const auto& site : reportBaseRecordsOf<Site>(QStringLiteral("siteBox"))) {
        // A site whose live field is not set counts as 0 and is left out.
        if (site->live.value_or(0) == 1)
            items << vSiteItem(*site);
    }
    return items;
}

// The delay is read when a screen's first view reaches its wait, so a call made after that has no
// effect on that screen.
void ReportScreenBase::setFirstFetchDelay(std::chrono::milliseconds delay)
{
    s_reportFirstFetchDelay = delay;
}

// Takes effect with the next saved export; a notice already on screen keeps the time it was
// started with.
void ReportScreenBase::setSavedNoticeDuration(std::chrono::milliseconds duration)
{
    s_savedNoticeDuration = duration;
}

// The opener stays the caller's and must outlive its use here; passing null brings the system
// opener back.
void ReportScreenBase::setFileOpener(FileOpener* opener)
{
    s_reportOpener = opener;
}

// Lays out the fixed frame and leaves three empty layouts, for filters, controls and body, whose
// contents the rebuild methods swap later. The saved-file notice and the pending-sales notice are
// built once here and afterwards just shown or hidden.
ReportScreenBase::ReportScreenBase(ReportKind kind, QString dateStart, QString dateEnd, QWidget* parent)
    : QWidget(parent)
    , m_kind(kind)
    , m_dateStart(std::move(dateStart))
    , m_dateEnd(std::move(dateEnd))
{
    setObjectName(QStringLiteral("reportScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    layout->addWidget(reportDivider(this));
    layout->addWidget(reportSectionLabel(QStringLiteral("FILTERS"), this));
    // This layout keeps the bar's place between the heading and the divider, so a rebuilt bar
    // lands where the old one stood.
    m_filtersHolder = new QVBoxLayout;
    m_filtersHolder->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_filtersHolder);
    layout->addSpacing(6);
    layout->addWidget(reportDivider(this));
    layout->addWidget(reportSectionLabel(QStringLiteral("VIEW AND DOWNLOAD"), this));
    m_controlsRow = new QHBoxLayout;
    m_controlsRow->setContentsMargins(0, 0, 0, 0);
    m_controlsRow->setSpacing(RS::filterSpacing);
    layout->addLayout(m_controlsRow);

    m_savedNotice = new ReportStatePanel(this);
    m_savedNotice->setObjectName(QStringLiteral("savedNotice"));
    auto* noticeRow = new QHBoxLayout(m_savedNotice);
    noticeRow->setContentsMargins(14, 8, 8, 8);
    m_savedText = new QLabel(m_savedNotice);
    m_savedText->setFont(VKit::font(13, 400));
    m_savedText->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_savedText->setWordWrap(true);
    noticeRow->addWidget(m_savedText, 1);
    m_openSaved = new VPrimaryButton(
        [this] { openSaved(); }, VKit::accent(), Qt::white, QStringLiteral("Open"), {}, m_savedNotice);
    m_openSaved->setObjectName(QStringLiteral("openSavedButton"));
    noticeRow->addWidget(m_openSaved);
    m_savedNotice->hide();
    layout->addWidget(m_savedNotice);
    m_savedNoticeTimer = new QTimer(this);
    m_savedNoticeTimer->setSingleShot(true);
    // Hiding leaves m_savedPath as it is, so savedPath() still answers after the notice has gone.
    connect(m_savedNoticeTimer, &QTimer::timeout, m_savedNotice, &QWidget::hide);

    layout->addSpacing(30);
    m_pendingNotice = new QLabel(this);
    m_pendingNotice->setObjectName(QStringLiteral("pendingSalesNotice"));
    m_pendingNotice->setWordWrap(true);
    m_pendingNotice->setFont(VKit::font(13, 500));
    m_pendingNotice->setStyleSheet(QStringLiteral("color: %1;").arg(VKit::accent().name()));
    m_pendingNotice->hide();
    layout->addWidget(m_pendingNotice);
    m_bodyHolder = new QVBoxLayout;
    m_bodyHolder->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_bodyHolder);
    layout->addStretch();

    // The first view fetch starts with the screen; the report's own constructor has run by then.
    m_loading = true;
    // rebuildAll and fetchData reach virtual methods that a derived report overrides, and a call
    // from this constructor would not get to those overrides. Having this as the timer's context
    // drops the call if the screen is destroyed first. m_loading is already true, so a setRange
    // before the timer fires stores the dates without starting a second fetch.
    QTimer::singleShot(0, this, [this] {
        rebuildAll();
        fetchData();
    });
}

ReportScreenBase::~ReportScreenBase() = default;

void ReportScreenBase::setRange(const QString& dateStart, const QString& dateEnd)
{
    // Setting the same range again does not refetch; fetchData is the way to reload unchanged
    // dates.
    if (dateStart == m_dateStart && dateEnd == m_dateEnd)
        return;
    m_dateStart = dateStart;
    m_dateEnd = dateEnd;
    // The figures of the old range must not stand under the new dates: the report is fetched for
    // them. The first view, still in its wait, reads the range when the wait is over.
    if (m_loading && !m_loadedOnce)
        return;
    fetchData();
}

// Changes the state without touching the picker, so a call from the derived constructor shows up
// with the first deferred rebuild. Without a current site both texts become empty, which is the
// same state as no store picked.
void ReportScreenBase::startOnCurrentStore()
{
    const auto site = currentSiteOrEmpty();
    m_storeGuid = site->guid.value_or(QString());
    m_storeName = site->name.value_or(QString());
}

// The body's object name, set in rebuildBody, is the record of which state is on screen. The
// checks below read it the same way, so renaming a panel there breaks them. Before the first
// rebuild there is no body and the answer is false.
bool ReportScreenBase::showsNoData() const
{
    return m_body && m_body->objectName() == QLatin1String("noDataPanel");
}

bool ReportScreenBase::showsFailure() const
{
    return m_body && m_body->objectName() == QLatin1String("failurePanel");
}

bool ReportScreenBase::showsLoadingPanel() const
{
    return m_body && m_body->objectName() == QLatin1String("loadingPanel");
}

// Stores the pick and redraws the filters, but starts no fetch: the new store goes with the next
// refresh, export or range change. A guid that matches no live store is still kept as the filter,
// with an empty name, so the picker then shows the rule's hint.
void ReportScreenBase::pickStore(const std::optional<QString>& guid)
{
    qCDebug(lcReports).noquote() << guid.value_or(QStringLiteral("null"));
    m_storeGuid = isNoReportValue(guid) ? QString() : *guid;
    // The name the picker shows from now on, through every rebuild.
    m_storeName.clear();
    for (const VSiteItem& site : liveStoreItems()) {
        if (!m_storeGuid.isEmpty() && site.guid == m_storeGuid)
            m_storeName = site.name.value_or(QString());
    }
    // The pick comes from a picker that the rebuild replaces, so the rebuild waits until the event
    // loop is reached again.
    QTimer::singleShot(0, this, [this] { rebuildFilters(); });
}

QList<QWidget*> ReportScreenBase::buildFilters(bool)
{
    return {};
}

// With no store picked the request still carries a store guid, that of the current site, and
// leaves the site filter option untouched. A picked store takes its place and sets the option from
// the store rule. The rest of the request is filled in by run.
ReportInputs ReportScreenBase::inputs(const QString& currentSiteGuid) const
{
    ReportInputs in;
    if (m_storeGuid.isEmpty()) {
        in.sguid = currentSiteGuid;
    } else {
        in.sguid = m_storeGuid;
        in.options.siteFilter = m_storeRule.usesSiteFilter;
    }
    return in;
}

void ReportScreenBase::fetchData(bool pdf, bool excel)
{
    // One request cannot be both exports; asking for both does nothing at all, with no toast and
    // no change of state.
    if (pdf && excel)
        return;
    runDetached(run(pdf, excel), QStringLiteral("Report fetch"));
}

// Carries one view or one export from start to finish. A view sets m_loading, waits once per
// screen before its first request, applies the reply and then counts the unsent sales. An export
// sets m_downloading instead and leaves the body alone, so the two can overlap.
QCoro::Task<void> ReportScreenBase::run(bool pdf, bool excel)
{
    // The coroutine can outlive the widget, so self must be tested after every co_await before a
    // member is touched.
    QPointer<ReportScreenBase> self(this);
    // An export goes on when its screen is closed; the window it was asked from still says where it went.
    QPointer<QWidget> window(this->window());
    const bool view = !pdf && !excel;
    const ReportRow& row = reportRow(m_kind);
    // A view asked for after this one (a new range) replaces it: this one's answer is dropped.
    const quint64 generation = view ? ++m_viewGeneration : 0;
    if (view) {
        m_loading = true;
        rebuildControls();
        rebuildBody();
        if (!m_loadedOnce) {
            co_await QCoro::sleepFor(s_reportFirstFetchDelay);
            if (!self)
                co_return;
            m_loadedOnce = true;
        }
    } else {
        m_downloading = true;
        rebuildControls();
    }

    // Company, site, store and dates are read after the first view's wait, so a change made during
    // the wait is already part of this request.
    const QString cguid = currentCompanyOrEmpty()->guid.value_or(QString());
    const QString siteGuid = currentSiteOrEmpty()->guid.value_or(QString());
    ReportInputs in = inputs(siteGuid);
    // These fields are set after inputs() has returned, so an override that fills them has its
    // values replaced.
    in.cguid = cguid;
    in.dateStart = m_dateStart;
    in.dateEnd = m_dateEnd;
    in.options.pdf = pdf;
    in.options.excel = excel;

    QString error;
    ReportReply reply;
    try {
        // The service lives in the coroutine's frame and so stays alive while the fetch is
        // awaited.
        ReportUtility service;
        reply = co_await service.fetch(m_kind, std::move(in));
    } catch (const ReportError& e) {
        // The message of a ReportError is shown to the user as it is. Other exceptions are logged,
        // and the user sees a fixed text instead.
        error = e.message();
    } catch (const std::exception& e) {
        qCDebug(lcReports).noquote() << QStringLiteral("Error loading report %1: %2")
                                            .arg(QString::fromLatin1(row.reportType), QString::fromUtf8(e.what()));
        error = view ? QString::fromLatin1(row.failureText) : QStringLiteral("Failed to download the file.");
    }
    // With the screen gone, only locals can be used from here on. A view then ends silently, while
    // an export reports its path or its error on the window, if that window still exists.
    if (!self) {
        if (!view && window) {
            if (error.isEmpty() && !reply.savedPath.isEmpty())
                VToastError::showSuccessToast(window,
                    QStringLiteral("%1 saved to %2").arg(QString::fromLatin1(row.reportType), reply.savedPath),
                    QStringLiteral("Report saved"));
            else if (!error.isEmpty())
                VToastError::showToast(window, error, QStringLiteral("Export failed"), {.type = VToastType::error});
        }
        co_return;
    }
    // Example: view 1 is waiting when a new range starts view 2, so m_viewGeneration is 2. When
    // answer 1 arrives, 1 != 2 and it stops here, leaving m_loading set for view 2 to clear.
    // Exports do not take part in this count.
    if (view && generation != m_viewGeneration)
        co_return;

    if (view) {
        m_loading = false;
        if (error.isEmpty()) {
            // A reply with rows goes to takeInStockRows, otherwise its view object goes to
            // takeReply. If it has neither, or the report declines what it gets, the view counts
            // as failed and the report's failure text is used.
            const bool shown = reply.inStockRows ? applyInStockRows(std::move(reply.inStockRows))
                                                 : reply.view && applyReply(std::move(*reply.view));
            if (!shown) {
                qCDebug(lcReports).noquote() << QStringLiteral("Report %1: the reply lacks what the report reads")
                                                    .arg(QString::fromLatin1(row.reportType));
                error = QString::fromLatin1(row.failureText);
            } else {
                qCDebug(lcReports).noquote()
                    << QStringLiteral("Report %1 shown: %2").arg(QString::fromLatin1(row.reportType), resultSummary());
            }
        }
        // Until a view has shown, a failure stands where the report would: "No Data Found" would
        // tell the owner there was nothing to show.
        m_viewFailure = error;
        // A success has already redrawn the body through showResult; a failure has to replace the
        // loading panel here. If an earlier view succeeded, its tables are built again.
        if (!error.isEmpty())
            rebuildBody();
    } else {
        m_downloading = false;
        if (error.isEmpty() && !reply.savedPath.isEmpty())
            showSaved(reply.savedPath);
    }
    // Runs for success and failure alike, after the flags have changed, so the spinner or the
    // downloading chip gives way to its button again.
    rebuildControls();
    if (!error.isEmpty())
        VToastError::showToast(this, error,
            view ? QStringLiteral("Report not loaded") : QStringLiteral("Export failed"), {.type = VToastType::error});
    if (view) {
        // Counted after the report is on screen, so a slow count does not hold the report back.
        const int waiting = co_await salesWaitingForUpload();
        if (!self)
            co_return;
        showWaitingSales(waiting);
    }
}

// Counts the sales in the local basket box that the backend does not have yet. It is static and
// touches no member, so it can finish after the screen has closed. A missing box gives 0, and an
// exception ends the count with what was reached so far, since the notice is not worth failing a
// report for.
QCoro::Task<int> ReportScreenBase::salesWaitingForUpload()
{
    Box* box = localStore().box(QStringLiteral("basketBox"));
    if (!box)
        co_return 0;
    int count = 0;
    try {
        // The predicate picks out baskets whose isUploaded is false, whatever their status; the
        // narrower choice of what to count is made in the loop below.
        PendingUploads& pending = *co_await PendingUploads::whenSeeded(
            box, storedFieldNumber<Basket>("isUploaded"), [](const Record& record) {
                const auto* basket = dynamic_cast<const Basket*>(&record);
                return basket && !basket->isUploaded;
            });
        for (const BoxKey& key : pending.keys()) {
            // The key may no longer lead to a basket, in which case the cast gives null and the
            // key is skipped. The upload flag is tested again on the record as it is now.
            const auto basket = std::dynamic_pointer_cast<Basket>(box->get(key));
            // Completed sales and refunds; an open basket is in no report anyway.
            if (basket && !basket->isUploaded && basket->status == BasketStatus::sale && !basket->deletedAt.isValid())
                ++count;
        }
    } catch (const std::exception& e) {
        qCDebug(lcReports).noquote()
            << QStringLiteral("Sales waiting for upload not counted: %1").arg(QString::fromUtf8(e.what()));
    }
    co_return count;
}

void ReportScreenBase::showWaitingSales(int count)
{
    m_waitingSales = count;
    if (count <= 0) {
        m_pendingNotice->hide();
        return;
    }
    // A sale is dated when the till made it, however late it is sent: once sent, it counts on its own day.
    m_pendingNotice->setText(count == 1
            ? QStringLiteral("1 sale made on this till is not in this report yet: it waits to be uploaded, and then "
                             "counts on the day it was made.")
            : QStringLiteral("%1 sales made on this till are not in this report yet: they wait to be uploaded, and "
                             "then count on the days they were made.")
                  .arg(count));
    m_pendingNotice->show();
}

// The report must hold its new data before showResult runs, because that calls buildTables
// straight away. If takeReply declines, neither the body nor the flags change here.
bool ReportScreenBase::applyReply(boost::json::object reply)
{
    if (!takeReply(std::move(reply)))
        return false;
    showResult();
    return true;
}

bool ReportScreenBase::applyInStockRows(std::shared_ptr<const InStockRows> rows)
{
    if (!rows || !takeInStockRows(std::move(rows)))
        return false;
    showResult();
    return true;
}

// The default declines, so a report that gets rows without overriding this shows its failure text.
bool ReportScreenBase::takeInStockRows(std::shared_ptr<const InStockRows>)
{
    return false;
}

// m_loading has to be false before rebuildBody, which tests it first and would otherwise draw the
// loading panel again. m_hasResult stays true from here on, so a later failed refresh leaves the
// tables in place.
void ReportScreenBase::showResult()
{
    m_hasResult = true;
    m_viewFailure.clear();
    m_loading = false;
    rebuildBody();
}

void ReportScreenBase::showSaved(const QString& path)
{
    m_savedPath = path;
    m_savedText->setText(QStringLiteral("Saved to %1").arg(path));
    m_savedNotice->show();
    // The notice says where the file went for a while; the file stays in the folder.
    m_savedNoticeTimer->start(s_savedNoticeDuration);
    // Starting the timer while it runs restarts it, so a second export's notice gets its full
    // time; the toast comes on top of the notice.
    VToastError::showSuccessToast(this, QStringLiteral("Saved to %1").arg(path), QStringLiteral("Report saved"));
}

void ReportScreenBase::openSaved()
{
    if (m_savedPath.isEmpty())
        return;
    FileOpener& opener = s_reportOpener ? *s_reportOpener : systemFileOpener();
    openSavedFile(m_savedPath, opener, ShellFallback::yes);
}

int ReportScreenBase::windowWidth() const
{
    return window() ? window()->width() : width();
}

// The limit itself counts as wide: a window exactly narrowBelow across gets the wrapped rows, one
// pixel less gets the single column.
bool ReportScreenBase::isNarrow() const
{
    return windowWidth() < RS::narrowBelow;
}

// The returned column has no parent yet; rebuildFilters gives it one when placing it. The control
// is moved under the column, so it is deleted together with the bar.
QWidget* ReportScreenBase::filterColumn(const QString& label, QWidget* control, int width, bool narrow)
{
    auto* column = new QWidget;
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* title = new QLabel(label, column);
    title->setFont(VKit::font(13, 600));
    layout->addWidget(title);
    control->setParent(column);
    control->setFixedHeight(RS::filterHeight);
    if (narrow) {
        control->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    } else {
        control->setFixedWidth(width);
    }
    layout->addWidget(control);
    return column;
}

// Setting m_widthClass from its initial -1 is what lets resizeEvent react; resizes before the
// first build are ignored.
void ReportScreenBase::rebuildAll()
{
    m_widthClass = isNarrow() ? 0 : 1;
    rebuildFilters();
    rebuildControls();
    rebuildBody();
}

void ReportScreenBase::rebuildFilters()
{
    const bool narrow = isNarrow();
    // What each picker shows is what the report applies: a rebuild (a store pick, a choice, a
    // resize) hands each new picker the pick its predecessor shows. The state only changes through
    // those picks, so the two never part.
    QHash<QString, SearchableDropdownMenuItem> picked;
    // The old picks must be read before the old bar goes. The object name is the key, so a
    // report's picker needs the same unique name in every rebuild; one without a name loses its
    // pick.
    if (m_filters) {
        for (SearchableDropdown* old : m_filters->findChildren<SearchableDropdown*>()) {
            if (!old->objectName().isEmpty() && old->dropdownController()->selection())
                picked.insert(old->objectName(), *old->dropdownController()->selection());
        }
    }
    auto* bar = new ReportFilterBar(this);
    QList<QWidget*> columns;

    QPointer<ReportScreenBase> self(this);
    const StoreRule rule = m_storeRule;
    // The loader copies the rule and holds no pointer to the screen, so it works whenever the
    // picker calls it.
    VPickerLoader<VSiteItem> loader = [rule]() -> QCoro::Task<QList<VSiteItem>> {
        QList<VSiteItem> items;
        if (rule.offersAllStores)
            items << VSiteItem {QString(), QStringLiteral("All Stores"), std::nullopt, 1};
        items += liveStoreItems();
        co_return items;
    };
    const QString hint = m_storeGuid.isEmpty() || m_storeName.isEmpty() ? rule.emptyHint : m_storeName;
    auto* stores = new VDropdownStores(
        hint, loader,
        [self](const std::optional<QString>& guid) {
            if (self)
                self->pickStore(guid);
        },
        true);
    stores->setObjectName(QStringLiteral("storePicker"));
    m_storePicker = stores;
    columns << filterColumn(QStringLiteral("Choose a Store"), stores, rule.pickerWidth, narrow);
    columns += buildFilters(narrow);

    if (narrow) {
        m_filterRowCount = 0;
        auto* layout = new QVBoxLayout(bar);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(RS::filterSpacing);
        for (QWidget* column : columns) {
            column->setParent(bar);
            layout->addWidget(column);
        }
    } else {
        // As many filters side by side as the page holds; the others wrap to the next row, so
        // none is cut, hidden under a scroll bar or squeezed.
        m_filterWidths.clear();
        // The widths are kept so that resizeEvent can work out the rows for a new size without
        // building any widgets.
        for (QWidget* column : columns)
            m_filterWidths << column->sizeHint().width();
        const QList<int> rows = filterRowsFor(filterSpace());
        m_filterRowCount = int(rows.size());
        auto* layout = new QVBoxLayout(bar);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(RS::filterSpacing);
        // Runs on across the rows. The row counts add up to the number of columns, because
        // filterRowsFor places each width exactly once, so the index stays in range.
        qsizetype next = 0;
        for (const int count : rows) {
            auto* row = new QHBoxLayout;
            row->setSpacing(RS::filterSpacing);
            for (int i = 0; i < count; ++i) {
                QWidget* column = columns[next++];
                column->setParent(bar);
                row->addWidget(column, 0, Qt::AlignBottom);
            }
            row->addStretch();
            layout->addLayout(row);
        }
    }
    for (SearchableDropdown* fresh : bar->findChildren<SearchableDropdown*>()) {
        // The store picker shows the store the report is on, whichever way it was set.
        if (fresh == stores)
            continue;
        if (const auto found = picked.constFind(fresh->objectName()); found != picked.cend())
            fresh->dropdownController()->setSelection(*found);
    }
    // The rebuild may have been set off from within the old bar, so that is hidden at once and
    // deleted later.
    if (m_filters) {
        m_filtersHolder->removeWidget(m_filters);
        m_filters->hide();
        m_filters->deleteLater();
    }
    m_filters = bar;
    m_filtersHolder->addWidget(bar);
}

// Empties the row and fills it again from m_downloading and m_loading. The two are independent: an
// export can be asked for while a view loads, and a refresh while a download runs.
void ReportScreenBase::rebuildControls()
{
    while (QLayoutItem* item = m_controlsRow->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // A click on refresh or export leads here while that button's handler may still be
            // running, so deleting it directly would pull it from under the call. The layout item,
            // given up by takeAt, can be deleted at once.
            widget->deleteLater();
        }
        delete item;
    }
    m_controlsRow->addStretch();
    const VColorRoles& roles = VPalette::roles();
    if (m_downloading) {
        auto* chip = new ReportStatePanel(this);
        chip->setObjectName(QStringLiteral("downloadingChip"));
        auto* row = new QHBoxLayout(chip);
        row->setContentsMargins(14, 6, 14, 6);
        auto* spinner = new VSpinner(16, 2, chip);
        row->addWidget(spinner);
        auto* label = new QLabel(QStringLiteral("Downloading..."), chip);
        label->setFont(VKit::font(13, 500));
        row->addWidget(label);
        chip->setFixedHeight(RS::filterHeight);
        m_controlsRow->addWidget(chip);
        // The old menu exists until its deferred deletion, so the pointer is cleared by hand;
        // exportMenu() then answers null as soon as the chip shows.
        m_export = nullptr;
    } else {
        QPointer<ReportScreenBase> self(this);
        const QList<VPopupMenuItem> items {
            {VIcon::fileText,
                [self] {
                    if (self)
                        self->fetchData(true, false);
                },
                QStringLiteral("Export PDF"), 0},
            {VIcon::grid,
                [self] {
                    if (self)
                        self->fetchData(false, true);
                },
                QStringLiteral("Export Excel"), 1},
        };
        auto* menu = new VPopupMenuButton(VIcon::download, QStringLiteral("Export"), items, {}, this);
        menu->setObjectName(QStringLiteral("exportMenu"));
        menu->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        m_controlsRow->addWidget(menu);
        m_export = menu;
    }
    if (m_loading) {
        auto* box = new QWidget(this);
        box->setObjectName(QStringLiteral("refreshSpinner"));
        box->setFixedSize(RS::filterHeight, RS::filterHeight);
        box->setStyleSheet(QStringLiteral("background: %1; border-radius: 8px;").arg(VKit::accent().name()));
        auto* inner = new QHBoxLayout(box);
        inner->setContentsMargins(10, 10, 10, 10);
        auto* spinner = new VSpinner(20, 2, box);
        spinner->setColor(Qt::white);
        inner->addWidget(spinner);
        m_controlsRow->addWidget(box);
        m_refresh = nullptr;
    } else {
        QPointer<ReportScreenBase> self(this);
        auto* refresh = new VButtonIcon(
            VIcon::refresh,
            [self] {
                if (self)
                    self->fetchData();
            },
            {.backgroundColor = VKit::accent(), .iconColor = QColor(Qt::white)}, this);
        refresh->setObjectName(QStringLiteral("refreshButton"));
        m_controlsRow->addWidget(refresh);
        m_refresh = refresh;
    }
    Q_UNUSED(roles);
}

// Builds a centred message card for the loading, failure and no-data states. The caller has to
// give it the object name that the shows... checks look for.
QWidget* ReportScreenBase::panel(const QString& title, const QString& message, bool spinner)
{
    auto* box = new ReportStatePanel(this);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(24, 40, 24, 40);
    layout->setSpacing(8);
    layout->setAlignment(Qt::AlignCenter);
    if (spinner) {
        auto* spin = new VSpinner(32, 3, box);
        layout->addWidget(spin, 0, Qt::AlignHCenter);
        layout->addSpacing(8);
    }
    auto* heading = new QLabel(title, box);
    heading->setFont(VKit::font(18, 600));
    heading->setAlignment(Qt::AlignCenter);
    layout->addWidget(heading);
    auto* text = new QLabel(message, box);
    text->setFont(VKit::font(14, 400));
    text->setAlignment(Qt::AlignCenter);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, VKit::withAlpha(VPalette::roles().onSurface, 0.6));
    text->setPalette(palette);
    layout->addWidget(text);
    return box;
}

// The order of the branches is the rule: loading wins over everything, a failure shows while no
// view has succeeded, then come the report's tables, and the no-data panel is left for when
// buildTables returns null. A refresh therefore covers the old tables with the loading panel until
// its answer arrives.
void ReportScreenBase::rebuildBody()
{
    QWidget* next = nullptr;
    if (m_loading) {
        next = panel(QStringLiteral("Loading report..."), QStringLiteral("This may take a few minutes."), true);
        next->setObjectName(QStringLiteral("loadingPanel"));
    } else if (!m_hasResult && !m_viewFailure.isEmpty()) {
        next = panel(QStringLiteral("Report not loaded"),
            m_viewFailure + QStringLiteral(". Press refresh to try again."), false);
        next->setObjectName(QStringLiteral("failurePanel"));
    } else if (QWidget* tables = buildTables(this)) {
        next = tables;
        // A name given by the report itself is kept.
        if (next->objectName().isEmpty())
            next->setObjectName(QStringLiteral("reportTables"));
    } else {
        next = panel(
            QStringLiteral("No Data Found"), QStringLiteral("Try adjusting the date range and try again."), false);
        next->setObjectName(QStringLiteral("noDataPanel"));
    }
    if (m_body) {
        m_bodyHolder->removeWidget(m_body);
        m_body->hide();
        m_body->deleteLater();
    }
    m_body = next;
    m_bodyHolder->addWidget(next);
}

// Listens to the nearest scroll area above the screen. A later call swaps the callback and keeps
// the one connection. If no scroll area is found, as when the screen has no parent yet, the
// callback is stored but not called until a later call finds one.
void ReportScreenBase::watchScrollForMore(std::function<void()> onNearEnd)
{
    m_onNearEnd = std::move(onNearEnd);
    if (m_scrollWatch)
        return;
    for (QWidget* up = parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            QPointer<ReportScreenBase> self(this);
            QScrollBar* bar = area->verticalScrollBar();
            m_scrollWatch = connect(bar, &QScrollBar::valueChanged, this, [self, bar](int value) {
                // With a margin of 200 and a maximum of 2000, every scroll change at 1800 or
                // beyond calls back. The callback must therefore cope with being called repeatedly
                // and when nothing is left to add.
                if (self && self->m_onNearEnd && value >= bar->maximum() - RS::loadMoreMargin)
                    self->m_onNearEnd();
            });
            return;
        }
    }
}

int ReportScreenBase::filterSpace() const
{
    // Before the screen is visible its own width may not be laid out yet, so the space is
    // estimated from the window: less the sidebar when the window is wider than sideMenuMaxWidth,
    // and less both page margins.
    if (isVisible() && width() > 0)
        return width();
    const int window = windowWidth();
    return window - (window > RS::sideMenuMaxWidth ? RS::sidebarWidth : 0) - 2 * RS::pageMargin;
}

// Fills rows greedily from left to right. With a spacing of 10 and a space of 520, widths 300, 200
// and 200 give 2 and 1: 300 + 10 + 200 = 510 fits, 510 + 10 + 200 = 720 does not. A filter wider
// than the space still gets a row of its own, and no widths give no rows.
QList<int> ReportScreenBase::filterRowsFor(int space) const
{
    QList<int> rows;
    int used = 0;
    for (const int width : m_filterWidths) {
        if (rows.isEmpty() || used + RS::filterSpacing + width > space) {
            rows << 1;
            used = width;
        } else {
            ++rows.last();
            used += RS::filterSpacing + width;
        }
    }
    return rows;
}

void ReportScreenBase::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Rebuilding on every resize would be wasteful, so it happens when the window crosses the
    // narrow limit or, on a wide one, when the number of rows would change. The comparison is by
    // row count alone, not by how many filters each row holds.
    const int widthClass = isNarrow() ? 0 : 1;
    const bool rowsChange
        = widthClass == 1 && m_filterRowCount > 0 && int(filterRowsFor(filterSpace()).size()) != m_filterRowCount;
    if (m_widthClass >= 0 && (widthClass != m_widthClass || rowsChange)) {
        m_widthClass = widthClass;
        // A count of 0 switches the row check off until rebuildFilters sets it again, so further
        // resize events of the same width class queue no second rebuild. The rebuild waits for the
        // event loop and then measures the size reached by that time.
        m_filterRowCount = 0;
        QTimer::singleShot(0, this, [this] { rebuildFilters(); });
    }
}

void ReportScreenBase::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
}
