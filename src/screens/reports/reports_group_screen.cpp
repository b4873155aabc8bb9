/*
 * Runs a page for a group of reports: a header with the title, the report choice and, where the
 * group has one, a date range, above a scrolling area that holds one report or an empty panel. The
 * constructor keeps the entries the user may see and selects one of them. Choosing another report
 * rebuilds the header and the report on the next event-loop turn, while a new date range is handed
 * to the report already shown. Crossing a width breakpoint rebuilds only the header, so the report
 * keeps its state. The subclasses at the end supply only the group's description.
 */
#include "screens/reports/reports_group_screen.h"

#include "blocs/permission_checks.h"
#include "components/v_back_icon.h"
#include "components/v_button_primary.h"
#include "components/v_date_selection.h"
#include "components/v_dropdown_report_type.h"
#include "components/v_palette.h"
#include "flows/reports/report_utility.h"
#include "screens/reports/community/community_reports.h"
#include "screens/reports/movements/movement_reports.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/stock/stock_reports.h"
#include "screens/reports/top_sell/top_sell_reports.h"
#include "screens/reports/v_report_panels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace RS = ReportScreens;

namespace {

QString groupRangeText(const QDate& start, const QDate& end)
{
    return VDatePickerField::dateText(start) + QStringLiteral(" to ") + VDatePickerField::dateText(end);
}

QLabel* groupCaption(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setFont(VKit::font(13, 600));
    return label;
}

} // namespace

ReportsGroupScreen::ReportsGroupScreen(
    ReportGroupSpec spec, std::function<void()> toggleSidebar, std::optional<QString> initialReport, QWidget* parent)
    : QWidget(parent)
    , m_spec(std::move(spec))
    , m_toggleSidebar(std::move(toggleSidebar))
{
    setObjectName(m_spec.objectName);
    // The permitted names keep the entries' order, which makes the first permitted entry the
    // default report.
    for (const ReportGroupEntry& entry : m_spec.entries) {
        if (checkPermission(this, entry.permission))
            m_permitted << entry.report;
    }
    // A report asked for by name (the customer list's statements) is shown when the user may see it.
    if (initialReport && m_permitted.contains(*initialReport))
        m_selected = *initialReport;
    else if (!m_permitted.isEmpty())
        m_selected = m_permitted.first();
    // The index counts all entries, not just the permitted ones. With the first of three refused,
    // the second is selected and has index 1. With nothing selected the name is empty and the
    // index is -1, which showReport takes as no report.
    m_selectedIndex = int(reportNames().indexOf(m_selected));
    // By the calendar, so a change of clocks never moves the start.
    m_end = QDate::currentDate();
    // With startDaysBack at 1 the range runs from yesterday to today.
    m_start = m_end.addDays(-m_spec.startDaysBack);
    // The reports are given these texts, not the dates, so both forms must change together, as in
    // setRange and clearRange.
    m_startText = reportStartText(m_start);
    m_endText = reportEndText(m_end);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(RS::pageMargin, 20, RS::pageMargin, 0);
    layout->setSpacing(20);
    // The header has a layout of its own so that rebuildHeader can swap it without touching the
    // scroll area below.
    m_headerHolder = new QVBoxLayout;
    m_headerHolder->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_headerHolder);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("reportScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // The holder follows the viewport's width; with the page's sideways bar off, a wide table has
    // to scroll within itself.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(m_scroll);
    holder->setAutoFillBackground(false);
    m_reportLayout = new QVBoxLayout(holder);
    m_reportLayout->setContentsMargins(0, 0, 0, 24);
    // The stretch stays last and showReport inserts at position 0, so a short report sits at the
    // top.
    m_reportLayout->addStretch();
    m_scroll->setWidget(holder);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    // These come last because they fill the layouts and the scroll area made above.
    rebuildHeader();
    showReport();
}

