#pragma once

#include "models/basket.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>
#include <vector>

class SearchableDropdown;

using VBasketLoader = std::function<QCoro::Task<std::vector<std::shared_ptr<Basket>>>()>;

// The "Retrieve Sale" button: it drops down a searchable list of the baskets its owner loads,
// asked anew at every opening, and hands the chosen basket's guid over.
class VDropdownSalesButton : public QWidget
{
    Q_OBJECT

public:
    VDropdownSalesButton(
        VBasketLoader loader, std::function<void(const QString& guid)> onChanged, QWidget* parent = nullptr);

    SearchableDropdown* dropdown() const { return m_dropdown; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    SearchableDropdown* m_dropdown = nullptr;
};
