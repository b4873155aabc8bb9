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
QWidget* reportChoiceButtons(const QStringList& labels, const QString& current, std::function<void(const QString&)> onPick);

// A group's heading in a report body: bold, 18 by default.
QLabel* reportHeading(const QString& text, QWidget* parent, int size = 18);

class ReportTableModel;
class VReportTable;
// A report table in its bordered, rounded box; the table is the box's child named `name`.
QWidget* reportBoxedTable(ReportTableModel* model, int rowHeight, const QString& name, QWidget* parent);
// The table inside a box that reportBoxedTable made (or the widget itself when it is one).
VReportTable* reportTableIn(QWidget* widget);
