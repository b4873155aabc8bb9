#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class VDropdownCategories;
class VDropdownCommunities;
class VDropdownProductSelect;

using ReportPick = std::function<void(const std::optional<QString>&)>;

// A picked value as a filter: none for an absent, empty or "null" value.
std::optional<QString> reportFilterValue(const std::optional<QString>& picked);

// "All Categories" (no guid) among the live categories, sorted by name as the picker does.
VDropdownCategories* reportCategoryPicker(ReportPick onPick);
// "All Products" (no guid) first, then the live products in box order.
VDropdownProductSelect* reportProductPicker(ReportPick onPick);
// The live customers of the given types ("0" with an account, "2" without) by name, after an
// "All Customers" entry when asked for.
VDropdownCommunities* reportCustomerPicker(
    const QString& hint, const QStringList& types, bool withAllCustomers, ReportPick onPick);

// Buttons side by side, the current one grey with white text ("Exclude Zero Qty": "Yes", "No").
QWidget* reportChoiceButtons(
    const QStringList& labels, const QString& current, std::function<void(const QString&)> onPick);

// A group's heading in a report body: bold, 18 by default.
QLabel* reportHeading(const QString& text, QWidget* parent, int size = 18);

class ReportTableModel;
class VReportTable;
// A report table in its bordered, rounded box; the table is the box's child named `name`. A row
// with extra lines grows up to rowCap when that is above 0.
QWidget* reportBoxedTable(ReportTableModel* model, int rowHeight, const QString& name, QWidget* parent, int rowCap = 0);
// The table inside a box that reportBoxedTable made (or the widget itself when it is one).
VReportTable* reportTableIn(QWidget* widget);

class QVBoxLayout;
// A report body that builds its sections a few at a time: the first ones at once (the first
// screenful), the others on later turns of the event loop, each turn within a small time budget,
// so that a reply of many thousand rows never holds the loop for long.
class ReportSectionList : public QWidget
{
    Q_OBJECT

public:
    // A step adds its widgets to the layout it is given (the list's own, or one an earlier step made).
    using Step = std::function<void()>;

    explicit ReportSectionList(QWidget* parent);

    QVBoxLayout* sections() const { return m_layout; }
    void add(Step step) { m_steps.push_back(std::move(step)); }
    // Builds the first steps now and schedules the rest.
    void start();
    bool isComplete() const { return m_next >= m_steps.size(); }
    // Everything at once (pictures, tests of long replies).
    void finish();

    static constexpr int stepsAtOnce = 1;
    static constexpr int turnBudgetMs = 8;

private:
    void runTurn();

    QVBoxLayout* m_layout;
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
};
