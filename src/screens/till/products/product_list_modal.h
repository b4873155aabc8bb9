#pragma once

#include "models/product.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QListView;
class TillDialog;
class VTextField;
class ProductListModel;

// The sheet from which a favourite is picked: the products that can become one, narrowed by a
// search after a pause in typing. Taking a row hands its product over and closes the sheet; a
// dismissed sheet hands over nothing.
class ProductListModal : public QObject
{
    Q_OBJECT

public:
    static constexpr int searchDelayMs = 300;

    ProductListModal(QWidget* anyWidgetOfWindow, std::function<void(std::shared_ptr<Product>)> onSelect);
    ~ProductListModal() override;

    void open();
    void dismiss();
    TillDialog* dialog() const;
    VTextField* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    // The products listed now.
    std::vector<std::shared_ptr<Product>> filteredProducts() const;
    void choose(int row);

Q_SIGNALS:
    void closed();

private:
    void runSearch();

    QPointer<TillDialog> m_dialog;
    VTextField* m_search = nullptr;
    QListView* m_list = nullptr;
    ProductListModel* m_model = nullptr;
    std::vector<std::shared_ptr<Product>> m_candidates;
    std::function<void(std::shared_ptr<Product>)> m_onSelect;
    QTimer m_debounce;
};
