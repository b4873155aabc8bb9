#pragma once

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <functional>

class QWidget;

// One entry of a searchable dropdown: the label the search matches, the value handed to the owner, and
// optionally a widget that stands for it (made on demand, as a row may be shown in more than one place).
struct SearchableDropdownMenuItem
{
    QString label;
    QString value;
    std::function<QWidget*(QWidget* parent)> child;
};

using SearchableDropdownItems = QList<SearchableDropdownMenuItem>;
using SearchableDropdownFutureRequest = std::function<QCoro::Task<SearchableDropdownItems>()>;
using SearchableDropdownPaginatedRequest = std::function<QCoro::Task<SearchableDropdownItems>(int page, QString query)>;