// Lists every entry, refused ones included, so that a position in it is also an index into the
// spec's entries.
QStringList ReportsGroupScreen::reportNames() const
{
    QStringList names;
    for (const ReportGroupEntry& entry : m_spec.entries)
        names << entry.report;
    return names;
}

// Finds the title by its object name; the result is empty while a report is shown.
QString ReportsGroupScreen::emptyPanelTitle() const
{
    if (!m_emptyPanel)
        return {};
    const auto* title = m_emptyPanel->findChild<QLabel*>(QStringLiteral("panelTitle"));
    return title ? title->text() : QString();
}

int ReportsGroupScreen::windowWidth() const
{
    return window() ? window()->width() : width();
}

// Packs the header's layout choices into one number, so a single comparison tells whether the
// header still fits. 1 stands for not narrow, 2 for wider than the side menu limit and 4 for dates
// below the buttons: a window of 1000 gives 1, and one of 1300 gives 3, or 7 with the dates below.
int ReportsGroupScreen::widthClass() const
{
    const int width = windowWidth();
    return (width < RS::narrowBelow ? 0 : 1) + (width <= RS::sideMenuMaxWidth ? 0 : 2) + (datesBelowButtons() ? 4 : 0);
}

int ReportsGroupScreen::contentWidth() const
{
    // The page's own width once laid out; before that, what the window leaves it beside the sidebar.
    const int window = windowWidth();
    // For a window of 1400 before layout this is 1400 - 350 = 1050, and the margins leave 1002.
    const int page
        = isVisible() && width() > 0 ? width() : window - (window > RS::sideMenuMaxWidth ? RS::sidebarWidth : 0);
    return page - 2 * RS::pageMargin;
}

bool ReportsGroupScreen::datesBelowButtons() const
{
    // Relies on m_headerNeeds from the last header built with buttons. Narrow windows are left out
    // because they stack the date field anyway.
    return m_spec.hasDateField && windowWidth() >= RS::narrowBelow && m_headerNeeds > contentWidth();
}

void ReportsGroupScreen::selectReport(const QString& name)
{
    qCDebug(lcReports).noquote() << QStringLiteral("Selected %1").arg(name);
    // The same name does nothing while its report is up, but goes on when only the empty panel is
    // shown.
    if (name == m_selected && m_report)
        return;
    // A name that is unknown or not permitted clears the selection, which leads to the empty
    // panel.
    m_selected = m_permitted.contains(name) ? name : QString();
    m_selectedIndex = int(reportNames().indexOf(m_selected));
    // The call can come from a button or picker inside the header that is about to be replaced, so
    // the work waits until its handler has returned. With this screen as context, the call is
    // dropped if the screen is destroyed first.
    QTimer::singleShot(0, this, [this] {
        rebuildHeader();
        showReport();
    });
}

void ReportsGroupScreen::setRange(const QDate& start, const QDate& end)
{
    m_start = start;
    m_end = end;
    m_startText = reportStartText(start);
    m_endText = reportEndText(end);
    if (m_dateField) {
        // The placeholder is set along with the text, so the field shows the same range if its
        // text is emptied later.
        m_dateField->setText(groupRangeText(start, end));
        m_dateField->setPlaceholderText(groupRangeText(start, end));
    }
    // The report takes the new range in place. With no report up, the stored texts wait for the
    // next showReport.
    if (m_report)
        m_report->setRange(m_startText, m_endText);
}

void ReportsGroupScreen::clearRange()
{
    qCDebug(lcReports).noquote() << QStringLiteral("Pressed clear");
    m_end = QDate::currentDate();
    // Clearing goes back seven days in every group, whatever its startDaysBack says.
    m_start = m_end.addDays(-7);
    m_startText = reportStartText(m_start);
    m_endText = reportEndText(m_end);
    // Only the hint changes here; unlike setRange, this leaves the field's text alone.
    if (m_dateField)
        m_dateField->setPlaceholderText(groupRangeText(m_start, m_end));
    if (m_report)
        m_report->setRange(m_startText, m_endText);
}

