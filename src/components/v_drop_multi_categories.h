#pragma once

#include <QFrame>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QListWidget;
class QVBoxLayout;
class ReceiptPrinter;
class VCategory;
class VTextField;

// The selection of a multi-select: its items (a label and a category each, in order) and which of
// them are chosen. Changes made for the user are announced; programmatic ones are not.
class VMultiSelectController : public QObject
{
    Q_OBJECT

public:
    struct Item
    {
        QString label;
        std::shared_ptr<VCategory> value;
    };

    explicit VMultiSelectController(QObject* parent = nullptr);

    void setItems(std::vector<Item> items);
    const std::vector<Item>& items() const { return m_items; }
    void clearSelection();
    // Selects the items whose category guid is in the list; announces nothing.
    void selectGuids(const QStringList& guids);
    bool isSelected(int index) const;
    // The user's toggle of one item; announced.
    void toggle(int index);
    // The chosen items' categories in item order.
    std::vector<std::shared_ptr<VCategory>> selectedValues() const;
    QList<int> selectedIndexes() const;

Q_SIGNALS:
    // Only after a user's change.
    void selectionChanged();
    // After any change.
    void refreshed();

private:
    std::vector<Item> m_items;
    QList<bool> m_selected;
};

// The kitchen printer's categories: the chosen ones as removable chips ("All categories" when none,
// which means every category), and a searchable list that ticks the chosen ones. Every change the
// user makes is stored on the printer at once.
class VDropMultiCategories : public QWidget
{
    Q_OBJECT

public:
    explicit VDropMultiCategories(std::shared_ptr<ReceiptPrinter> printer, QWidget* parent = nullptr);
    ~VDropMultiCategories() override;

    // Another printer: the items are built again and its stored choice applied.
    void setPrinter(std::shared_ptr<ReceiptPrinter> printer);
    VMultiSelectController* controller() const { return m_controller; }
    // The open list, while it is shown.
    QWidget* popup() const { return m_popup; }
    QListWidget* list() const { return m_list; }
    VTextField* searchField() const { return m_search; }
    QStringList chipLabels() const;
    void openList();

protected:
    void mousePressEvent(class QMouseEvent* event) override;
    void paintEvent(class QPaintEvent* event) override;

private:
    void buildItems();
    void refreshChips();
    void refreshList();

    std::shared_ptr<ReceiptPrinter> m_printer;
    VMultiSelectController* m_controller;
    QVBoxLayout* m_chipRows;
    QLabel* m_hint;
    QWidget* m_popup = nullptr;
    VTextField* m_search = nullptr;
    QListWidget* m_list = nullptr;
};
