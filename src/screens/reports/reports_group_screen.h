#pragma once

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QScrollArea;
class QVBoxLayout;
class ReportScreenBase;
class VDatePickerField;

// One report a group offers: its button, the report it shows and the permission that shows it.
struct ReportGroupEntry
{
    QString label;
    QString report;
    QString permission;
    std::function<ReportScreenBase*(const QString& dateStart, const QString& dateEnd, QWidget* parent)> make;
};

// What sets a group apart: its title, its reports, and its date range.
struct ReportGroupSpec
{
    QString objectName;
    QString title;
    QList<ReportGroupEntry> entries;
    // Without a date field the group still hands its reports the range it starts with.
    bool hasDateField = true;
    int startDaysBack = 1;
    // What the section says when the user may open none of its reports.
    QString noReportsText = QStringLiteral("Your role does not include any report of this group.");
};

// An entry whose report is the screen T.
template<class T> ReportGroupEntry reportGroupEntry(const char* label, const char* report, const char* permission)
{
    return {QString::fromLatin1(label), QString::fromLatin1(report), QString::fromLatin1(permission),
        [](const QString& start, const QString& end, QWidget* parent) -> ReportScreenBase* {
            return new T(start, end, parent);
        }};
}

// A section of the reports hub: a title, the choice of one of the group's reports (buttons, or
// a picker on a narrow window), the date range, and the chosen report below them, handed the
// range as the two texts every report sends.
class ReportsGroupScreen : public QWidget
{
    Q_OBJECT

public:
    ReportsGroupScreen(ReportGroupSpec spec, std::function<void()> toggleSidebar,
        std::optional<QString> initialReport = {}, QWidget* parent = nullptr);

    QStringList reportNames() const;
    const QStringList& permittedReports() const { return m_permitted; }
    QString selectedReport() const { return m_selected; }
    int selectedIndex() const { return m_selectedIndex; }
    QString startText() const { return m_startText; }
    QDate startDate() const { return m_start; }
    QDate endDate() const { return m_end; }
    QString endText() const { return m_endText; }
    ReportScreenBase* reportScreen() const { return m_report; }
    VDatePickerField* dateField() const { return m_dateField; }
    // The empty panel's heading when no report shows.
    QString emptyPanelTitle() const;

    void selectReport(const QString& name);
    void setRange(const QDate& start, const QDate& end);
    void clearRange();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildHeader();
    void showReport();
    int windowWidth() const;
    // The width the page gives its header, and whether the date field stands below the report buttons.
    int contentWidth() const;
    bool datesBelowButtons() const;
    int widthClass() const;
    QWidget* buildDateColumn(QWidget* parent, bool narrow);

    ReportGroupSpec m_spec;
    std::function<void()> m_toggleSidebar;
    QStringList m_permitted;
    QString m_selected;
    int m_selectedIndex = -1;
    QDate m_start;
    QDate m_end;
    QString m_startText;
    QString m_endText;
    QVBoxLayout* m_headerHolder;
    QWidget* m_header = nullptr;
    VDatePickerField* m_dateField = nullptr;
    QScrollArea* m_scroll;
    QVBoxLayout* m_reportLayout;
    QPointer<ReportScreenBase> m_report;
    QWidget* m_emptyPanel = nullptr;
    int m_widthClass = -1;
    // What the report buttons and the date field take side by side (0 until the first wide header).
    int m_headerNeeds = 0;
};

// The four groups of the hub after the sales one.
class ReportsStockManageScreen : public ReportsGroupScreen
{
    Q_OBJECT
public:
    explicit ReportsStockManageScreen(std::function<void()> toggleSidebar, QWidget* parent = nullptr);
    static ReportGroupSpec spec();
};

class ReportsMovementsManageScreen : public ReportsGroupScreen
{
    Q_OBJECT
public:
    explicit ReportsMovementsManageScreen(std::function<void()> toggleSidebar, QWidget* parent = nullptr);
    static ReportGroupSpec spec();
};

class ReportsTopSellManageScreen : public ReportsGroupScreen
{
    Q_OBJECT
public:
    explicit ReportsTopSellManageScreen(std::function<void()> toggleSidebar, QWidget* parent = nullptr);
    static ReportGroupSpec spec();
};

class ReportsCommunityManageScreen : public ReportsGroupScreen
{
    Q_OBJECT
public:
    explicit ReportsCommunityManageScreen(
        std::function<void()> toggleSidebar, std::optional<QString> initialReport = {}, QWidget* parent = nullptr);
    static ReportGroupSpec spec();
};