QWidget* ReportsGroupScreen::buildDateColumn(QWidget* parent, bool narrow)
{
    auto* column = new QWidget(parent);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(groupCaption(QStringLiteral("Choose a Date"), column));
    // The field's callbacks hold a guarded pointer, so one that fires after the screen is gone
    // does nothing.
    QPointer<ReportsGroupScreen> self(this);
    VDatePickerFieldOptions options;
    options.hintText = groupRangeText(m_start, m_end);
    options.isRange = true;
    // Only the dates are kept; reportStartText and reportEndText make the range's texts from them.
    options.onRangeSelected = [self](const QDateTime& start, const QDateTime& end) {
        if (self)
            self->setRange(start.date(), end.date());
    };
    options.onClear = [self] {
        if (self)
            self->clearRange();
    };
    // Takes over the old field's text, even when it is empty, so that a rebuild does not undo a
    // clear. It must be read before m_dateField is replaced, while the old header still exists.
    const QString shown = m_dateField ? m_dateField->text() : groupRangeText(m_start, m_end);
    m_dateField = new VDatePickerField(options, column);
    m_dateField->setObjectName(QStringLiteral("dateField"));
    m_dateField->setText(shown);
    m_dateField->setFixedHeight(RS::filterHeight);
    if (narrow)
        m_dateField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else {
        // The same width is counted in m_headerNeeds, so changing one means changing the other.
        m_dateField->setFixedWidth(RS::storePickerWidth);
        column->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    }
    layout->addWidget(m_dateField);
    return column;
}

