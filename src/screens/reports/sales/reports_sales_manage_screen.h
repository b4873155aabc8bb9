#pragma once

#include <QDate>
#include <QPointer>
#include <QWidget>
#include <functional>

class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;
class ReportScreenBase;
class VDatePickerField;

// The sales section of the reports hub: the sales reports the user may open, a date range, and
// the chosen report below them. It makes the date texts every sales report sends.
class ReportsSalesManageScreen : public QWidget
{
    Q_OBJECT

public:
    explicit ReportsSalesManageScreen(std::function<void()> toggleSidebar, QWidget* parent = nullptr);

    // The five sales reports in their fixed order, and the buttons' labels for them.
    static const QStringList& reportNames();
    static const QStringList& buttonLabels();

    const QStringList& permittedReports() const { return m_permitted; }
    QString selectedReport() const { return m_selected; }
    int selectedIndex() const { return m_selectedIndex; }
    QString startText() const { return m_startText; }
    QString endText() const { return m_endText; }
    QDate startDate() const { return m_start; }
    QDate endDate() const { return m_end; }
    ReportScreenBase* reportScreen() const { return m_report; }
    VDatePickerField* dateField() const { return m_dateField; }
    // The empty panel's heading when no report shows ("No Report Selected", or the no-permission one).
    QString emptyPanelTitle() const;

    // What the buttons, the narrow picker and the date field do.
    void selectReport(const QString& name);
    void setRange(const QDate& start, const QDate& end);
    void clearRange();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuildHeader();
    void showReport();
    int windowWidth() const;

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
};
