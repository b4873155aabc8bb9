#pragma once

#include "models/v_category.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class SearchableDropdown;

using VCategoryLoader = std::function<QCoro::Task<std::vector<std::shared_ptr<VCategory>>>()>;

// The category chooser shown as one chip: "Categories" until a category is chosen, then that
// category's colour and name. Its list holds the categories by name, each with its colour, and
// narrows as the user types; a choice hands the category's guid over.
class VDropdownChipCategories : public QWidget
{
    Q_OBJECT

public:
    VDropdownChipCategories(std::shared_ptr<VCategory> selected, VCategoryLoader futureRequest,
        std::function<void(const QString& guid)> onChanged, QWidget* parent = nullptr);

    SearchableDropdown* dropdown() const { return m_dropdown; }
    bool isSelected() const { return m_selected != nullptr; }
    QString labelText() const;

private:
    std::shared_ptr<VCategory> m_selected;
    SearchableDropdown* m_dropdown = nullptr;
};