// Builds a whole new header for the present width and selection, and removes the old one only at
// the end, because buildDateColumn still reads the old date field.
void ReportsGroupScreen::rebuildHeader()
{
    const int width = windowWidth();
    const bool narrow = width < RS::narrowBelow;
    auto* header = new QWidget(this);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(20);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    QPointer<ReportsGroupScreen> self(this);
    // The same limit as in widthClass, so crossing it always brings a rebuild that adds or drops
    // the menu button.
    if (width <= RS::sideMenuMaxWidth) {
        auto* menu = new VBackIcon(
            [self] {
                if (self && self->m_toggleSidebar)
                    self->m_toggleSidebar();
            },
            {.iconData = VIcon::menu, .iconSize = 25}, header);
        menu->setObjectName(QStringLiteral("menuButton"));
        titleRow->addWidget(menu);
        titleRow->addWidget(verticalDivider(header));
    }
    auto* title = new QLabel(m_spec.title, header);
    title->setObjectName(QStringLiteral("groupTitle"));
    title->setFont(VKit::font(22, 600));
    titleRow->addWidget(title);
    titleRow->addStretch();
    layout->addLayout(titleRow);

    auto* typeColumn = new QVBoxLayout;
    typeColumn->setSpacing(6);
    typeColumn->addWidget(groupCaption(QStringLiteral("Choose a Report Type"), header));
    if (narrow) {
        // A copy, so that the picker's loader does not depend on the screen still being there.
        const QStringList permitted = m_permitted;
        auto* picker = new VDropdownReportType(
            m_selected, [permitted]() -> QCoro::Task<QList<QString>> { co_return permitted; },
            [self](const std::optional<QString>& name) {
                // Choosing nothing passes an empty name, which selects no report.
                if (self)
                    self->selectReport(name.value_or(QString()));
            },
            header);
        picker->setObjectName(QStringLiteral("reportTypePicker"));
        picker->setFixedHeight(RS::filterHeight);
        typeColumn->addWidget(picker);
    } else {
        auto* buttons = new QHBoxLayout;
        buttons->setSpacing(5);
        const VColorRoles& roles = VPalette::roles();
        for (int i = 0; i < m_spec.entries.size(); ++i) {
            const ReportGroupEntry& entry = m_spec.entries[i];
            // Checked again at every rebuild: a role can change while the group is shown.
            if (!checkPermission(this, entry.permission))
                continue;
            // Refused entries are skipped without renumbering: with the second of three refused,
            // the buttons are numbered 0 and 2, and the comparison with m_selectedIndex still
            // holds.
            const bool selected = i == m_selectedIndex;
            const QString name = entry.report;
            auto* button = new VPrimaryButton(
                [self, name] {
                    if (self)
                        self->selectReport(name);
                },
                selected ? VKit::grey() : roles.tertiaryContainer,
                selected ? QColor(Qt::white) : VKit::withAlpha(roles.onSurface, 0.5), entry.label, {}, header);
            button->setObjectName(QStringLiteral("reportButton_%1").arg(i));
            buttons->addWidget(button);
        }
        buttons->addStretch();
        typeColumn->addLayout(buttons);
        // The buttons read in full: where they and the date field do not fit side by side, the
        // date field goes below them rather than the window growing or the buttons being cut.
        int needs = 0;
        // The date column is not built yet, so its widgets cannot enter this sum.
        for (VPrimaryButton* button : header->findChildren<VPrimaryButton*>())
            needs += button->sizeHint().width() + buttons->spacing();
        // Three buttons of 150 with a spacing of 5 need 465, and with 30 for the gaps and 300 for
        // the field the header needs 795. That figure is set against contentWidth.
        m_headerNeeds = needs + RS::filterSpacing * 2 + RS::storePickerWidth;
    }
    const bool stacked = narrow || datesBelowButtons();
    // Recorded after m_headerNeeds is known, since the class depends on it; resizeEvent then
    // compares against the header as it was built.
    m_widthClass = widthClass();
    QBoxLayout* choices = stacked ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
    choices->setSpacing(0);
    choices->addLayout(typeColumn);
    if (m_spec.hasDateField) {
        if (stacked)
            choices->addSpacing(RS::filterSpacing);
        else
            choices->addStretch();
        // No alignment lets the field fill a narrow window. Below the buttons it keeps to the
        // left, and beside them it sits at the bottom, level with the buttons and not with their
        // caption.
        choices->addWidget(buildDateColumn(header, narrow), 0,
            narrow        ? Qt::Alignment()
                : stacked ? Qt::AlignLeft
                          : Qt::AlignBottom);
    } else {
        // Cleared so that setRange and clearRange skip the field.
        m_dateField = nullptr;
        if (!narrow)
            choices->addStretch();
    }
    layout->addLayout(choices);

    // deleteLater acts only once control is back in the event loop, so the old header is hidden
    // now or both would be seen for a moment.
    if (m_header) {
        m_headerHolder->removeWidget(m_header);
        m_header->hide();
        m_header->deleteLater();
    }
    m_header = header;
    m_headerHolder->addWidget(header);
}

// Clears whichever of the report and the empty panel is up and puts one of them in its place, so
// at most one is set at a time.
void ReportsGroupScreen::showReport()
{
    if (m_report) {
        m_reportLayout->removeWidget(m_report);
        m_report->hide();
        m_report->deleteLater();
        m_report = nullptr;
    }
    if (m_emptyPanel) {
        m_reportLayout->removeWidget(m_emptyPanel);
        m_emptyPanel->deleteLater();
        m_emptyPanel = nullptr;
    }
    QWidget* holder = m_scroll->widget();
    if (m_selectedIndex >= 0) {
        // A new report starts with the range chosen so far, so changing the report keeps the
        // dates.
        m_report = m_spec.entries[m_selectedIndex].make(m_startText, m_endText, holder);
        m_reportLayout->insertWidget(0, m_report);
        return;
    }
    // Tells a user with no permitted report apart from one who has reports but none selected.
    if (m_permitted.isEmpty())
        m_emptyPanel = makeReportEmptyPanel(QStringLiteral("No Reports Available"), m_spec.noReportsText, holder);
    else
        m_emptyPanel = makeReportEmptyPanel(QStringLiteral("No Report Selected"),
            QStringLiteral("After you select a report type, it'll appear here."), holder);
    m_reportLayout->insertWidget(0, m_emptyPanel);
}

void ReportsGroupScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (widthClass() != m_widthClass) {
        // Stored before the delayed rebuild, so further resize events in the same class do not
        // queue another one.
        m_widthClass = widthClass();
        QTimer::singleShot(0, this, [this] { rebuildHeader(); });
    }
}

// This group has no date field, so nothing in the header changes its range: the seven days up to
// today, set at construction.
ReportGroupSpec ReportsStockManageScreen::spec()
{
    return {QStringLiteral("reportsStockManageScreen"), QStringLiteral("Stock Reports"),
        {reportGroupEntry<InStockScreen>("In Stock", "In Stock", "In Stock Report"),
            reportGroupEntry<LowStockScreen>("Low Stock", "Low Stock", "Low Stock Report")},
        false, 7};
}

// spec() is called before the base class is constructed, so it must not use any member of the
// screen.
ReportsStockManageScreen::ReportsStockManageScreen(std::function<void()> toggleSidebar, QWidget* parent)
    : ReportsGroupScreen(spec(), std::move(toggleSidebar), std::nullopt, parent)
{ }

// The order of the entries is the order of the buttons and also decides the default: the first one
// the user may see.
ReportGroupSpec ReportsMovementsManageScreen::spec()
{
    return {QStringLiteral("reportsMovementsManageScreen"), QStringLiteral("Movement Reports"),
        {reportGroupEntry<MovementSummaryScreen>("Movement Summary", "Movement Summary", "Movement Summary Report"),
            reportGroupEntry<SupplierSummaryScreen>("Supplier Summary", "Supplier Summary", "Supplier Summary Report"),
            reportGroupEntry<ItemAuditScreen>("Audit", "Item Audit", "Movement Audit Report")},
        true, 1};
}

ReportsMovementsManageScreen::ReportsMovementsManageScreen(std::function<void()> toggleSidebar, QWidget* parent)
    : ReportsGroupScreen(spec(), std::move(toggleSidebar), std::nullopt, parent)
{ }

ReportGroupSpec ReportsTopSellManageScreen::spec()
{
    return {QStringLiteral("reportsTopSellManageScreen"), QStringLiteral("Top Sell Reports"),
        {reportGroupEntry<TopProductsScreen>("Top Products", "Top Products", "Top Products Report"),
            reportGroupEntry<TopCustomersScreen>("Top Customers", "Top Customers", "Top Customers Report")},
        true, 1};
}

ReportsTopSellManageScreen::ReportsTopSellManageScreen(std::function<void()> toggleSidebar, QWidget* parent)
    : ReportsGroupScreen(spec(), std::move(toggleSidebar), std::nullopt, parent)
{ }

ReportGroupSpec ReportsCommunityManageScreen::spec()
{
    return {QStringLiteral("reportsCommunityManageScreen"), QStringLiteral("Customer Reports"),
        {reportGroupEntry<CustomerBalancesScreen>("Balances", "Customer Balances", "Customer Balances Report"),
            reportGroupEntry<CustomerStatementScreen>("Statements", "Customer Statement", "Customer Statements Report"),
            reportGroupEntry<CustomerPurchaseSummaryScreen>(
                "Purchase Summary", "Purchase Summary", "Customer Purchase Summary Report"),
            reportGroupEntry<CustomerPurchaseDetailedScreen>(
                "Purchase Detailed", "Purchase Detailed", "Customer Purchase Detailed Report")},
        true, 1};
}

// The initial report must match an entry's report name exactly; a name that is unknown or refused
// falls back to the first permitted report.
ReportsCommunityManageScreen::ReportsCommunityManageScreen(
    std::function<void()> toggleSidebar, std::optional<QString> initialReport, QWidget* parent)
    : ReportsGroupScreen(spec(), std::move(toggleSidebar), std::move(initialReport), parent)
{ }
