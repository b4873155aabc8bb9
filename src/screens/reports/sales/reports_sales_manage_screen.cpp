#include "screens/reports/sales/reports_sales_manage_screen.h"

#include "components/v_back_icon.h"
#include "components/v_button_primary.h"
#include "components/v_date_selection.h"
#include "components/v_dropdown_report_type.h"
#include "components/v_palette.h"
#include "resources/helper_methods_permissions.h"
#include "resources/utils/report_utility.h"
#include "screens/reports/report_screen_constants.h"
#include "screens/reports/sales/sales_audit_screen.h"
#include "screens/reports/sales/sales_daily_summary_screen.h"
#include "screens/reports/sales/sales_detailed_summary_screen.h"
#include "screens/reports/sales/sales_per_customer_screen.h"
#include "screens/reports/sales/sales_summary_screen.h"
#include "screens/reports/v_report_panels.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace RS = ReportScreens;

namespace {

const QStringList kSalesReportPermissions {"Sales Summary Report", "Sales Detailed Summary Report", "Sales Daily Summary Report",
    "Sales Per Customer Report", "Sales Audit Report"};

QString salesRangeText(const QDate& start, const QDate& end)
{
    return VDatePickerField::dateText(start) + QStringLiteral(" to ") + VDatePickerField::dateText(end);
}

} // namespace

const QStringList& ReportsSalesManageScreen::reportNames()
{
    static const QStringList names {"Sales Summary", "Sales Detailed Summary", "Sales Daily Summary",
        "Sales Per Customer", "Sales Audit"};
    return names;
}

const QStringList& ReportsSalesManageScreen::buttonLabels()
{
    static const QStringList labels {"Summary", "Detailed Summary", "Daily Summary", "Per Customer", "Audit"};
    return labels;
}

ReportsSalesManageScreen::ReportsSalesManageScreen(std::function<void()> toggleSidebar, QWidget* parent)
    : QWidget(parent)
    , m_toggleSidebar(std::move(toggleSidebar))
{
    setObjectName(QStringLiteral("reportsSalesManageScreen"));
    for (int i = 0; i < reportNames().size(); ++i) {
        if (checkPermission(this, kSalesReportPermissions[i]))
            m_permitted << reportNames()[i];
    }
    // No permitted report: nothing is chosen, and the section says so.
    if (!m_permitted.isEmpty()) {
        m_selected = m_permitted.first();
        m_selectedIndex = int(reportNames().indexOf(m_selected));
    }
    // Yesterday to today by the calendar, so a change of clocks never moves the start.
    m_end = QDate::currentDate();
    m_start = m_end.addDays(-1);
    m_startText = reportStartText(m_start);
    m_endText = reportEndText(m_end);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 0);
    layout->setSpacing(16);
    m_headerHolder = new QVBoxLayout;
    m_headerHolder->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(m_headerHolder);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("reportScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* holder = new QWidget(m_scroll);
    holder->setAutoFillBackground(false);
    m_reportLayout = new QVBoxLayout(holder);
    m_reportLayout->setContentsMargins(0, 0, 0, 24);
    m_reportLayout->addStretch();
    m_scroll->setWidget(holder);
    m_scroll->viewport()->setAutoFillBackground(false);
    layout->addWidget(m_scroll, 1);

    rebuildHeader();
    showReport();
}

QString ReportsSalesManageScreen::emptyPanelTitle() const
{
    if (!m_emptyPanel)
        return {};
    const auto* title = m_emptyPanel->findChild<QLabel*>(QStringLiteral("panelTitle"));
    return title ? title->text() : QString();
}

int ReportsSalesManageScreen::windowWidth() const
{
    return window() ? window()->width() : width();
}

void ReportsSalesManageScreen::selectReport(const QString& name)
{
    qCDebug(lcReports).noquote() << QStringLiteral("Selected %1").arg(name);
    if (name == m_selected && m_report)
        return;
    m_selected = m_permitted.contains(name) ? name : QString();
    m_selectedIndex = int(reportNames().indexOf(m_selected));
    QTimer::singleShot(0, this, [this] {
        rebuildHeader();
        showReport();
    });
}

void ReportsSalesManageScreen::setRange(const QDate& start, const QDate& end)
{
    m_start = start;
    m_end = end;
    m_startText = reportStartText(start);
    m_endText = reportEndText(end);
    if (m_dateField) {
        m_dateField->setText(salesRangeText(start, end));
        m_dateField->setPlaceholderText(salesRangeText(start, end));
    }
    if (m_report)
        m_report->setRange(m_startText, m_endText);
}

void ReportsSalesManageScreen::clearRange()
{
    qCDebug(lcReports).noquote() << QStringLiteral("Pressed clear");
    m_end = QDate::currentDate();
    m_start = m_end.addDays(-7);
    m_startText = reportStartText(m_start);
    m_endText = reportEndText(m_end);
    if (m_dateField)
        m_dateField->setPlaceholderText(salesRangeText(m_start, m_end));
    if (m_report)
        m_report->setRange(m_startText, m_endText);
}

void ReportsSalesManageScreen::rebuildHeader()
{
    const int width = windowWidth();
    const bool narrow = width < RS::narrowBelow;
    m_widthClass = (narrow ? 0 : 1) + (width <= RS::sideMenuMaxWidth ? 0 : 2);
    auto* header = new QWidget(this);
    auto* layout = new QVBoxLayout(header);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(12);
    if (width <= RS::sideMenuMaxWidth) {
        QPointer<ReportsSalesManageScreen> self(this);
        auto* menu = new VBackIcon([self] {
            if (self && self->m_toggleSidebar)
                self->m_toggleSidebar();
        }, {.iconData = VIcon::menu, .iconSize = 25}, header);
        menu->setObjectName(QStringLiteral("menuButton"));
        titleRow->addWidget(menu);
        titleRow->addWidget(verticalDivider(header));
    }
    auto* title = new QLabel(QStringLiteral("Sales Reports"), header);
    title->setFont(VKit::font(22, 600));
    titleRow->addWidget(title);
    titleRow->addStretch();
    layout->addLayout(titleRow);

    QBoxLayout* pickers = narrow ? static_cast<QBoxLayout*>(new QVBoxLayout) : new QHBoxLayout;
    pickers->setSpacing(narrow ? 12 : 5);
    auto* typeColumn = new QVBoxLayout;
    typeColumn->setSpacing(6);
    auto* typeLabel = new QLabel(QStringLiteral("Choose a Report Type"), header);
    typeLabel->setFont(VKit::font(13, 600));
    typeColumn->addWidget(typeLabel);
    QPointer<ReportsSalesManageScreen> self(this);
    if (narrow) {
        const QStringList permitted = m_permitted;
        auto* picker = new VDropdownReportType(m_selected,
            [permitted]() -> QCoro::Task<QList<QString>> { co_return permitted; },
            [self](const std::optional<QString>& name) {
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
        for (int i = 0; i < reportNames().size(); ++i) {
            const QString name = reportNames()[i];
            if (!m_permitted.contains(name))
                continue;
            const bool selected = i == m_selectedIndex;
            auto* button = new VPrimaryButton([self, name] {
                if (self)
                    self->selectReport(name);
            }, selected ? VKit::grey() : roles.tertiaryContainer,
                selected ? QColor(Qt::white) : VKit::withAlpha(roles.onSurface, 0.5), buttonLabels()[i], {}, header);
            button->setObjectName(QStringLiteral("reportButton_%1").arg(i));
            buttons->addWidget(button);
        }
        buttons->addStretch();
        typeColumn->addLayout(buttons);
    }
    pickers->addLayout(typeColumn);
    if (narrow)
        pickers->addSpacing(4);
    else
        pickers->addStretch();

    auto* dateColumn = new QVBoxLayout;
    dateColumn->setSpacing(6);
    auto* dateLabel = new QLabel(QStringLiteral("Choose a Date"), header);
    dateLabel->setFont(VKit::font(13, 600));
    dateColumn->addWidget(dateLabel);
    VDatePickerFieldOptions options;
    options.hintText = salesRangeText(m_start, m_end);
    options.isRange = true;
    options.onRangeSelected = [self](const QDateTime& start, const QDateTime& end) {
        if (self)
            self->setRange(start.date(), end.date());
    };
    options.onClear = [self] {
        if (self)
            self->clearRange();
    };
    const QString shownText = m_dateField ? m_dateField->text() : salesRangeText(m_start, m_end);
    m_dateField = new VDatePickerField(options, header);
    m_dateField->setObjectName(QStringLiteral("dateField"));
    m_dateField->setText(shownText);
    m_dateField->setFixedHeight(RS::filterHeight);
    if (narrow)
        m_dateField->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    else
        m_dateField->setFixedWidth(RS::storePickerWidth);
    dateColumn->addWidget(m_dateField);
    pickers->addLayout(dateColumn);
    layout->addLayout(pickers);

    if (m_header) {
        m_headerHolder->removeWidget(m_header);
        m_header->hide();
        m_header->deleteLater();
    }
    m_header = header;
    m_headerHolder->addWidget(header);
}

void ReportsSalesManageScreen::showReport()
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
    const int index = int(reportNames().indexOf(m_selected));
    switch (index) {
    case 0:
        m_report = new SalesSummaryScreen(m_startText, m_endText, holder);
        break;
    case 1:
        m_report = new SalesDetailedSummaryScreen(m_startText, m_endText, holder);
        break;
    case 2:
        m_report = new SalesDailySummaryScreen(m_startText, m_endText, holder);
        break;
    case 3:
        m_report = new SalesPerCustomerScreen(m_startText, m_endText, holder);
        break;
    case 4:
        m_report = new SalesAuditScreen(m_startText, m_endText, holder);
        break;
    default:
        if (m_permitted.isEmpty())
            m_emptyPanel = makeReportEmptyPanel(QStringLiteral("No Reports Available"),
                QStringLiteral("Your role does not include any sales report."), holder);
        else
            m_emptyPanel = makeReportEmptyPanel(QStringLiteral("No Report Selected"),
                QStringLiteral("After you select a report type, it'll appear here."), holder);
        m_reportLayout->insertWidget(0, m_emptyPanel);
        return;
    }
    m_reportLayout->insertWidget(0, m_report);
}

void ReportsSalesManageScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int width = windowWidth();
    const int widthClass = (width < RS::narrowBelow ? 0 : 1) + (width <= RS::sideMenuMaxWidth ? 0 : 2);
    if (widthClass != m_widthClass) {
        m_widthClass = widthClass;
        QTimer::singleShot(0, this, [this] { rebuildHeader(); });
    }
}
